/*
 * Table-driven checks of the modHelper hive and data-type name conversions and of
 * DecodeBinaryText, all pure string work with no registry involved. Each failing row prints its
 * input through the << after EXPECT_EQ.
 */
#include <gtest/gtest.h>

#include "platform/registry.h"

namespace vornex {
namespace {

using namespace modHelper;

TEST(RegistryNamesTest, HiveFromFullPathAndName) {
  struct Case {
    const char* path;
    int32_t hive;
  } fromPath[] = {
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\X", kHiveLocalMachine},
      {"hkey_local_machine\\software\\x", kHiveLocalMachine},
      {"HKEY_CURRENT_USER\\Software", kHiveCurrentUser},
      {"HKEY_CLASSES_ROOT\\CLSID", kHiveClassesRoot},
      {"HKEY_USERS\\.DEFAULT", kHiveUsers},
      {"HKLM\\SOFTWARE", 0},
      {"SOFTWARE\\HKEY_LOCAL_MACHINE", 0},
      {"", 0},
  };
  // Abbreviations, hive names that are not at the start, and empty text all give 0, because only
  // the leading name counts.
  for (const auto& c : fromPath) EXPECT_EQ(GetRegistryHiveFromFullPath(c.path), c.hive) << c.path;

  EXPECT_EQ(GetRegistryHiveFromHiveName("hkey_users"), kHiveUsers);
  EXPECT_EQ(GetRegistryHiveFromHiveName("HKEY_CLASSES_ROOT"), kHiveClassesRoot);
  // A hive name followed by a key is not a hive name here, since the whole text must match.
  EXPECT_EQ(GetRegistryHiveFromHiveName("HKEY_CLASSES_ROOT\\CLSID"), 0);
  EXPECT_EQ(GetRegistryHiveFromHiveName(""), 0);

  EXPECT_EQ(GetRegistryHiveNameFromHive(kHiveLocalMachine), "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(GetRegistryHiveNameFromHive(kHiveCurrentUser), "HKEY_CURRENT_USER");
  EXPECT_EQ(GetRegistryHiveNameFromHive(kHiveClassesRoot), "HKEY_CLASSES_ROOT");
  EXPECT_EQ(GetRegistryHiveNameFromHive(kHiveUsers), "HKEY_USERS");
  // A value outside the four table hives, and 0, give "".
  EXPECT_EQ(GetRegistryHiveNameFromHive(static_cast<int32_t>(0x80000005u)), "");
  EXPECT_EQ(GetRegistryHiveNameFromHive(0), "");
}

TEST(RegistryNamesTest, KeyFromFullPath) {
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"HKEY_CURRENT_USER\\Software\\X\\", "Software\\X"},
      {"hkey_local_machine\\SOFTWARE\\Microsoft", "SOFTWARE\\Microsoft"},
      {"HKEY_USERS\\", ""},
      {"HKEY_USERS\\abcd", ""},  // five characters or fewer remain
      {"HKEY_USERS\\abcde", "abcde"},
      {"SOFTWARE\\Run", "SOFTWARE\\Run"},
  };
  // "HKEY_USERS\abcde" leaves six characters with the backslash, just over the limit, so the key
  // is kept; "SOFTWARE\Run" holds no hive name and passes through unchanged.
  for (const auto& c : cases) EXPECT_EQ(GetRegistryKeyFromFullPath(c.path), c.key) << c.path;
}

TEST(RegistryNamesTest, DataTypeNames) {
  struct Case {
    const char* name;
    int32_t type;
  } cases[] = {
      {"REG_SZ", 1},       {"reg_sz_ex", 2},     {"REG_BINARY", 3}, {"reg_dword", 4},
      {"REG_MULTI_SZ", 0}, {"REG_EXPAND_SZ", 0}, {"", 0},
  };
  // Only REG_SZ_EX names the expandable type, so the Windows names REG_EXPAND_SZ and REG_MULTI_SZ
  // give 0.
  for (const auto& c : cases) {
    EXPECT_EQ(GetRegistryDataTypeFromDataTypeName(c.name), c.type) << c.name;
  }
}

TEST(RegistryNamesTest, BinaryTextDecoder) {
  using modRegistry::DecodeBinaryText;
  EXPECT_EQ(DecodeBinaryText("414243"), "ABC");
  EXPECT_EQ(DecodeBinaryText("410042"), "A|B");
  EXPECT_EQ(DecodeBinaryText("20412020"), "A");  // trimmed of spaces
  EXPECT_EQ(DecodeBinaryText("6a6B"), "jk");
  EXPECT_EQ(DecodeBinaryText(""), "");
  // A lone last digit stands for its own value, 4.
  EXPECT_EQ(DecodeBinaryText("4"), "\x04");
  // G is not a hex digit, so the whole result is "".
  EXPECT_EQ(DecodeBinaryText("4G"), "");
}

}  // namespace
}  // namespace vornex
