// A Windows program for the end-to-end tests under Wine: in its current
// folder it swaps the name NAME, as fast as it can, between a new hard link
// of the file VICTIM and a file of its own, while parex.exe unpacks an entry
// of that name there. Wine keeps the rules of sharing (a file opened without
// delete sharing cannot be renamed over) between its own processes only, so
// the swaps must come from a Windows program, not from the host.
//
//   name_racer VICTIM NAME SECONDS
//
// It writes the file RACING when it starts, stops when a file STOP appears
// or after SECONDS, and then prints three counts on standard output: the
// rounds it made, how many put a link of VICTIM under NAME, and how many put
// its own file there.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Creates (or cuts) `name` and writes `bytes` into it; false on failure.
bool write_file(const char* name, const char* bytes, DWORD length) {
  const HANDLE file =
      ::CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool put = ::WriteFile(file, bytes, length, &written, nullptr) != 0 && written == length;
  return ::CloseHandle(file) != 0 && put;
}

bool exists(const char* name) { return ::GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: name_racer VICTIM NAME SECONDS\n");
    return 2;
  }
  const char* victim = argv[1];
  const char* name = argv[2];
  const ULONGLONG end = ::GetTickCount64() + 1000 * std::strtoull(argv[3], nullptr, 10);
  if (!write_file("RACING", "", 0)) return 2;
  long rounds = 0;
  long linked = 0;
  long replaced = 0;
  while (!exists("STOP") && ::GetTickCount64() < end) {
    ++rounds;
    if (::CreateHardLinkA("h", victim, nullptr) != 0 &&
        ::MoveFileExA("h", name, MOVEFILE_REPLACE_EXISTING) != 0) {
      ++linked;
    }
    // A link that could not be renamed must not block the next one.
    ::DeleteFileA("h");
    if (write_file("r", "racer's", 7) && ::MoveFileExA("r", name, MOVEFILE_REPLACE_EXISTING) != 0) {
      ++replaced;
    }
  }
  std::printf("%ld %ld %ld\n", rounds, linked, replaced);
  return 0;
}
