/*
 * Exercises the modRegistry operations against the registry of PlatformMachineTest's machine,
 * which SetUp fills through a builder. Each test reads or changes that registry through the
 * functions under test. Where the stored bytes matter, it checks them directly through
 * machine_->Reg(). errors_ must stay empty where the quiet failures are tested, and the last test
 * removes the platform altogether.
 */
#include <gtest/gtest.h>

#include "platform/machine_fixture.h"
#include "platform/registry.h"

namespace vornex {
namespace {

using testing::PlatformMachineTest;
using namespace modRegistry;

// The builder takes the full path, while the engine functions take the hive separately together
// with kPath.
constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Test";
constexpr const char* kPath = "SOFTWARE\\Test";

class RegistryTest : public PlatformMachineTest {
 protected:
  void SetUp() override {
    PlatformMachineTest::SetUp();
    auto builder = Builder();
    // One value for each case the readers tell apart: string with and without NUL, expandable,
    // small, four-digit and all-ones numbers, binary, multi-string, 64-bit, untyped and the
    // unnamed default value, plus nested subkeys.
    builder.String(kKey, "Text", "hello")
        .Value(kKey, "NoNul", os::kRegSz, "bare")
        .ExpandString(kKey, "Expand", "%SystemRoot%\\x")
        .Dword(kKey, "Small", 5)
        .Dword(kKey, "Thousand", 1000)
        .Dword(kKey, "Huge", 0xFFFFFFFFu)
        .Binary(kKey, "Bytes", std::string("\x0A\xFF", 2))
        .MultiString(kKey, "Multi", {"a", "b"})
        .Qword(kKey, "Wide", 7)
        .Value(kKey, "None", os::kRegNone, "")
        .String(kKey, "", "default text")
        .Key("HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Sub\\Deeper")
        .Key("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{X}");
    Use(builder);
  }
};

TEST_F(RegistryTest, ValueAsText) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"Text", "hello"},
      {"NoNul", "bare"},
      {"Expand", "%SystemRoot%\\x"},
      {"Small", "005"},
      {"Thousand", "1000"},
      {"Huge", "4294967295"},
      {"Bytes", "0AFF"},
      {"Multi", std::string("a\0b\0", 4)},
      {"", "default text"},
      {"Missing", ""},
  };
  // The multi-string falls to the default branch of the text reader and keeps its inner NULs.
  for (const auto& c : cases)
    EXPECT_EQ(RegistryGetValueText(kHiveLocalMachine, kPath, c.name), c.text) << c.name;
  // A missing key gives "", just as a missing value does.
  EXPECT_EQ(RegistryGetValueText(kHiveLocalMachine, "SOFTWARE\\Nope", "Text"), "");
}

TEST_F(RegistryTest, ValueAsVariantAndType) {
  struct Case {
    const char* name;
    Variant value;
    int32_t type;
  } cases[] = {
      {"Text", "hello", 1},      {"NoNul", "bare", 1},     {"Expand", "%SystemRoot%\\x", 2},
      {"Small", int32_t{5}, 4},  {"Huge", int32_t{-1}, 4}, {"Bytes", Variant(), 3},
      {"Multi", Variant(), 3},   {"Wide", Variant(), 3},   {"None", Variant(), 3},
      {"Missing", Variant(), 0},
  };
  // The Variant and the type agree for the text and number kinds; every other kind gives Empty
  // with type 3, and only a missing value gives type 0.
  for (const auto& c : cases) {
    EXPECT_EQ(RegistryGetValue(kHiveLocalMachine, kPath, c.name), c.value) << c.name;
    EXPECT_EQ(RegistryGetValueType(kHiveLocalMachine, kPath, c.name), c.type) << c.name;
  }
  EXPECT_TRUE(RegistryValueExists(kHiveLocalMachine, kPath, "Bytes"));
  EXPECT_FALSE(RegistryValueExists(kHiveLocalMachine, kPath, "Missing"));
  EXPECT_TRUE(RegistryValueEquals(kHiveLocalMachine, kPath, "Text", "HELLO"));
  // RegistryValueEquals compares the Variant's text, so 5 matches "5".
  EXPECT_TRUE(RegistryValueEquals(kHiveLocalMachine, kPath, "Small", "5"));
  EXPECT_FALSE(RegistryValueEquals(kHiveLocalMachine, kPath, "Text", "hell"));
  // Keys are found without regard to case.
  EXPECT_TRUE(RegistryKeyExists(kHiveLocalMachine, "software\\test\\sub"));
  EXPECT_FALSE(RegistryKeyExists(kHiveLocalMachine, "software\\test\\none"));
  // The key was created under HKEY_LOCAL_MACHINE\SOFTWARE\Classes, and the platform shows it
  // through HKEY_CLASSES_ROOT as well.
  EXPECT_TRUE(RegistryKeyExists(kHiveClassesRoot, "CLSID\\{X}"));
}

TEST_F(RegistryTest, Writing) {
  EXPECT_FALSE(RegistrySetValue(kHiveCurrentUser, "", "v", Variant("x"), kRegTypeString));
  EXPECT_FALSE(RegistryCreateKey(kHiveCurrentUser, ""));
  // A lone backslash is empty once its leading backslash is dropped.
  EXPECT_FALSE(RegistryCreateKey(kHiveCurrentUser, "\\"));

  // The leading backslash is ignored and the missing parents are created.
  ASSERT_TRUE(RegistrySetValue(kHiveCurrentUser, "\\Software\\New\\Key", "s", Variant("text"),
                               kRegTypeString));
  os::RegValue raw;
  ASSERT_EQ(machine_->Reg().QueryValue(os::kHkeyCurrentUser, "Software\\New\\Key", "s", raw), 0u);
  EXPECT_EQ(raw.type, os::kRegSz);
  // Windows reads string data up to its terminating NUL: both string setters store it.
  EXPECT_EQ(raw.data, std::string("text\0", 5));
  ASSERT_TRUE(RegistrySetExpandStringValue(kHiveCurrentUser, "Software\\New\\Key", "e", "%x%"));
  ASSERT_EQ(machine_->Reg().QueryValue(os::kHkeyCurrentUser, "Software\\New\\Key", "e", raw), 0u);
  EXPECT_EQ(raw.type, os::kRegExpandSz);
  EXPECT_EQ(raw.data, std::string("%x%\0", 4));
  // The reader drops the NUL that the writer added.
  EXPECT_EQ(RegistryGetValue(kHiveCurrentUser, "Software\\New\\Key", "e"), Variant("%x%"));

  ASSERT_TRUE(
      RegistrySetValue(kHiveCurrentUser, "Software\\New\\Key", "n", Variant("258"), kRegTypeDword));
  EXPECT_EQ(RegistryGetValue(kHiveCurrentUser, "Software\\New\\Key", "n"), Variant(int32_t{258}));
  EXPECT_EQ(RegistryGetValueText(kHiveCurrentUser, "Software\\New\\Key", "n"), "258");

  // A value the registry refuses to store (a name with a line break) is reported as not written.
  EXPECT_FALSE(RegistrySetValue(kHiveCurrentUser, "Software\\New\\Key", "a\nb", Variant("x"),
                                kRegTypeString));

  // Other types write nothing.
  EXPECT_TRUE(RegistrySetValue(kHiveCurrentUser, "Software\\New\\Key", "b", Variant("x"), 3));
  // The call reports true, yet nothing is stored.
  EXPECT_FALSE(RegistryValueExists(kHiveCurrentUser, "Software\\New\\Key", "b"));
  // A number that is no number is refused quietly.
  EXPECT_FALSE(RegistrySetValue(kHiveCurrentUser, "Software\\New\\Key", "bad", Variant("abc"),
                                kRegTypeDword));
  // None of the refusals above recorded an error.
  EXPECT_TRUE(errors_.empty());

  ASSERT_TRUE(RegistrySetBinaryValue(kHiveCurrentUser, "Software\\New\\Key", "bin", "A|B"));
  // "A|B" is stored as the bytes 41 00 42 and read back as hex pairs.
  EXPECT_EQ(RegistryGetValueText(kHiveCurrentUser, "Software\\New\\Key", "bin"), "410042");
  EXPECT_EQ(DecodeBinaryText(RegistryGetValueText(kHiveCurrentUser, "Software\\New\\Key", "bin")),
            "A|B");

  EXPECT_TRUE(RegistryCreateKey(kHiveLocalMachine, "SOFTWARE\\Made\\Here"));
  EXPECT_TRUE(RegistryKeyExists(kHiveLocalMachine, "SOFTWARE\\Made\\Here"));
}

TEST_F(RegistryTest, EverySpellingOfAKeyHasOneCanonicalForm) {
  // The registry reads these spellings as the one key; the canonical form names it once.
  for (const char* spelling :
       {"SOFTWARE\\Test\\Sub", "\\SOFTWARE\\Test\\Sub", "SOFTWARE\\Test\\Sub\\"}) {
    EXPECT_TRUE(RegistryKeyExists(kHiveLocalMachine, spelling)) << spelling;
    EXPECT_EQ(CanonicalRegistryKey(spelling), "SOFTWARE\\Test\\Sub") << spelling;
  }
  EXPECT_EQ(CanonicalRegistryKey("\\\\SOFTWARE\\\\Test\\\\\\Sub\\\\"), "SOFTWARE\\Test\\Sub");
  EXPECT_EQ(CanonicalRegistryKey("software\\Classes"), "software\\Classes");  // case is kept
  EXPECT_EQ(CanonicalRegistryKey("\\"), "");
  EXPECT_EQ(CanonicalRegistryKey(""), "");
}

TEST_F(RegistryTest, Deleting) {
  // RegistryDeleteKey refuses a key that still has a subkey.
  EXPECT_FALSE(RegistryDeleteKey(kHiveLocalMachine, "SOFTWARE\\Test\\Sub"));  // has a subkey
  EXPECT_TRUE(RegistryDeleteKey(kHiveLocalMachine, "SOFTWARE\\Test\\Sub\\Deeper"));
  // A second delete of the same key fails.
  EXPECT_FALSE(RegistryDeleteKey(kHiveLocalMachine, "SOFTWARE\\Test\\Sub\\Deeper"));

  EXPECT_TRUE(RegistryDeleteValue(kHiveLocalMachine, kPath, "Text"));
  EXPECT_FALSE(RegistryDeleteValue(kHiveLocalMachine, kPath, "Text"));

  ASSERT_TRUE(RegistryCreateKey(kHiveLocalMachine, "SOFTWARE\\Test\\A\\B\\C"));
  ASSERT_TRUE(RegistryCreateKey(kHiveLocalMachine, "SOFTWARE\\Test\\A\\D"));
  // The trailing backslash is accepted; A, B, C and D all go, while Test stays.
  EXPECT_TRUE(RegistryDeleteKeyTree(kHiveLocalMachine, "SOFTWARE\\Test\\A\\"));
  EXPECT_FALSE(RegistryKeyExists(kHiveLocalMachine, "SOFTWARE\\Test\\A"));
  EXPECT_TRUE(RegistryKeyExists(kHiveLocalMachine, "SOFTWARE\\Test"));

  // A key right below the hive is deleted, but reported false.
  ASSERT_TRUE(RegistryCreateKey(kHiveCurrentUser, "TopLevel\\Child"));
  // A top-level key has no parent to check, so the tree is removed but false is returned.
  EXPECT_FALSE(RegistryDeleteKeyTree(kHiveCurrentUser, "TopLevel"));
  EXPECT_FALSE(RegistryKeyExists(kHiveCurrentUser, "TopLevel"));

  // The parent check fails for a missing key.
  EXPECT_FALSE(RegistryDeleteKeyTree(kHiveLocalMachine, "SOFTWARE\\Missing\\Key"));
  // An empty key is refused, and the hive's SOFTWARE key is left untouched.
  EXPECT_FALSE(RegistryDeleteKeyTree(kHiveLocalMachine, ""));
  EXPECT_TRUE(RegistryKeyExists(kHiveLocalMachine, "SOFTWARE"));
}

TEST_F(RegistryTest, Listing) {
  Collection<std::string> subkeys = RegistryListSubKeys(kHiveLocalMachine, kPath);
  ASSERT_EQ(subkeys.Count(), 1);
  // Collection items are numbered from 1.
  EXPECT_EQ(subkeys.Item(1), "Sub");
  EXPECT_EQ(RegistryListSubKeys(kHiveLocalMachine, "SOFTWARE\\Nope").Count(), 0);

  const char* key = "SOFTWARE\\Run";
  RegistrySetValue(kHiveLocalMachine, key, "first", Variant("c:\\a.exe"), kRegTypeString);
  RegistrySetValue(kHiveLocalMachine, key, "empty", Variant(""), kRegTypeString);
  RegistrySetValue(kHiveLocalMachine, key, "second", Variant("c:\\b.exe -x"), kRegTypeString);
  // Written directly so that the data is a lone NUL.
  machine_->Reg().SetValue(os::kHkeyLocalMachine, key, "nul", os::kRegSz, std::string("\0", 1));
  // Written directly, because its 256 bytes of data are one more than the walk allows.
  machine_->Reg().SetValue(os::kHkeyLocalMachine, key, "long", os::kRegSz, std::string(256, 'x'));
  RegistrySetValue(kHiveLocalMachine, key, "after", Variant("c:\\c.exe"), kRegTypeString);

  // The walk stops at the value whose data does not fit the enumeration buffer.
  Collection<std::string> values = RegistryListValues(kHiveLocalMachine, key);
  std::vector<std::string> got(values.begin(), values.end());
  // "long" stops the walk, so "after" is missing even though it fits.
  EXPECT_EQ(got,
            (std::vector<std::string>{"first:c:\\a.exe", "empty:", "second:c:\\b.exe -x", "nul:"}));
  Collection<std::string> names = RegistryListValueNames(kHiveLocalMachine, key);
  std::vector<std::string> gotNames(names.begin(), names.end());
  // "empty", stored as only its NUL, and "nul" are both left out.
  EXPECT_EQ(gotNames, (std::vector<std::string>{"first", "second"}));
  // Counting has no size stop and sees all six values.
  EXPECT_EQ(RegistryCountValues(kHiveLocalMachine, key), 6);
  EXPECT_EQ(RegistryCountValues(kHiveLocalMachine, "SOFTWARE\\Nope"), 0);

  // A name too long for the buffer stops the walk as well.
  const char* other = "SOFTWARE\\Names";
  RegistrySetValue(kHiveLocalMachine, other, "ok", Variant("1"), kRegTypeString);
  // A 255-character name reaches the limit and stops the walk after "ok".
  RegistrySetValue(kHiveLocalMachine, other, std::string(255, 'n'), Variant("2"), kRegTypeString);
  EXPECT_EQ(RegistryListValues(kHiveLocalMachine, other).Count(), 1);
}

TEST_F(RegistryTest, FailuresAreQuiet) {
  // With no platform installed, every call below must still return its empty result.
  os::UsePlatform(nullptr);
  EXPECT_FALSE(RegistryKeyExists(kHiveLocalMachine, kPath));
  EXPECT_EQ(RegistryGetValue(kHiveLocalMachine, kPath, "Text"), Variant());
  EXPECT_EQ(RegistryGetValueText(kHiveLocalMachine, kPath, "Text"), "");
  EXPECT_FALSE(RegistrySetValue(kHiveLocalMachine, kPath, "x", Variant("1"), kRegTypeString));
  EXPECT_EQ(RegistryListValues(kHiveLocalMachine, kPath).Count(), 0);
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace vornex
