// The digests of the platform layer on POSIX systems: SHA-256, SHA-1 and
// MD5 from the system's libcrypto, loaded when a digest is first asked for.
// Linking it would load it, and its own libraries, into every run, which
// costs a run over many small entries more than a tenth of its time.
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <pthread.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/platform.h"

namespace parex {

namespace {

// The library is found by its soname, the name of its ABI, which is the
// ABI of the headers this file is built with: a libcrypto of another
// major version may lay out nothing the same.
static_assert(OPENSSL_VERSION_MAJOR == 3, "the names below are those of libcrypto 3");

// The names the crypto library is tried by, in order: its soname on Linux
// and most other systems, then the one FreeBSD's base system gives its own.
// A failure names the first.
constexpr const char* kCryptoLibraryNames[] = {"libcrypto.so.3", "libcrypto.so.30"};

// The library's calls, typed by the headers' declarations, so the build
// checks each use as a link would.
struct CryptoCalls {
  decltype(&::EVP_sha256) sha256;
  decltype(&::EVP_sha1) sha1;
  decltype(&::EVP_md5) md5;
  decltype(&::EVP_MD_CTX_new) context_new;
  decltype(&::EVP_MD_CTX_free) context_free;
  decltype(&::EVP_DigestInit_ex) init;
  decltype(&::EVP_DigestUpdate) update;
  decltype(&::EVP_DigestFinal_ex) final;
};

// Null until the library is loaded with every call found.
const CryptoCalls* crypto_calls = nullptr;
CryptoCalls loaded_calls;
// pthread_once rather than std::call_once: libparex links no C++ runtime
// (docs/library.md).
pthread_once_t crypto_once = PTHREAD_ONCE_INIT;

template <typename Call>
bool find_call(void* library, const char* name, Call* call) {
  *call = reinterpret_cast<Call>(::dlsym(library, name));
  return *call != nullptr;
}

bool find_calls(void* library, CryptoCalls* calls) {
  return find_call(library, "EVP_sha256", &calls->sha256) &&
         find_call(library, "EVP_sha1", &calls->sha1) &&
         find_call(library, "EVP_md5", &calls->md5) &&
         find_call(library, "EVP_MD_CTX_new", &calls->context_new) &&
         find_call(library, "EVP_MD_CTX_free", &calls->context_free) &&
         find_call(library, "EVP_DigestInit_ex", &calls->init) &&
         find_call(library, "EVP_DigestUpdate", &calls->update) &&
         find_call(library, "EVP_DigestFinal_ex", &calls->final);
}

// Loads the library once per process. Once loaded it stays: its calls are
// used until the process ends.
void load_crypto_library() {
  for (const char* name : kCryptoLibraryNames) {
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) continue;
    if (find_calls(library, &loaded_calls)) {
      crypto_calls = &loaded_calls;
      return;
    }
    ::dlclose(library);
  }
}

const CryptoCalls* crypto() {
  ::pthread_once(&crypto_once, load_crypto_library);
  return crypto_calls;
}

const EVP_MD* digest_of(const CryptoCalls& calls, DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSha256:
      return calls.sha256();
    case DigestAlgorithm::kSha1:
      return calls.sha1();
    case DigestAlgorithm::kMd5:
      return calls.md5();
  }
  return nullptr;
}

EVP_MD_CTX* context_of(const Digester& digester) {
  return reinterpret_cast<EVP_MD_CTX*>(digester.state[0]);
}

}  // namespace

bool begin_digest(DigestAlgorithm algorithm, Digester* digester) {
  const CryptoCalls* calls = crypto();
  if (calls == nullptr) return false;
  EVP_MD_CTX* context = calls->context_new();
  if (context == nullptr) return false;
  if (calls->init(context, digest_of(*calls, algorithm), nullptr) != 1) {
    calls->context_free(context);
    return false;
  }
  digester->state[0] = reinterpret_cast<std::uintptr_t>(context);
  return true;
}

std::string_view digest_library_not_loaded() {
  if (crypto() != nullptr) return {};
  return kCryptoLibraryNames[0];
}

void add_to_digest(Digester* digester, const void* bytes, std::size_t count) {
  crypto_calls->update(context_of(*digester), bytes, count);
}

std::size_t end_digest(Digester* digester, unsigned char (&digest)[kMaxDigestSize]) {
  EVP_MD_CTX* context = context_of(*digester);
  unsigned char whole[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool ended = crypto_calls->final(context, whole, &length) == 1;
  crypto_calls->context_free(context);
  if (!ended || length > kMaxDigestSize) return 0;
  std::memcpy(digest, whole, length);
  return length;
}

}  // namespace parex
