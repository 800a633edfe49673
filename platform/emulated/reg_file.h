// The .reg text format of regedit: a reader that turns a file into a list of key and value
// operations, and a writer that lays keys and values out as regedit exports them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/platform.h"

namespace vornex::emulated {

inline constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kRegFileHeaderV4 = "REGEDIT4";

// Hive names as .reg sections write them.
inline constexpr std::string_view kHiveNameClassesRoot = "HKEY_CLASSES_ROOT";
inline constexpr std::string_view kHiveNameCurrentUser = "HKEY_CURRENT_USER";
inline constexpr std::string_view kHiveNameLocalMachine = "HKEY_LOCAL_MACHINE";
inline constexpr std::string_view kHiveNameUsers = "HKEY_USERS";

// The hive of a long ("HKEY_LOCAL_MACHINE") or short ("HKLM") hive name, any case; 0 when the
// name is not one of the four hives.
uint32_t HiveFromRegName(std::string_view name);
// The long name of a hive; "" for an unknown hive.
std::string_view RegNameOfHive(uint32_t hive);

// Splits "HIVE\key\path" into hive and key path (one leading/trailing backslash of the key
// dropped). False when the hive is unknown.
bool SplitFullRegPath(std::string_view fullPath, uint32_t& hive, std::string_view& key);

// One value line: a value to set, or (remove) the "name"=- form.
struct RegFileValue {
  os::RegValue value;
  bool remove = false;
};

// One [key] section with its value lines in file order; remove is the [-key] form.
struct RegFileSection {
  uint32_t hive = 0;
  std::string path;  // relative to the hive, without leading or trailing backslash
  bool remove = false;
  uint32_t line = 0;  // where the section starts, for errors found after parsing
  std::vector<RegFileValue> values;
};

// Parses a whole .reg file (UTF-8 with or without BOM, or UTF-16LE with BOM; CRLF or LF).
// String values get their terminating NUL; hex(1), hex(2) and hex(7) data, UTF-16LE in the
// file, is converted to the UTF-8 bytes the registry keeps (data that is not UTF-16LE text
// stays raw bytes). Returns false with error "line N: reason" at the first malformed line;
// sections is then unspecified.
bool ParseRegFile(std::string_view bytes, std::vector<RegFileSection>& sections,
                  std::string& error);

// Builds .reg text in regedit's layout: UTF-8, CRLF line ends, the header, then each key as
// "[full path]" followed by its values and a blank line, hex lists wrapped at regedit's width.
//
// String values whose data is plain text (valid UTF-8 ending in its one NUL, with no other NUL
// and no line break) are written "quoted"; any other REG_SZ data is written as hex(1):, and
// REG_EXPAND_SZ / REG_MULTI_SZ as hex(2): / hex(7):, with the bytes converted to UTF-16LE as
// regedit stores them. Bytes that are not UTF-8 travel as unpaired low surrogates
// U+DC80..U+DCFF, so that any data converts and reads back to the same bytes; data that reads
// as no UTF-16LE text at all is written as its raw bytes, which the reader keeps raw. Either way
// ParseRegFile gives back exactly the bytes written.
class RegFileWriter {
 public:
  RegFileWriter();

  // Starts a key section; its values follow.
  void BeginKey(std::string_view fullPath);
  void WriteValue(const os::RegValue& value);
  // The finished text; the writer is empty afterwards.
  std::string Finish();

 private:
  void AppendHexList(std::string_view bytes, std::size_t column);

  std::string out_;
};

}  // namespace vornex::emulated
