// Shell link files as Windows XP writes them, built byte by byte for the reader's tests.
// Test-only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornex::testing {

inline void Add16(std::string& b, uint32_t v) {
  b += char(v & 0xFF);
  b += char((v >> 8) & 0xFF);
}
inline void Add32(std::string& b, uint32_t v) {
  Add16(b, v & 0xFFFF);
  Add16(b, v >> 16);
}
inline void Put32(std::string& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}
inline std::string Utf16(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) Add16(out, c);
  Add16(out, 0);
  return out;
}

struct LinkShape {
  bool idList = true;
  bool linkInfo = true;
  bool localPath = true;
  bool unicode = false;
  std::string ansiPath = "C:\\WINDOWS\\notepad.exe";
  std::u16string unicodePath = u"C:\\WINDOWS\\notepad.exe";
  std::string suffix;
};

// A shortcut as Windows XP writes it: header, an item-ID list of the computer and drive items,
// and a link-information block with an empty volume label.
inline std::string MakeLink(const LinkShape& shape) {
  std::string b;
  Add32(b, 0x4C);
  const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  b.append(reinterpret_cast<const char*>(clsid), 16);
  Add32(b, (shape.idList ? 0x1 : 0) | (shape.linkInfo ? 0x2 : 0) | 0x4);
  Add32(b, 0x20);      // file attributes
  b.append(24, '\0');  // times
  Add32(b, 1234);      // file size
  b.append(20, '\0');  // icon, show command, hot key, reserved

  if (shape.idList) {
    std::string items;
    Add16(items, 20);  // the computer item
    items += char(0x1F);
    items += char(0x50);
    const unsigned char computer[16] = {0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10,
                                        0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D};
    items.append(reinterpret_cast<const char*>(computer), 16);
    Add16(items, 25);  // the drive item
    items += char(0x2F);
    items += "C:\\";
    items.append(25 - 2 - 1 - 3, '\0');
    Add16(items, 0);  // end of the list
    Add16(b, uint32_t(items.size()));
    b += items;
  }

  if (shape.linkInfo) {
    uint32_t header = shape.unicode ? 0x24 : 0x1C;
    std::string volume;
    Add32(volume, 0x11);
    Add32(volume, 3);  // fixed drive
    Add32(volume, 0x1234ABCD);
    Add32(volume, 0x10);
    volume += '\0';  // empty label
    std::string body = volume;
    uint32_t baseOffset = header + uint32_t(body.size());
    body += shape.ansiPath + '\0';
    uint32_t suffixOffset = header + uint32_t(body.size());
    body += shape.suffix + '\0';
    uint32_t baseUnicode = 0, suffixUnicode = 0;
    if (shape.unicode) {
      baseUnicode = header + uint32_t(body.size());
      body += Utf16(shape.unicodePath);
      suffixUnicode = header + uint32_t(body.size());
      body += Utf16(u"");
    }
    std::string info;
    Add32(info, header + uint32_t(body.size()));
    Add32(info, header);
    Add32(info, shape.localPath ? 0x1 : 0x2);
    Add32(info, shape.localPath ? header : 0);
    Add32(info, shape.localPath ? baseOffset : 0);
    Add32(info, 0);
    Add32(info, suffixOffset);
    if (shape.unicode) {
      Add32(info, baseUnicode);
      Add32(info, suffixUnicode);
    }
    b += info + body;
  }
  Add32(b, 0);  // no extra data
  return b;
}

}  // namespace vornex::testing
