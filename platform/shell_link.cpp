/*
 * Extracts the local target path from shell link bytes by checking the fixed 0x4C-byte header and
 * the link CLSID, stepping over the optional item-ID list, and reading the link-information block
 * that follows it. Bytes gives bounds-checked little-endian reads over whichever span it wraps:
 * first the whole file, then the info block alone, so each offset inside the block is checked
 * against the block's own size. The path texts are NUL-terminated ANSI or UTF-16LE strings at
 * offsets from the block start, and AnsiText and UnicodeText convert them to UTF-8. Any failed
 * check returns an empty string rather than a partial path.
 */
#include "platform/shell_link.h"

#include <cstdint>
#include <cstring>

#include "platform/text_encoding.h"

namespace vornex {
namespace {

constexpr uint32_t kHeaderSize = 0x4C;
// The link CLSID {00021401-0000-0000-C000-000000000046} as stored.
constexpr unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr std::size_t kLinkFlagsOffset = 0x14;
constexpr uint32_t kHasLinkTargetIdList = 0x1;
constexpr uint32_t kHasLinkInfo = 0x2;
constexpr uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr uint32_t kLinkInfoHeaderSizeAnsi = 0x1C;
constexpr uint32_t kLinkInfoHeaderSizeUnicode = 0x24;

class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  bool U16(std::size_t at, uint32_t& out) const {
    // Testing at > size first keeps size - at from wrapping; a read needs two whole bytes, so at
    // == size - 1 fails.
    if (at > data_.size() || data_.size() - at < 2) return false;
    out = Byte(at) | (Byte(at + 1) << 8);
    return true;
  }
  bool U32(std::size_t at, uint32_t& out) const {
    if (at > data_.size() || data_.size() - at < 4) return false;
    out = Byte(at) | (Byte(at + 1) << 8) | (Byte(at + 2) << 16) | (Byte(at + 3) << 24);
    return true;
  }
  std::string_view View() const { return data_; }

 private:
  uint32_t Byte(std::size_t at) const { return static_cast<unsigned char>(data_[at]); }
  std::string_view data_;
};

// A NUL-terminated ANSI text starting at offset within block; false when it runs off the end.
bool AnsiText(std::string_view block, uint32_t offset, std::string& out) {
  if (offset >= block.size()) return false;
  std::size_t nul = block.find('\0', offset);
  if (nul == std::string_view::npos) return false;
  out = AnsiToUtf8(block.substr(offset, nul - offset));
  return true;
}

// A NUL-terminated UTF-16LE text starting at offset within block.
bool UnicodeText(std::string_view block, uint32_t offset, std::string& out) {
  // Steps in two-byte units from offset, so the terminator is only recognised at an even distance
  // from the start; an odd trailing byte never completes a unit and the call fails.
  for (std::size_t i = offset; i + 1 < block.size(); i += 2) {
    if (block[i] == '\0' && block[i + 1] == '\0') {
      out = Utf16LeToUtf8(block.substr(offset, i - offset));
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ShellLinkLocalPath(std::string_view data) {
  Bytes file(data);
  uint32_t headerSize = 0, flags = 0;
  // headerSize must read exactly 0x4C; the separate size test also guards the CLSID compare, which
  // reads bytes 4 to 19.
  if (!file.U32(0, headerSize) || headerSize != kHeaderSize || data.size() < kHeaderSize) return {};
  if (std::memcmp(data.data() + 4, kLinkClsid, sizeof kLinkClsid) != 0) return {};
  if (!file.U32(kLinkFlagsOffset, flags) || !(flags & kHasLinkInfo)) return {};

  std::size_t at = kHeaderSize;
  if (flags & kHasLinkTargetIdList) {
    uint32_t idListSize = 0;
    if (!file.U16(at, idListSize)) return {};
    // The 16-bit field counts the list bytes after itself, so the block starts 2 + size bytes on;
    // the fixture's 49-byte list puts it at 0x4C + 51.
    at += 2 + idListSize;
  }

  uint32_t infoSize = 0, infoHeaderSize = 0, infoFlags = 0, baseOffset = 0, suffixOffset = 0;
  // at may now lie past the end; U32 then fails before the subtraction, which therefore cannot
  // wrap.
  if (!file.U32(at, infoSize) || infoSize > data.size() - at) return {};
  std::string_view info = data.substr(at, infoSize);
  Bytes block(info);
  // Block header fields: header size at 4, flags at 8, local base path offset at 16, common path
  // suffix offset at 24; a header shorter than 0x1C cannot hold them.
  if (!block.U32(4, infoHeaderSize) || infoHeaderSize < kLinkInfoHeaderSizeAnsi ||
      infoHeaderSize > infoSize || !block.U32(8, infoFlags) || !block.U32(16, baseOffset) ||
      !block.U32(24, suffixOffset)) {
    return {};
  }
  if (!(infoFlags & kVolumeIdAndLocalBasePath)) return {};
  // Texts lie behind the block's header; an offset into the header is damage.
  auto inBody = [&](uint32_t offset) { return offset == 0 || offset >= infoHeaderSize; };
  if (!inBody(baseOffset) || !inBody(suffixOffset)) return {};

  std::string base, suffix;
  uint32_t baseOffsetUnicode = 0, suffixOffsetUnicode = 0;
  // The Unicode offsets at 28 and 32 exist only in a header of 0x24 bytes or more, and are used
  // only when the Unicode base offset is nonzero; otherwise the ANSI texts are read.
  if (infoHeaderSize >= kLinkInfoHeaderSizeUnicode && block.U32(28, baseOffsetUnicode) &&
      block.U32(32, suffixOffsetUnicode) && baseOffsetUnicode != 0) {
    if (!inBody(baseOffsetUnicode) || !inBody(suffixOffsetUnicode)) return {};
    if (!UnicodeText(info, baseOffsetUnicode, base)) return {};
    if (suffixOffsetUnicode != 0 && !UnicodeText(info, suffixOffsetUnicode, suffix)) return {};
  } else {
    if (!AnsiText(info, baseOffset, base)) return {};
    // The suffix is optional: an offset of 0 names none.
    if (suffixOffset != 0 && !AnsiText(info, suffixOffset, suffix)) return {};
  }
  if (base.empty()) return {};
  // The suffix is appended directly, e.g. "C:\Program Files\" + "App\app.exe".
  return base + suffix;
}

}  // namespace vornex
