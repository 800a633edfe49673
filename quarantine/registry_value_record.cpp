#include "quarantine/registry_value_record.h"

#include <charconv>

#include "base/error.h"
#include "platform/os/platform.h"

namespace vornex::modQuarantineRegistry {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Marks hex texts that would otherwise read back wrong: a number value whose data is not four
// bytes long (bare pairs such as "0102" read as the decimal 102), a value of type none (type 0
// with a bare text is taken as a string), and a string value that has no terminating NUL or
// whose text itself starts with the mark.
constexpr std::string_view kHexMark = "hex:";

bool IsMarkedType(uint32_t type) { return type == os::kRegDword || type == os::kRegNone; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a hex text; false when it is not whole hex pairs.
bool DecodeHex(std::string_view text, std::string& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = HexValue(text[i]);
    int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

bool IsStringType(uint32_t type) { return type == os::kRegSz || type == os::kRegExpandSz; }

}  // namespace

std::string ValueDataText(const os::RegValue& value) {
  if (IsStringType(value.type)) {
    std::string_view text = value.data;
    if (!text.empty() && text.back() == '\0') {
      text.remove_suffix(1);
      if (!text.starts_with(kHexMark)) return std::string(text);
    }
  }
  if (value.type == os::kRegDword && value.data.size() == 4) {
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i) {
      number = (number << 8) | static_cast<unsigned char>(value.data[static_cast<std::size_t>(i)]);
    }
    // Zero-padded to three digits, the form the engine shows numbers in everywhere else.
    std::string digits = std::to_string(number);
    return digits.size() < 3 ? std::string(3 - digits.size(), '0') + digits : digits;
  }
  std::string text;
  text.reserve(value.data.size() * 2 + kHexMark.size());
  if (IsMarkedType(value.type) || IsStringType(value.type)) text = kHexMark;
  for (unsigned char byte : value.data) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0xF];
  }
  return text;
}

bool RecordRegistryValue(int32_t hive, std::string_view key, std::string_view valueName,
                         QThreatLocationRegKey& record) {
  os::RegValue value;
  if (os::CurrentPlatform().Reg().QueryValue(static_cast<uint32_t>(hive), key, valueName, value) !=
      os::kErrorSuccess) {
    return false;
  }
  record.RegValueData(ValueDataText(value));
  record.RegValueDataType(static_cast<int32_t>(value.type));
  return true;
}

bool RestoreRegistryValue(int32_t hive, std::string_view key, std::string_view valueName,
                          std::string_view dataText, int32_t dataType) {
  bool done = false;
  IgnoreErrors([&] {
    if (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    if (key.empty()) return;
    const bool marked = dataText.starts_with(kHexMark);
    // Type 0 with a bare text is an old record of a value whose type was not known. Types from
    // 0x80000000 up are stored as negative numbers and are types all the same.
    uint32_t type = dataType == 0 && !dataText.empty() && !marked ? os::kRegSz
                                                                  : static_cast<uint32_t>(dataType);
    std::string bytes;
    if (marked && (IsMarkedType(type) || IsStringType(type))) {
      if (!DecodeHex(dataText.substr(kHexMark.size()), bytes)) return;
    } else if (IsStringType(type)) {
      bytes.assign(dataText);
      bytes.push_back('\0');
    } else if (type == os::kRegDword) {
      uint32_t number = 0;
      auto [end, error] =
          std::from_chars(dataText.data(), dataText.data() + dataText.size(), number);
      if (error != std::errc() && !dataText.empty()) return;
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
    } else if (!DecodeHex(dataText, bytes)) {
      // Not a hex text: an older record that kept the value's text as it stood.
      bytes.assign(dataText);
    }
    os::Registry& reg = os::CurrentPlatform().Reg();
    const uint32_t hkey = static_cast<uint32_t>(hive);
    if (reg.CreateKey(hkey, key) != os::kErrorSuccess) return;
    done = reg.SetValue(hkey, key, valueName, type, bytes) == os::kErrorSuccess;
  });
  return done;
}

void SetReadOnlyAttribute(std::string_view path) {
  IgnoreErrors([&] {
    os::FileSystem& fs = os::CurrentPlatform().Files();
    uint32_t attributes = 0;
    if (fs.GetAttributes(path, attributes) != os::kErrorSuccess) return;
    fs.SetAttributes(path, attributes | os::kAttrReadOnly);
  });
}

}  // namespace vornex::modQuarantineRegistry
