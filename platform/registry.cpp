/*
 * Maps hive and data-type names to the engine's integer values, and wraps the platform registry
 * interface, reached through Reg(), in reads, writes, deletions and listings. The modHelper
 * conversions walk the fixed kHiveNames and kTypeNames tables. The modRegistry operations run
 * inside IgnoreErrors with their result preset, so an early return leaves false, "", 0, Empty or
 * an empty collection. Values arrive as os::RegValue holding raw bytes. LittleEndian32 and
 * StringData convert between those bytes and numbers or text. Writers normalise the key, create
 * it, and only then set the value.
 */
#include "platform/registry.h"

#include <array>
#include <cstdio>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "platform/helper.h"
#include "platform/os/platform.h"

namespace vornex {
namespace {

constexpr std::string_view kHelperModule = "modHelper";

struct HiveName {
  std::string_view name;
  int32_t hive;
};
// The order in which a full path's beginning is tested.
constexpr std::array<HiveName, 4> kHiveNames = {{
    {kHiveNameLocalMachine, kHiveLocalMachine},
    {kHiveNameCurrentUser, kHiveCurrentUser},
    {kHiveNameClassesRoot, kHiveClassesRoot},
    {kHiveNameUsers, kHiveUsers},
}};

struct TypeName {
  std::string_view name;
  int32_t type;
};
// Names are compared without regard to case; REG_SZ_EX is the engine's name for an expandable
// string, so REG_EXPAND_SZ and REG_MULTI_SZ map to 0.
constexpr std::array<TypeName, 4> kTypeNames = {{
    {"REG_SZ", kRegTypeString},
    {"REG_SZ_EX", kRegTypeExpandString},
    {"REG_BINARY", kRegTypeBinary},
    {"REG_DWORD", kRegTypeDword},
}};

// Query buffer of the value-text reader, and the enumeration buffers of the value lists.
constexpr std::size_t kValueTextBuffer = 20480;
// A name of 255 characters or more, or data longer than 255 bytes, ends the fitting-value walk.
constexpr std::size_t kEnumNameBuffer = 255;
constexpr std::size_t kEnumDataBuffer = 255;
// GetRegistryKeyFromFullPath gives "" when the rest after hive removal, leading backslash
// included, is this long or shorter: "\abcd" has five characters and is dropped.
constexpr std::size_t kMinKeyPathLength = 5;

os::Registry& Reg() { return os::CurrentPlatform().Reg(); }
// The hive constants are the predefined key values, so the signed engine value is reinterpreted
// bit for bit; kHiveLocalMachine becomes 0x80000002.
uint32_t Hkey(int32_t hive) { return static_cast<uint32_t>(hive); }

uint32_t LittleEndian32(std::string_view data) {
  uint32_t value = 0;
  // Reads at most four bytes, low byte first: the data 02 01 gives 258, and shorter data leaves
  // the high bytes zero.
  for (std::size_t i = 0; i < 4 && i < data.size(); ++i) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  }
  return value;
}

// Keys written by the engine may carry one leading backslash; an empty key is refused.
bool NormaliseKeyForWrite(std::string_view key, std::string_view& out) {
  // Only one leading backslash is dropped, so a key that is a single backslash becomes empty and
  // is refused.
  if (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  out = key;
  return !key.empty();
}

// Values as the enumeration with its fixed buffers sees them: stops at the first that does not
// fit.
template <class F>
void EnumerateFittingValues(int32_t hive, std::string_view key, F&& visit) {
  std::vector<os::RegValue> values;
  if (Reg().EnumValues(Hkey(hive), key, values) != os::kErrorSuccess) return;
  for (const auto& value : values) {
    // The walk stops here instead of skipping the value, so a value listed after an oversized one
    // is never visited, even when it fits.
    if (value.name.size() >= kEnumNameBuffer || value.data.size() > kEnumDataBuffer) return;
    visit(value);
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Hex letters count in either case; any other character gives -1, and that makes
  // DecodeBinaryText fail.
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// String data as Windows stores it: the text with its terminating NUL.
std::string StringData(std::string_view text) {
  std::string data;
  data.reserve(text.size() + 1);
  data.append(text);
  data.push_back('\0');
  return data;
}

}  // namespace

namespace modHelper {

int32_t GetRegistryHiveFromFullPath(std::string_view fullPath) {
  int32_t hive = 0;
  Trap(kHelperModule, "GetRegistryHiveFromFullPath", [&] {
    for (const auto& h : kHiveNames) {
      // Only the beginning of the path is tested, so a hive name that appears later in the path
      // gives 0.
      if (StartsWithNoCase(fullPath, h.name)) {
        hive = h.hive;
        return;
      }
    }
  });
  return hive;
}

int32_t GetRegistryHiveFromHiveName(std::string_view hiveName) {
  int32_t hive = 0;
  Trap(kHelperModule, "GetRegistryHiveFromHiveName", [&] {
    for (const auto& h : kHiveNames) {
      if (EqualsNoCase(hiveName, h.name)) {
        hive = h.hive;
        return;
      }
    }
  });
  return hive;
}

std::string GetRegistryKeyFromFullPath(std::string_view fullPath) {
  std::string key;
  Trap(kHelperModule, "GetRegistryKeyFromFullPath", [&] {
    std::string rest(fullPath);
    // Replace runs with each hive name, without regard to case, before the rest is measured:
    // "HKEY_USERS\abcde" leaves "\abcde", six characters, and "abcde" is kept.
    for (const auto& h : kHiveNames) rest = Replace(rest, h.name, "", Compare::Text);
    if (rest.size() <= kMinKeyPathLength) return;
    // At most one leading and one trailing backslash are removed.
    if (rest.front() == '\\') rest.erase(0, 1);
    if (!rest.empty() && rest.back() == '\\') rest.pop_back();
    key = std::move(rest);
  });
  return key;
}

std::string GetRegistryHiveNameFromHive(int32_t hive) {
  std::string name;
  Trap(kHelperModule, "GetRegistryHiveNameFromHive", [&] {
    for (const auto& h : kHiveNames) {
      // The loop has no break, but each hive value appears once in the table, so at most one row
      // matches.
      if (h.hive == hive) name = h.name;
    }
  });
  return name;
}

int32_t GetRegistryDataTypeFromDataTypeName(std::string_view dataTypeName) {
  int32_t type = 0;
  Trap(kHelperModule, "GetRegistryDataTypeFromDataTypeName", [&] {
    for (const auto& t : kTypeNames) {
      if (EqualsNoCase(dataTypeName, t.name)) type = t.type;
    }
  });
  return type;
}

}  // namespace modHelper

namespace modRegistry {

std::string CanonicalRegistryKey(std::string_view key) {
  std::string canonical;
  canonical.reserve(key.size());
  for (char c : key) {
    // A backslash is skipped at the start or right after another backslash, so each run shrinks to
    // one separator; leading and doubled backslashes vanish.
    if (c == '\\' && (canonical.empty() || canonical.back() == '\\')) continue;
    canonical += c;
  }
  // After the loop only a single trailing backslash can remain, because runs were already
  // collapsed.
  if (!canonical.empty() && canonical.back() == '\\') canonical.pop_back();
  return canonical;
}

bool RegistryKeyExists(int32_t hive, std::string_view key) {
  bool exists = false;
  IgnoreErrors([&] { exists = Reg().KeyExists(Hkey(hive), key); });
  return exists;
}

bool RegistryValueExists(int32_t hive, std::string_view key, std::string_view valueName) {
  bool exists = false;
  IgnoreErrors([&] {
    os::RegValue value;
    exists = Reg().QueryValue(Hkey(hive), key, valueName, value) == os::kErrorSuccess;
  });
  return exists;
}

bool RegistryValueEquals(int32_t hive, std::string_view key, std::string_view valueName,
                         std::string_view expected) {
  bool equal = false;
  IgnoreErrors(
      [&] { equal = EqualsNoCase(RegistryGetValue(hive, key, valueName).AsString(), expected); });
  return equal;
}

Variant RegistryGetValue(int32_t hive, std::string_view key, std::string_view valueName) {
  Variant result;
  IgnoreErrors([&] {
    os::RegValue value;
    if (Reg().QueryValue(Hkey(hive), key, valueName, value) != os::kErrorSuccess) return;
    switch (value.type) {
      case os::kRegSz:
      case os::kRegExpandSz:
        // Only one terminating NUL is removed; data stored without one keeps every character.
        if (!value.data.empty() && value.data.back() == '\0') value.data.pop_back();
        result = Variant(std::move(value.data));
        break;
      case os::kRegDword:
        // The four bytes are reinterpreted as signed, so 0xFFFFFFFF reads as -1.
        result = Variant(static_cast<int32_t>(LittleEndian32(value.data)));
        break;
      // Binary, multi-string, 64-bit and untyped values leave the result Empty.
      default:
        break;
    }
  });
  return result;
}

std::string RegistryGetValueText(int32_t hive, std::string_view key, std::string_view valueName) {
  std::string text;
  IgnoreErrors([&] {
    os::RegValue value;
    if (Reg().QueryValue(Hkey(hive), key, valueName, value) != os::kErrorSuccess) return;
    // Data longer than kValueTextBuffer gives "" instead of a shortened text.
    if (value.data.size() > kValueTextBuffer) return;
    switch (value.type) {
      case os::kRegDword: {
        char digits[16];
        // The number is padded to at least three digits: 5 gives "005" and 1000 gives "1000". It
        // is formatted unsigned, so 0xFFFFFFFF gives "4294967295".
        std::snprintf(digits, sizeof digits, "%03u", LittleEndian32(value.data));
        text = digits;
        break;
      }
      case os::kRegBinary: {
        static constexpr char kHex[] = "0123456789ABCDEF";
        text.reserve(value.data.size() * 2);
        for (unsigned char byte : value.data) {
          // The high nibble comes first, in upper case: the bytes 0A FF give "0AFF".
          text += kHex[byte >> 4];
          text += kHex[byte & 0xF];
        }
        break;
      }
      default:
        // The terminating NUL is not part of the text; a value stored without one keeps all
        // its characters.
        text = std::move(value.data);
        if (!text.empty() && text.back() == '\0') text.pop_back();
        break;
    }
  });
  return text;
}

int32_t RegistryGetValueType(int32_t hive, std::string_view key, std::string_view valueName) {
  int32_t type = 0;
  IgnoreErrors([&] {
    os::RegValue value;
    if (Reg().QueryValue(Hkey(hive), key, valueName, value) != os::kErrorSuccess) return;
    switch (value.type) {
      case os::kRegSz:
      case os::kRegExpandSz:
      case os::kRegDword:
        // The tests show these platform codes reading as 1, 2 and 4, matching kRegTypeString,
        // kRegTypeExpandString and kRegTypeDword.
        type = static_cast<int32_t>(value.type);
        break;
      default:
        // Every other type, multi-string and 64-bit values among them, is reported as binary.
        type = kRegTypeBinary;
        break;
    }
  });
  return type;
}

bool RegistrySetValue(int32_t hive, std::string_view key, std::string_view valueName,
                      const Variant& value, int32_t dataType) {
  bool done = false;
  IgnoreErrors([&] {
    std::string_view path;
    if (!NormaliseKeyForWrite(key, path)) return;
    if (Reg().CreateKey(Hkey(hive), path) != os::kErrorSuccess) return;
    // A write the registry refuses is a failure, not a success with nothing written.
    uint32_t result = os::kErrorSuccess;
    // Any dataType other than 1 or 4 keeps result at success, so the call returns true with
    // nothing written.
    if (dataType == kRegTypeString) {
      result =
          Reg().SetValue(Hkey(hive), path, valueName, os::kRegSz, StringData(value.AsString()));
    } else if (dataType == kRegTypeDword) {
      // done is set only on the last line of the lambda, so any exit before it, whether from this
      // conversion or from a refused write, leaves false.
      auto number = static_cast<uint32_t>(value.AsLong());
      char bytes[4];
      // The number is stored little-endian: 258 becomes the bytes 02 01 00 00.
      for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
      result =
          Reg().SetValue(Hkey(hive), path, valueName, os::kRegDword, std::string_view(bytes, 4));
    }
    done = result == os::kErrorSuccess;
  });
  return done;
}

bool RegistryCreateKey(int32_t hive, std::string_view key) {
  bool done = false;
  IgnoreErrors([&] {
    std::string_view path;
    if (!NormaliseKeyForWrite(key, path)) return;
    done = Reg().CreateKey(Hkey(hive), path) == os::kErrorSuccess;
  });
  return done;
}

bool RegistrySetBinaryValue(int32_t hive, std::string_view key, std::string_view valueName,
                            std::string_view text) {
  bool done = false;
  IgnoreErrors([&] {
    std::string_view path;
    if (!NormaliseKeyForWrite(key, path)) return;
    if (Reg().CreateKey(Hkey(hive), path) != os::kErrorSuccess) return;
    std::string bytes(text);
    for (char& c : bytes) {
      // Each "|" becomes a zero byte, the reverse of DecodeBinaryText turning "00" into "|".
      if (c == '|') c = '\0';
    }
    done = Reg().SetValue(Hkey(hive), path, valueName, os::kRegBinary, bytes) == os::kErrorSuccess;
  });
  return done;
}

bool RegistrySetExpandStringValue(int32_t hive, std::string_view key, std::string_view valueName,
                                  std::string_view text) {
  bool done = false;
  IgnoreErrors([&] {
    std::string_view path;
    if (!NormaliseKeyForWrite(key, path)) return;
    if (Reg().CreateKey(Hkey(hive), path) != os::kErrorSuccess) return;
    done = Reg().SetValue(Hkey(hive), path, valueName, os::kRegExpandSz, StringData(text)) ==
           os::kErrorSuccess;
  });
  return done;
}

bool RegistryDeleteKey(int32_t hive, std::string_view key) {
  bool done = false;
  IgnoreErrors([&] { done = Reg().DeleteKey(Hkey(hive), key) == os::kErrorSuccess; });
  return done;
}

namespace {
// Deletion is depth-first: each child's subkeys go before the child, so every DeleteKey call meets
// a key with no subkeys. The result of each single deletion is not checked.
void DeleteSubKeys(uint32_t hive, const std::string& key) {
  std::vector<std::string> names;
  if (Reg().EnumKeys(hive, key, names) != os::kErrorSuccess) return;
  for (const auto& name : names) {
    std::string child = key + "\\" + name;
    DeleteSubKeys(hive, child);
    Reg().DeleteKey(hive, child);
  }
}
}  // namespace

bool RegistryDeleteKeyTree(int32_t hive, std::string_view key) {
  bool done = false;
  IgnoreErrors([&] {
    std::string path(key);
    // One trailing backslash is dropped so that the split below finds the real parent.
    if (!path.empty() && path.back() == '\\') path.pop_back();
    if (path.empty()) return;  // never the whole hive
    DeleteSubKeys(Hkey(hive), path);
    std::size_t slash = path.rfind('\\');
    // A key directly below the hive is deleted here, but done stays false.
    if (slash == std::string::npos) {
      Reg().DeleteKey(Hkey(hive), path);
      return;
    }
    // A missing parent, and so a missing key, returns false without trying the delete.
    if (!Reg().KeyExists(Hkey(hive), std::string_view(path).substr(0, slash))) return;
    done = Reg().DeleteKey(Hkey(hive), path) == os::kErrorSuccess;
  });
  return done;
}

bool RegistryDeleteValue(int32_t hive, std::string_view key, std::string_view valueName) {
  bool done = false;
  IgnoreErrors([&] { done = Reg().DeleteValue(Hkey(hive), key, valueName) == os::kErrorSuccess; });
  return done;
}

Collection<std::string> RegistryListSubKeys(int32_t hive, std::string_view key) {
  Collection<std::string> list;
  IgnoreErrors([&] {
    std::vector<std::string> names;
    if (Reg().EnumKeys(Hkey(hive), key, names) != os::kErrorSuccess) return;
    list.Reserve(names.size());
    for (auto& name : names) list.Add(std::move(name));
  });
  return list;
}

Collection<std::string> RegistryListValues(int32_t hive, std::string_view key) {
  Collection<std::string> list;
  IgnoreErrors([&] {
    EnumerateFittingValues(hive, key, [&](const os::RegValue& value) {
      // Each entry is the name, a colon and the data passed through TrimNull; a string value
      // stored as only its NUL gives "empty:".
      list.Add(value.name + ":" + modHelper::TrimNull(value.data));
    });
  });
  return list;
}

Collection<std::string> RegistryListValueNames(int32_t hive, std::string_view key) {
  Collection<std::string> list;
  IgnoreErrors([&] {
    EnumerateFittingValues(hive, key, [&](const os::RegValue& value) {
      // Data that is empty or starts with a NUL, such as an empty string with its terminator,
      // leaves the name out.
      if (!value.data.empty() && value.data.front() != '\0') list.Add(value.name);
    });
  });
  return list;
}

int32_t RegistryCountValues(int32_t hive, std::string_view key) {
  int32_t count = 0;
  IgnoreErrors([&] {
    std::vector<os::RegValue> values;
    if (Reg().EnumValues(Hkey(hive), key, values) == os::kErrorSuccess) {
      // Counts every value without the size stop, so the count can exceed what the fitting
      // listings return.
      count = static_cast<int32_t>(values.size());
    }
  });
  return count;
}

Collection<std::string> RegistryListAllValueNames(int32_t hive, std::string_view key) {
  Collection<std::string> list;
  IgnoreErrors([&] {
    std::vector<os::RegValue> values;
    if (Reg().EnumValues(Hkey(hive), key, values) != os::kErrorSuccess) return;
    for (auto& value : values) list.Add(std::move(value.name));
  });
  return list;
}

std::string DecodeBinaryText(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size() / 2 + 1);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = HexDigit(text[i]);
    // A lone last digit gets 0 here only to pass the check below; its own value is used after
    // that.
    int low = i + 1 < text.size() ? HexDigit(text[i + 1]) : 0;
    if (high < 0 || low < 0) return {};
    // A lone last digit stands for its own value, as "&H" + digit reads.
    int code = i + 1 < text.size() ? high * 16 + low : high;
    // A zero code becomes "|" so the result never holds a NUL.
    decoded += code == 0 ? '|' : static_cast<char>(code);
  }
  // As the tests show, spaces at both ends go: "20412020" decodes to " A  " and returns "A".
  return Trim(decoded);
}

}  // namespace modRegistry
}  // namespace vornex
