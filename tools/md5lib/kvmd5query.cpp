#include "tools/md5lib/kvmd5query.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/md5.h"
#include "tools/md5lib/library_file.h"

namespace vornex {
namespace {

// The digest buffer holds 32 characters and nothing more: no terminator is written after the
// digits, so a caller's 32-character buffer is never overrun.
void Fill(char* digest, std::string_view text) {
  std::memcpy(digest, text.data(), kMD5DigestLength);
}

class MemoryReader : public os::FileReader {
 public:
  explicit MemoryReader(std::string_view data) : data_(data) {}
  int64_t Read(char* buffer, std::size_t size) override {
    std::size_t n = std::min(size, data_.size() - offset_);
    std::memcpy(buffer, data_.data() + offset_, n);
    offset_ += n;
    return static_cast<int64_t>(n);
  }
  uint64_t Length() const override { return data_.size(); }

 private:
  std::string_view data_;
  std::size_t offset_ = 0;
};

void DigestText(std::string_view text, char* digest) {
  if (digest == nullptr) return;
  MemoryReader reader(text);
  std::string hex;
  // Errors must not cross the C boundary; a digest that cannot be made leaves the buffer as it is.
  try {
    if (md5::DigestReader(reader, hex) && hex.size() == kMD5DigestLength) Fill(digest, hex);
  } catch (...) {
  }
}

}  // namespace
}  // namespace vornex

// The three exports are the library's only public symbols.
#ifdef _WIN32
#define KVMD5QUERY_EXPORT __declspec(dllexport)
#else
#define KVMD5QUERY_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

KVMD5QUERY_EXPORT void MDFile(const char* path, char* digest) {
  using namespace vornex;
  if (digest == nullptr) return;
  std::string hex;
  try {
    auto reader = path == nullptr ? nullptr : md5lib::OpenLibraryFile(path);
    if (reader && md5::DigestReader(*reader, hex) && hex.size() == kMD5DigestLength) {
      Fill(digest, hex);
      return;
    }
  } catch (...) {
  }
  Fill(digest, kMD5FileNotFound);
}

KVMD5QUERY_EXPORT void MDString(const char* text, char* digest) {
  vornex::DigestText(text == nullptr ? std::string_view() : std::string_view(text), digest);
}

KVMD5QUERY_EXPORT void MDStringFix(const char* text, uint32_t length, char* digest) {
  vornex::DigestText(text == nullptr ? std::string_view() : std::string_view(text, length), digest);
}
}
