/*
 * Computes a file's MD5 as lower-case hex by streaming it through a per-thread digest context and
 * block buffer. MDFile puts the result in the MD5 library's fixed 32-character form and MD5File
 * wraps that in a string inside Trap. A file that cannot be opened or read yields the not-found
 * text in place of a digest.
 */
#include "platform/md5.h"

#include <cstring>
#include <vector>

#include "base/error.h"
#include "platform/crypto.h"
#include "platform/os/platform.h"

namespace vornex {
namespace {

constexpr std::string_view kModule = "modMD5";
// Files are streamed in large blocks; one buffer per thread serves every digest.
constexpr std::size_t kBlockSize = 1 << 20;

crypto::MD5& ThreadDigest() {
  thread_local crypto::MD5 digest;
  return digest;
}

std::vector<char>& ThreadBuffer() {
  thread_local std::vector<char> buffer(kBlockSize);
  return buffer;
}

}  // namespace

namespace md5 {

bool DigestReader(os::FileReader& reader, std::string& hex) {
  crypto::MD5& context = ThreadDigest();
  // Every call on this thread reuses the context, so it must be reset before the first Add.
  context.Reset();
  std::vector<char>& buffer = ThreadBuffer();
  while (true) {
    int64_t n = reader.Read(buffer.data(), buffer.size());
    // A negative count is a read failure and leaves hex as it was; zero marks the end of input.
    if (n < 0) return false;
    if (n == 0) break;
    context.Add(buffer.data(), static_cast<std::size_t>(n));
  }
  uint8_t digest[crypto::kMD5Size];
  context.Finish(digest);
  static constexpr char kHex[] = "0123456789abcdef";
  hex.resize(2 * crypto::kMD5Size);
  for (std::size_t i = 0; i < crypto::kMD5Size; ++i) {
    // High nibble first: a byte 0xd4 becomes "d4".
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
