// The registry access layer: hive and data-type name conversions (modHelper) and the forgiving
// registry operations every scanner and cleaner uses (modRegistry).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/collection.h"
#include "base/variant.h"

namespace vornex {

// Hive names and data type names as definitions and quarantine records write them.
inline constexpr std::string_view kHiveNameClassesRoot = "HKEY_CLASSES_ROOT";
inline constexpr std::string_view kHiveNameCurrentUser = "HKEY_CURRENT_USER";
inline constexpr std::string_view kHiveNameLocalMachine = "HKEY_LOCAL_MACHINE";
inline constexpr std::string_view kHiveNameUsers = "HKEY_USERS";

// Hives as the engine stores them: the predefined key values as 32-bit integers.
inline constexpr int32_t kHiveClassesRoot = static_cast<int32_t>(0x80000000u);
inline constexpr int32_t kHiveCurrentUser = static_cast<int32_t>(0x80000001u);
inline constexpr int32_t kHiveLocalMachine = static_cast<int32_t>(0x80000002u);
inline constexpr int32_t kHiveUsers = static_cast<int32_t>(0x80000003u);

// Data types the engine names (others are 0).
inline constexpr int32_t kRegTypeString = 1;
inline constexpr int32_t kRegTypeExpandString = 2;
inline constexpr int32_t kRegTypeBinary = 3;
inline constexpr int32_t kRegTypeDword = 4;

namespace modHelper {

// The hive whose name begins the path (any case), tried in the order HKLM, HKCU, HKCR, HKU; 0
// when none does.
int32_t GetRegistryHiveFromFullPath(std::string_view fullPath);
// The hive whose name equals the whole text (any case); 0 otherwise.
int32_t GetRegistryHiveFromHiveName(std::string_view hiveName);
// The key path of a full path: every hive name removed, then one leading and one trailing
// backslash dropped; "" when 5 characters or fewer remain.
std::string GetRegistryKeyFromFullPath(std::string_view fullPath);
// The name of a hive; "" for a value that is no known hive.
std::string GetRegistryHiveNameFromHive(int32_t hive);
// 1 "REG_SZ", 2 "REG_SZ_EX", 3 "REG_BINARY", 4 "REG_DWORD" (any case); 0 for other names.
int32_t GetRegistryDataTypeFromDataTypeName(std::string_view dataTypeName);

}  // namespace modHelper

// Every operation is forgiving: a missing key or value, or any failure, is reported only through
// the result (false, Empty, "", an empty collection, 0) and nothing is logged.
namespace modRegistry {

// The one form in which every spelling of a key compares equal, as the registry itself reads it:
// leading, trailing and repeated backslashes dropped. Case is kept (compare without regard to it).
std::string CanonicalRegistryKey(std::string_view key);

bool RegistryKeyExists(int32_t hive, std::string_view key);
bool RegistryValueExists(int32_t hive, std::string_view key, std::string_view valueName);
// The value as RegistryGetValue reads it equals expected, both compared in lower case.
bool RegistryValueEquals(int32_t hive, std::string_view key, std::string_view valueName,
                         std::string_view expected);

// A String for string and expandable-string values (one trailing NUL dropped), a Long for
// 32-bit numbers, Empty for a missing value or any other type.
Variant RegistryGetValue(int32_t hive, std::string_view key, std::string_view valueName);
// The value as text: numbers zero-padded to at least three digits, binary data as upper-case
// hex pairs, other types as their text without the terminating NUL; "" when missing or larger
// than 20480 bytes.
std::string RegistryGetValueText(int32_t hive, std::string_view key, std::string_view valueName);
// 1, 2 or 4 for those types, 3 for every other type, 0 when the key or value is missing.
int32_t RegistryGetValueType(int32_t hive, std::string_view key, std::string_view valueName);

// Create the key (and its parents) and write: type 1 the value's text with its terminating NUL,
// type 4 the value as a 32-bit number, other types nothing. One leading backslash of the key is
// ignored; false for an empty key or a key that cannot be created.
bool RegistrySetValue(int32_t hive, std::string_view key, std::string_view valueName,
                      const Variant& value, int32_t dataType);
bool RegistryCreateKey(int32_t hive, std::string_view key);
// Writes a binary value whose bytes are those of text, every "|" stored as a zero byte.
bool RegistrySetBinaryValue(int32_t hive, std::string_view key, std::string_view valueName,
                            std::string_view text);
// Creates the key (and its parents) and writes text as an expandable string value (with its
// terminating NUL); false for an empty key or a key that cannot be created.
bool RegistrySetExpandStringValue(int32_t hive, std::string_view key, std::string_view valueName,
                                  std::string_view text);

// Deletes one key without subkeys.
bool RegistryDeleteKey(int32_t hive, std::string_view key);
// Deletes the key with everything below it; true only when the key was removed through its
// parent (a key directly below the hive gives false even when it was removed).
bool RegistryDeleteKeyTree(int32_t hive, std::string_view key);
bool RegistryDeleteValue(int32_t hive, std::string_view key, std::string_view valueName);

// Subkey names in registry order.
Collection<std::string> RegistryListSubKeys(int32_t hive, std::string_view key);
// "name:data" per value in creation order, the data cut at its first NUL. The walk stops at the
// first value whose name is longer than 254 characters or whose data exceeds 255 bytes.
Collection<std::string> RegistryListValues(int32_t hive, std::string_view key);
// Names of the values whose data (cut at its first NUL) is not empty, with the same stop rule.
Collection<std::string> RegistryListValueNames(int32_t hive, std::string_view key);
int32_t RegistryCountValues(int32_t hive, std::string_view key);
// Names of every value of the key in creation order, whatever their size: the detection and
// clean-up walks must see also the values the walks above stop at.
Collection<std::string> RegistryListAllValueNames(int32_t hive, std::string_view key);

// Reads text as hexadecimal pairs: "00" gives "|", any other pair the character of that code;
// the result trimmed of spaces. "" when the text is not hexadecimal.
std::string DecodeBinaryText(std::string_view text);

}  // namespace modRegistry
}  // namespace vornex
