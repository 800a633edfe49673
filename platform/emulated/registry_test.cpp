/*
 * Exercises EmulatedRegistry through its public calls only: name matching and ordering, path
 * forms, error codes together with the dirty flag, the merged HKEY_CLASSES_ROOT view, .reg export
 * and import, and the depth bound. Small helpers wrap the common calls and turn a failing code
 * into a test failure that names the key. Each test starts from its own empty registry. The
 * exception is MergedClassesTest, whose SetUp seeds machine and user class keys and then clears
 * the dirty flag, so a test sees only its own changes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/emulated/registry.h"

namespace vornex::emulated {
namespace {

using namespace std::string_literals;

// Short names for the two stored hives the tests write to and for the merged view built from them.
constexpr uint32_t kLm = os::kHkeyLocalMachine;
constexpr uint32_t kCu = os::kHkeyCurrentUser;
constexpr uint32_t kCr = os::kHkeyClassesRoot;

// Gives subkey names in the order EnumKeys returns them. A nonzero code is recorded as a non-fatal
// failure with the key attached, and whatever names the call left are still returned, so the
// caller's comparison also runs.
std::vector<std::string> Keys(EmulatedRegistry& reg, uint32_t hive, std::string_view key) {
  std::vector<std::string> names;
  EXPECT_EQ(reg.EnumKeys(hive, key, names), 0u) << key;
  return names;
}

// Keeps only the names of the listed values, in listing order, so tests can compare order without
// the data.
std::vector<std::string> ValueNames(EmulatedRegistry& reg, uint32_t hive, std::string_view key) {
  std::vector<os::RegValue> values;
  EXPECT_EQ(reg.EnumValues(hive, key, values), 0u) << key;
  std::vector<std::string> names;
  for (const auto& v : values) names.push_back(v.name);
  return names;
}

// Returns the raw stored bytes of a value, terminator included. Every nonzero code collapses into
// "<missing>", so callers see only whether the value is there, not which error occurred.
std::string Data(EmulatedRegistry& reg, uint32_t hive, std::string_view key,
                 std::string_view name) {
  os::RegValue value;
  if (reg.QueryValue(hive, key, name, value) != 0) return "<missing>";
  return value.data;
}

// Appends exactly one NUL, because SetValue stores data as given; hence expectations such as
// "three\0"s. An ASSERT inside a void helper ends only this helper, not the calling test.
void SetSz(EmulatedRegistry& reg, uint32_t hive, std::string_view key, std::string_view name,
           std::string_view text) {
  ASSERT_EQ(reg.SetValue(hive, key, name, os::kRegSz, std::string(text) + '\0'), 0u)
      << key << " " << name;
}

TEST(EmulatedRegistryTest, NamesMatchWithoutCaseAndKeepTheirCase) {
  EmulatedRegistry reg;
  ASSERT_EQ(reg.CreateKey(kLm, "SOFTWARE\\Vendor"), 0u);
  // Differently cased components reuse the nodes the first call made. The hive therefore still
  // holds one SOFTWARE with one subkey, each shown in its first spelling.
  ASSERT_EQ(reg.CreateKey(kLm, "software\\VENDOR\\Sub"), 0u);
  EXPECT_TRUE(reg.KeyExists(kLm, "Software\\vendor\\SUB"));
  EXPECT_EQ(Keys(reg, kLm, ""), std::vector<std::string>{"SOFTWARE"});
  EXPECT_EQ(Keys(reg, kLm, "SOFTWARE"), std::vector<std::string>{"Vendor"});

  SetSz(reg, kLm, "SOFTWARE\\Vendor", "Name", "one");
  SetSz(reg, kLm, "SOFTWARE\\Vendor", "Other", "two");
  // The same name in another case replaces the data, while the stored name and its place in the
  // list stay those of "Name".
  SetSz(reg, kLm, "software\\vendor", "NAME", "three");
  EXPECT_EQ(ValueNames(reg, kLm, "SOFTWARE\\Vendor"), (std::vector<std::string>{"Name", "Other"}));
  os::RegValue value;
  ASSERT_EQ(reg.QueryValue(kLm, "SOFTWARE\\Vendor", "nAmE", value), 0u);
  EXPECT_EQ(value.name, "Name");
  EXPECT_EQ(value.data, "three\0"s);
}

// Every letter matches without regard to case, not only A-Z; invalid bytes match themselves.
TEST(EmulatedRegistryTest, NamesBeyondAsciiMatchWithoutCase) {
  EmulatedRegistry reg;
  // These names hold bytes outside ASCII, and the lookups that follow spell them in other cases.
  // 0xFF can never occur in valid UTF-8.
  ASSERT_EQ(reg.CreateKey(kLm, "SOFTWARE\\\xC3\x89vilReg\\\xCE\xA3"), 0u);
  ASSERT_EQ(reg.CreateKey(kLm, "SOFTWARE\\bad\xFF"), 0u);
  EXPECT_TRUE(reg.KeyExists(kLm, "software\\\xC3\xA9vilreg\\\xCF\x82"));
  EXPECT_TRUE(reg.KeyExists(kLm, "software\\BAD\xFF"));
  // A different invalid byte is not folded to 0xFF, so this lookup misses.
  EXPECT_FALSE(reg.KeyExists(kLm, "software\\BAD\xFE"));
  // Creating an already existing key in another case adds nothing. With the next two keys,
  // SOFTWARE ends up with four subkeys.
  ASSERT_EQ(reg.CreateKey(kLm, "software\\\xC3\xA9VILREG"), 0u);
  ASSERT_EQ(reg.CreateKey(kLm, "SOFTWARE\\Ez"), 0u);
  ASSERT_EQ(reg.CreateKey(kLm, "SOFTWARE\\e"), 0u);
  // Sorted by upper case: E, Ez, bad, then É.
  EXPECT_EQ(Keys(reg, kLm, "SOFTWARE"),
            (std::vector<std::string>{"bad\xFF", "e", "Ez", "\xC3\x89vilReg"}));
  // Twenty plain values come first, so the case-folded lookups that follow run on a key holding
  // many values.
  for (int i = 0; i < 20; ++i)
    SetSz(reg, kLm, "SOFTWARE\\\xC3\x89vilReg", "v" + std::to_string(i), "x");
  SetSz(reg, kLm, "SOFTWARE\\\xC3\x89vilReg", "\xC3\x89t\xC3\xA9", "one");
  SetSz(reg, kLm, "SOFTWARE\\\xC3\x89vilReg", "\xC3\xA9T\xC3\x89", "two");  // the same name
  // The count is 20 numbered values plus one name: the second spelling replaced the first instead
  // of adding a value.
  EXPECT_EQ(ValueNames(reg, kLm, "SOFTWARE\\\xC3\x89vilReg").size(), 21u);
  EXPECT_EQ(Data(reg, kLm, "SOFTWARE\\\xC3\x89VILREG", "\xC3\xA9t\xC3\xA9"), "two\0"s);
}

TEST(EmulatedRegistryTest, SubkeysSortWithoutCaseAndValuesKeepCreationOrder) {
  EmulatedRegistry reg;
  // The insertion order is scrambled, so the listing can only show the registry's own order.
  for (const char* name : {"b", "_x", "A", "c1", "a1", "C", "Zeta"}) {
    ASSERT_EQ(reg.CreateKey(kLm, "K\\"s + name), 0u);
  }
  // Windows compares upper-cased names, so "_" (after "Z") sorts last.
  EXPECT_EQ(Keys(reg, kLm, "K"),
            (std::vector<std::string>{"A", "a1", "b", "C", "c1", "Zeta", "_x"}));

  ASSERT_EQ(reg.CreateKey(kLm, "V"), 0u);
  for (const char* name : {"z", "a", "m"}) SetSz(reg, kLm, "V", name, name);
  SetSz(reg, kLm, "V", "a", "replaced");
  // Replacing "a" keeps its slot in creation order.
  EXPECT_EQ(ValueNames(reg, kLm, "V"), (std::vector<std::string>{"z", "a", "m"}));
  ASSERT_EQ(reg.DeleteValue(kLm, "V", "z"), 0u);
  SetSz(reg, kLm, "V", "z", "again");
  // Deleting and then re-adding "z" makes it a new value, placed last.
  EXPECT_EQ(ValueNames(reg, kLm, "V"), (std::vector<std::string>{"a", "m", "z"}));
}

// Past a few values a key looks names up through an index; it must follow every change.
TEST(EmulatedRegistryTest, ManyValuesStayFindableThroughChanges) {
  EmulatedRegistry reg;
  ASSERT_EQ(reg.CreateKey(kLm, "Many"), 0u);
  for (int i = 0; i < 100; ++i) SetSz(reg, kLm, "Many", "Value" + std::to_string(i), "x");
  // Deletes every third value through an upper-case spelling. That covers 0, 3, ... 99, which is
  // 34 values, leaving 66.
  for (int i = 0; i < 100; i += 3) {
    ASSERT_EQ(reg.DeleteValue(kLm, "Many", "VALUE" + std::to_string(i)), 0u);
  }
  // A lower-case spelling changes Value1 in place and keeps its stored name.
  SetSz(reg, kLm, "Many", "value1", "changed");
  SetSz(reg, kLm, "Many", "New", "added");
  for (int i = 0; i < 100; ++i) {
    std::string expected = i % 3 == 0 ? "<missing>" : i == 1 ? "changed\0"s : "x\0"s;
    EXPECT_EQ(Data(reg, kLm, "Many", "value" + std::to_string(i)), expected) << i;
  }
  auto names = ValueNames(reg, kLm, "Many");
  // 66 remaining values plus "New" give 67. Value0 was deleted, so Value1 leads, and the
  // later-added New is last.
  ASSERT_EQ(names.size(), 67u);
  EXPECT_EQ(names.front(), "Value1");
  EXPECT_EQ(names.back(), "New");
}

TEST(EmulatedRegistryTest, PathsTolerateOneOuterBackslashAndEmptyMeansRoot) {
  EmulatedRegistry reg;
  // One leading and one trailing backslash are ignored, so this creates SOFTWARE\X.
  ASSERT_EQ(reg.CreateKey(kLm, "\\SOFTWARE\\X\\"), 0u);
  EXPECT_TRUE(reg.KeyExists(kLm, "SOFTWARE\\X"));
  EXPECT_TRUE(reg.KeyExists(kLm, "\\software\\x"));
  // An empty key names the hive root itself, which can hold values; "\" below means the same root.
  SetSz(reg, kLm, "", "AtRoot", "r");
  EXPECT_EQ(Data(reg, kLm, "\\", "atroot"), "r\0"s);
  // The doubled backslash makes an empty component. It is refused on create, and a lookup of that
  // form finds nothing.
  EXPECT_EQ(reg.CreateKey(kLm, "A\\\\B"), os::kErrorInvalidParameter);
  EXPECT_FALSE(reg.KeyExists(kLm, "SOFTWARE\\\\X"));
}

TEST(EmulatedRegistryTest, StringDataIsStoredExactlyAsGiven) {
  EmulatedRegistry reg;
  ASSERT_EQ(reg.CreateKey(kLm, "S"), 0u);
  // Neither type gets a terminator added or checked: "abc" comes back as three bytes, and the
  // multi-string keeps its double NUL.
  ASSERT_EQ(reg.SetValue(kLm, "S", "NoNul", os::kRegSz, "abc"), 0u);
  ASSERT_EQ(reg.SetValue(kLm, "S", "Multi", os::kRegMultiSz, "a\0b\0\0"s), 0u);
  os::RegValue value;
  ASSERT_EQ(reg.QueryValue(kLm, "S", "NoNul", value), 0u);
  EXPECT_EQ(value.type, os::kRegSz);
  EXPECT_EQ(value.data, "abc");
  EXPECT_EQ(Data(reg, kLm, "S", "Multi"), "a\0b\0\0"s);
}

TEST(EmulatedRegistryTest, DeleteKeyRefusesSubkeysAndRootsButDeleteKeyTreeRemovesAll) {
  EmulatedRegistry reg;
  ASSERT_EQ(reg.CreateKey(kLm, "P\\C\\G"), 0u);
  // DeleteKey cannot remove a key with subkeys, and neither call may delete the hive root; these
  // refusals remove nothing.
  EXPECT_EQ(reg.DeleteKey(kLm, "P"), os::kErrorAccessDenied);
  EXPECT_EQ(reg.DeleteKey(kLm, ""), os::kErrorAccessDenied);
  EXPECT_EQ(reg.DeleteKeyTree(kLm, ""), os::kErrorAccessDenied);
  EXPECT_TRUE(reg.KeyExists(kLm, "P\\C\\G"));
  // Deleting leaf first, in any case, succeeds one level at a time.
  EXPECT_EQ(reg.DeleteKey(kLm, "p\\c\\g"), 0u);
  EXPECT_EQ(reg.DeleteKey(kLm, "P\\C"), 0u);
  ASSERT_EQ(reg.CreateKey(kLm, "P\\D\\E\\F"), 0u);
  // DeleteKeyTree takes P together with the new D\E\F below it. P was the only key, so the hive
  // root is left with no subkeys.
  EXPECT_EQ(reg.DeleteKeyTree(kLm, "P"), 0u);
  EXPECT_FALSE(reg.KeyExists(kLm, "P"));
  EXPECT_TRUE(Keys(reg, kLm, "").empty());
}

TEST(EmulatedRegistryTest, ErrorCodes) {
  EmulatedRegistry reg;
  ASSERT_EQ(reg.CreateKey(kLm, "Here"), 0u);
  SetSz(reg, kLm, "Here", "v", "x");
  std::vector<std::string> names;
  std::vector<os::RegValue> values;
  os::RegValue value;
  // Each case names its call, wraps it so it runs inside the loop, and gives the Win32 code it
  // must return.
  struct Case {
    const char* what;
    std::function<uint32_t()> op;
    uint32_t expected;
  } cases[] = {
      {"DeleteKey missing", [&] { return reg.DeleteKey(kLm, "Nowhere"); }, os::kErrorFileNotFound},
      {"DeleteKey missing parent", [&] { return reg.DeleteKey(kLm, "No\\Where"); },
       os::kErrorFileNotFound},
      {"SetValue missing key", [&] { return reg.SetValue(kLm, "Nowhere", "v", os::kRegSz, "x"s); },
       os::kErrorFileNotFound},
      {"QueryValue missing key", [&] { return reg.QueryValue(kLm, "Nowhere", "v", value); },
       os::kErrorFileNotFound},
      {"QueryValue missing value", [&] { return reg.QueryValue(kLm, "Here", "w", value); },
       os::kErrorFileNotFound},
      {"DeleteValue missing value", [&] { return reg.DeleteValue(kLm, "Here", "w"); },
       os::kErrorFileNotFound},
      {"DeleteValue missing key", [&] { return reg.DeleteValue(kLm, "Nowhere", "v"); },
       os::kErrorFileNotFound},
      {"EnumKeys missing", [&] { return reg.EnumKeys(kLm, "Nowhere", names); },
       os::kErrorFileNotFound},
      {"EnumValues missing", [&] { return reg.EnumValues(kLm, "Nowhere", values); },
       os::kErrorFileNotFound},
      {"DeleteKeyTree missing", [&] { return reg.DeleteKeyTree(kLm, "Nowhere"); },
       os::kErrorFileNotFound},
      {"CreateKey unknown hive", [&] { return reg.CreateKey(0x80000005u, "X"); },
       os::kErrorInvalidHandle},
      {"QueryValue unknown hive", [&] { return reg.QueryValue(7, "X", "v", value); },
       os::kErrorInvalidHandle},
      {"EnumKeys unknown hive", [&] { return reg.EnumKeys(7, "", names); },
       os::kErrorInvalidHandle},
      {"CreateKey empty name", [&] { return reg.CreateKey(kLm, "A\\\\B"); },
       os::kErrorInvalidParameter},
      {"CreateKey line break", [&] { return reg.CreateKey(kLm, "A\nB"); },
       os::kErrorInvalidParameter},
      {"SetValue line break", [&] { return reg.SetValue(kLm, "Here", "a\r\nb", 1, "x"s); },
       os::kErrorInvalidParameter},
      {"DeleteKey hive root", [&] { return reg.DeleteKey(kCu, ""); }, os::kErrorAccessDenied},
      {"DeleteKey merged root", [&] { return reg.DeleteKey(kCr, "\\"); }, os::kErrorAccessDenied},
  };
  // The flag is cleared before each call, so a failing call that marks the registry changed is
  // caught on its own.
  for (const auto& c : cases) {
    reg.ClearDirty();
    EXPECT_EQ(c.op(), c.expected) << c.what;
    EXPECT_FALSE(reg.Dirty()) << c.what << " marked the registry changed";
  }
  // KeyExists answers only a bool, so an unknown hive shows up as false rather than as a code.
  EXPECT_FALSE(reg.KeyExists(7, ""));
}

TEST(EmulatedRegistryTest, DirtyFollowsEverySuccessfulChange) {
  EmulatedRegistry reg;
  EXPECT_FALSE(reg.Dirty());
  // One call of each kind of change, ordered so that each succeeds on what the earlier calls left.
  const std::function<uint32_t()> changes[] = {
      [&] { return reg.CreateKey(kLm, "A\\B"); },
      [&] { return reg.SetValue(kLm, "A", "v", os::kRegDword, "\1\0\0\0"s); },
      [&] { return reg.DeleteValue(kLm, "A", "v"); },
      [&] { return reg.DeleteKey(kLm, "A\\B"); },
      [&] { return reg.DeleteKeyTree(kLm, "A"); },
  };
  for (const auto& change : changes) {
    reg.ClearDirty();
    ASSERT_EQ(change(), 0u);
    EXPECT_TRUE(reg.Dirty());
  }
  // Creating a key that exists under another case returns success but is no change, so the flag
  // stays clear.
  ASSERT_EQ(reg.CreateKey(kLm, "Exists"), 0u);
  reg.ClearDirty();
  ASSERT_EQ(reg.CreateKey(kLm, "exists"), 0u);
  EXPECT_FALSE(reg.Dirty()) << "opening an existing key changes nothing";
}

class MergedClassesTest : public ::testing::Test {
 protected:
  // Machine classes get .txt, Shared\FromMachine and CLSID; user classes get shared\FromUser and
  // .user. The cases differ from the machine spelling, so the view must match across hives without
  // regard to case.
  void SetUp() override {
    for (const char* key : {"SOFTWARE\\Classes\\.txt", "SOFTWARE\\Classes\\Shared\\FromMachine",
                            "SOFTWARE\\Classes\\CLSID"}) {
      ASSERT_EQ(reg.CreateKey(kLm, key), 0u);
    }
    for (const char* key : {"Software\\Classes\\shared\\FromUser", "Software\\Classes\\.user"}) {
      ASSERT_EQ(reg.CreateKey(kCu, key), 0u);
    }
    // Both hives give Shared a default value (empty name) with different data; only the machine
    // key has OnlyMachine.
    SetSz(reg, kLm, "SOFTWARE\\Classes\\.txt", "", "txtfile");
    SetSz(reg, kLm, "SOFTWARE\\Classes\\Shared", "", "machine default");
    SetSz(reg, kLm, "SOFTWARE\\Classes\\Shared", "OnlyMachine", "m");
    SetSz(reg, kCu, "Software\\Classes\\shared", "", "user default");
    // Clears the flag set by the seeding, so a test's Dirty check reflects only its own calls.
    reg.ClearDirty();
  }

  EmulatedRegistry reg;
};

// Every read sees one view: per value, the user key's when it has one, else the machine key's;
// the listing of values agrees with what QueryValue answers for each name.
TEST_F(MergedClassesTest, ReadsPreferTheUserKeyThenTheMachineKey) {
  EXPECT_TRUE(reg.KeyExists(kCr, ".txt"));
  EXPECT_TRUE(reg.KeyExists(kCr, ".USER"));
  EXPECT_FALSE(reg.KeyExists(kCr, ".none"));
  // The default value is present in both hives, and the user key's wins.
  EXPECT_EQ(Data(reg, kCr, "SHARED", ""), "user default\0"s);
  EXPECT_EQ(Data(reg, kCr, "Shared", "OnlyMachine"), "m\0"s);
  EXPECT_EQ(Data(reg, kCr, ".txt", ""), "txtfile\0"s);
  // The listing is the union of both hives' subkeys, sorted. "." sorts before letters, and the
  // shared key appears only once.
  EXPECT_EQ(Keys(reg, kCr, ""), (std::vector<std::string>{".txt", ".user", "CLSID", "shared"}));
  EXPECT_EQ(Keys(reg, kCr, "Shared"), (std::vector<std::string>{"FromMachine", "FromUser"}));
  // The user key's values come first, then the machine key's values that the user key lacks. The
  // machine default is hidden by the user's.
  EXPECT_EQ(ValueNames(reg, kCr, "Shared"), (std::vector<std::string>{"", "OnlyMachine"}));
  EXPECT_EQ(ValueNames(reg, kCr, ".txt"), std::vector<std::string>{""});
  std::vector<os::RegValue> values;
  ASSERT_EQ(reg.EnumValues(kCr, "shared", values), 0u);
  // Every listed value must carry the same data that QueryValue returns for its name.
  for (const auto& v : values) EXPECT_EQ(Data(reg, kCr, "shared", v.name), v.data) << v.name;
  EXPECT_EQ(values[0].data, "user default\0"s);
}

TEST_F(MergedClassesTest, WritesGoToTheUserKeyWhenItExistsElseToTheMachine) {
  // Shared exists under the user hive, so the new value goes there alone.
  SetSz(reg, kCr, "Shared", "New", "n");
  EXPECT_EQ(Data(reg, kCu, "Software\\Classes\\Shared", "New"), "n\0"s);
  EXPECT_EQ(Data(reg, kLm, "SOFTWARE\\Classes\\Shared", "New"), "<missing>");

  // .txt exists only in the machine hive, so the write lands there.
  SetSz(reg, kCr, ".txt", "Content Type", "text/plain");
  EXPECT_EQ(Data(reg, kLm, "SOFTWARE\\Classes\\.txt", "Content Type"), "text/plain\0"s);

  // CLSID exists only under the machine classes, so the missing subkeys are created there and
  // nothing appears in the user hive.
  ASSERT_EQ(reg.CreateKey(kCr, "CLSID\\{1}\\InprocServer32"), 0u);
  EXPECT_TRUE(reg.KeyExists(kLm, "SOFTWARE\\Classes\\CLSID\\{1}\\InprocServer32"));
  EXPECT_FALSE(reg.KeyExists(kCu, "Software\\Classes\\CLSID"));

  // A key in neither hive fails. Dirty stays set from the earlier writes, which this test never
  // cleared.
  EXPECT_EQ(reg.SetValue(kCr, ".none", "v", os::kRegSz, "x"s), os::kErrorFileNotFound);
  EXPECT_TRUE(reg.Dirty());
}

TEST_F(MergedClassesTest, DeletesRemoveWhatTheViewShows) {
  // OnlyMachine exists only in the machine key, so that copy is the one removed.
  ASSERT_EQ(reg.DeleteValue(kCr, "Shared", "OnlyMachine"), 0u);
  EXPECT_EQ(Data(reg, kLm, "SOFTWARE\\Classes\\Shared", "OnlyMachine"), "<missing>");
  // Removes the user key's default, after which the machine default shows through.
  ASSERT_EQ(reg.DeleteValue(kCr, "Shared", ""), 0u);
  EXPECT_EQ(Data(reg, kCr, "Shared", ""), "machine default\0"s);

  ASSERT_EQ(reg.DeleteKey(kCr, "Shared\\FromUser"), 0u);
  EXPECT_FALSE(reg.KeyExists(kCu, "Software\\Classes\\Shared\\FromUser"));
  // The user key now has no subkeys or values, so DeleteKey removes it, while the machine key
  // keeps the name alive in the view.
  EXPECT_EQ(reg.DeleteKey(kCr, "Shared"), 0u);  // the user key, now empty
  EXPECT_TRUE(reg.KeyExists(kCr, "Shared"));    // the machine key shows through

  ASSERT_EQ(reg.CreateKey(kCu, "Software\\Classes\\Shared\\FromUser"), 0u);
  // With the user key recreated, DeleteKeyTree must take both keys and their subtrees for the name
  // to vanish.
  ASSERT_EQ(reg.DeleteKeyTree(kCr, "Shared"), 0u);
  EXPECT_FALSE(reg.KeyExists(kCr, "Shared"));
  EXPECT_FALSE(reg.KeyExists(kLm, "SOFTWARE\\Classes\\Shared"));
}

TEST_F(MergedClassesTest, ExportAndImportThroughTheView) {
  // Exports the merged key. The default value is written as @ and holds the user default in place
  // of the machine one, followed by subkeys from both hives in sorted order.
  auto text = reg.Export("HKCR\\shared");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CLASSES_ROOT\\shared]\r\n@=\"user default\"\r\n\"OnlyMachine\"=\"m\"\r\n\r\n"
            "[HKEY_CLASSES_ROOT\\shared\\FromMachine]\r\n\r\n"
            "[HKEY_CLASSES_ROOT\\shared\\FromUser]\r\n\r\n");
  std::string error;
  // Sections with no blank line between them are accepted. .new exists in neither hive, so it is
  // created under the machine hive. Shared exists under the user hive, so its new value and the
  // ""=- deletion apply there.
  ASSERT_TRUE(
      reg.Import("Windows Registry Editor Version 5.00\r\n\r\n"
                 "[HKEY_CLASSES_ROOT\\.new]\r\n@=\"newfile\"\r\n"
                 "[HKEY_CLASSES_ROOT\\Shared]\r\n\"Imported\"=\"1\"\r\n\"\"=-\r\n",
                 error))
      << error;
  EXPECT_EQ(Data(reg, kLm, "SOFTWARE\\Classes\\.new", ""), "newfile\0"s);
  EXPECT_EQ(Data(reg, kCu, "Software\\Classes\\Shared", "Imported"), "1\0"s);
  EXPECT_EQ(Data(reg, kCu, "Software\\Classes\\Shared", ""), "<missing>");
}

TEST(EmulatedRegistryTest, MergedRootExistsOnAnEmptyRegistry) {
  EmulatedRegistry reg;
  // The merged root exists even before either classes key is stored.
  EXPECT_TRUE(reg.KeyExists(kCr, ""));
  EXPECT_TRUE(Keys(reg, kCr, "").empty());
  // A write at the merged root creates SOFTWARE\Classes under the machine hive.
  SetSz(reg, kCr, "", "v", "x");
  EXPECT_EQ(Data(reg, kLm, "SOFTWARE\\Classes", "v"), "x\0"s);
}

TEST(EmulatedRegistryTest, ExportOfOneKeyUsesStoredCaseAndReportsUnknownKeys) {
  EmulatedRegistry reg;
  ASSERT_EQ(reg.CreateKey(kLm, "SOFTWARE\\Vendor\\Sub"), 0u);
  ASSERT_EQ(reg.CreateKey(kLm, "SOFTWARE\\Other"), 0u);
  // A lower-case hive name and a trailing backslash are accepted, and the output spells keys in
  // their stored case.
  auto text = reg.Export("hkey_local_machine\\software\\VENDOR\\");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Sub]\r\n\r\n");
  EXPECT_FALSE(reg.Export("HKLM\\SOFTWARE\\Missing"));
  // HKEY_CURRENT_CONFIG is neither a stored hive nor the merged view, so nothing is exported.
  EXPECT_FALSE(reg.Export("HKEY_CURRENT_CONFIG\\System"));
  EXPECT_TRUE(reg.Export("HKU"));
  // Every stored hive is written even when empty, in the order machine, current user, users, each
  // followed by its subkeys sorted.
  EXPECT_EQ(reg.ExportAll(),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE]\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Sub]\r\n\r\n"
            "[HKEY_CURRENT_USER]\r\n\r\n[HKEY_USERS]\r\n\r\n");
}

TEST(EmulatedRegistryTest, DepthIsBoundedAndDeepTreesRoundTrip) {
  EmulatedRegistry reg;
  // One component plus 511 more gives exactly kMaxKeyDepth components, the deepest key accepted.
  std::string path = "k";
  for (std::size_t i = 1; i < kMaxKeyDepth; ++i) path += "\\k";
  ASSERT_EQ(reg.CreateKey(kLm, path), 0u);
  EXPECT_EQ(reg.CreateKey(kLm, path + "\\one-too-many"), os::kErrorInvalidParameter);
  // The merged view adds SOFTWARE\Classes, which is two levels, so the same path is 514 deep in
  // the machine hive and is refused.
  EXPECT_EQ(reg.CreateKey(kCr, path), os::kErrorInvalidParameter);  // 2 deeper under HKLM
  EmulatedRegistry copy;
  std::string error;
  // Exporting and re-importing the 512-deep tree checks that neither direction trips over the
  // depth.
  ASSERT_TRUE(copy.Import(reg.ExportAll(), error)) << error;
  EXPECT_TRUE(copy.KeyExists(kLm, path));
  // Removing the whole deep tree in one call must also succeed.
  EXPECT_EQ(reg.DeleteKeyTree(kLm, "k"), 0u);
}

}  // namespace
}  // namespace vornex::emulated
