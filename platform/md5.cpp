#include "platform/md5.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/error.h"
#include "platform/os/platform.h"

namespace vornex {
namespace {

constexpr std::string_view kModule = "modMD5";
// Files are streamed in large blocks; one buffer per thread serves every digest.
constexpr std::size_t kBlockSize = 1 << 20;

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

EVP_MD_CTX* ThreadContext() {
  thread_local std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  return context.get();
}

std::vector<char>& ThreadBuffer() {
  thread_local std::vector<char> buffer(kBlockSize);
  return buffer;
}

}  // namespace

namespace md5 {

bool DigestReader(os::FileReader& reader, std::string& hex) {
  EVP_MD_CTX* context = ThreadContext();
  if (!context || EVP_DigestInit_ex(context, EVP_md5(), nullptr) != 1) {
    throw EngineError(kErrOutOfMemory, "The MD5 digest is not available");
  }
  std::vector<char>& buffer = ThreadBuffer();
  while (true) {
    int64_t n = reader.Read(buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) break;
    EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  hex.resize(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return true;
}

void MDFile(std::string_view path, char* digest) {
  uint32_t error = 0;
  std::string hex;
  auto reader = os::CurrentPlatform().Files().OpenRead(path, error);
  if (reader && DigestReader(*reader, hex) && hex.size() == kMD5DigestLength) {
    std::memcpy(digest, hex.data(), kMD5DigestLength);
  } else {
    std::memcpy(digest, kMD5FileNotFound.data(), kMD5DigestLength);
  }
}

}  // namespace md5

namespace modMD5 {

std::string MD5File(std::string_view path) {
  std::string digest;
  Trap(kModule, "MD5File", [&] {
    char buffer[kMD5DigestLength];
    std::memset(buffer, ' ', sizeof buffer);
    md5::MDFile(path, buffer);
    digest.assign(buffer, sizeof buffer);
  });
  return digest;
}

Variant ForceMD5File(std::string_view path) { return Variant(MD5File(path)); }

}  // namespace modMD5
}  // namespace vornex
