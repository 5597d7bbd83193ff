/*
 * Assembles an archive in memory from two strings, directory records and file data, joined at the
 * end. Each start field comes from the data's length so far, so a file's record is made before its
 * bytes are appended. Separate helpers move whole byte strings to and from disk.
 */
#include "archive_builder.h"

#include <fstream>
#include <iterator>

namespace parex::builder {

namespace {

constexpr std::size_t kBlockSize = 4096;

std::string padded(std::string_view field, std::size_t width) {
  std::string result(field.substr(0, width));
  result.resize(width, ' ');
  return result;
}

std::size_t round_up_16(std::size_t n) { return (n + 15) / 16 * 16; }

}  // namespace

std::string make_record(std::string_view name_field, std::string_view extension_field,
                        std::uint32_t start_field) {
  std::string record = padded(name_field, 8) + padded(extension_field, 4);
  for (int shift = 0; shift < 32; shift += 8) {
    record.push_back(static_cast<char>((start_field >> shift) & 0xFF));
  }
  return record;
}

std::string make_archive(const std::vector<StoredFile>& files) {
  std::string directory;
  std::string data;
  for (const StoredFile& file : files) {
    // Data is padded to 16 here, so the division below is exact: after a 20-byte first file, the
    // second starts at 4096 + 32 = 4128, stored as 258.
    const std::size_t start = kBlockSize + data.size();
    directory +=
        make_record(file.name_field, file.extension_field, static_cast<std::uint32_t>(start / 16));
    data += file.data;
    data.resize(round_up_16(data.size()), '\0');
  }
  // The last file ends at the archive's end, so no padding follows it.
  if (!files.empty())
    data.resize(data.size() - (round_up_16(files.back().data.size()) - files.back().data.size()));
  directory.resize(kBlockSize, '\0');  // the end marker and unused records
  return directory + data;
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes buffered bytes, so a write that fails only then still shows in the result.
  out.close();
  return static_cast<bool>(out);
}

bool read_file(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace parex::builder
