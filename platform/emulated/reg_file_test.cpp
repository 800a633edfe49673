/*
 * Tests the .reg import and export of EmulatedRegistry, checking results only through the public
 * query and enumeration calls. Text is imported in several encodings, line endings and lenient
 * forms, and exported text is re-imported to show the round trip rebuilds the same tree. The
 * helpers dump every key of the three stored hives depth-first, so two registries can be compared
 * entry by entry, and they build UTF-16LE and CRLF variants of sample text. The failure cases
 * check that a rejected import names its line, gives a reason, and leaves both the registry and
 * its dirty flag untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/emulated/reg_file.h"
#include "platform/emulated/registry.h"

namespace vornex::emulated {
namespace {

using namespace std::string_literals;

// Every key (full path) with its values, in enumeration order, read through the interface.
struct KeyDump {
  // Display path that starts with the short hive name, e.g. HKLM\SOFTWARE\Vendor; it is used only
  // for comparison and failure messages.
  std::string path;
  std::vector<os::RegValue> values;
};

// Pre-order walk: a key's values are recorded before its subkeys, and subkeys follow EnumKeys
// order, so two identical trees give identical vectors. key is the hive-relative path sent to the
// registry, while full carries the display prefix.
void DumpKey(EmulatedRegistry& reg, uint32_t hive, const std::string& key, const std::string& full,
             std::vector<KeyDump>& out) {
  KeyDump dump{full, {}};
  // ASSERT_* in a void helper returns from this call only, so a failing key skips its own subtree
  // while the caller keeps walking; the fatal failure is still recorded for the test.
  ASSERT_EQ(reg.EnumValues(hive, key, dump.values), 0u) << full;
  out.push_back(std::move(dump));
  std::vector<std::string> names;
  ASSERT_EQ(reg.EnumKeys(hive, key, names), 0u) << full;
  for (const auto& name : names) {
    // At the hive root key is empty, so the child path is just the name, with no leading
    // backslash.
    DumpKey(reg, hive, key.empty() ? name : key + "\\" + name, full + "\\" + name, out);
  }
}

// HKCR is left out because the registry builds it as a merged view over HKLM and HKCU, whose
// content is already dumped.
std::vector<KeyDump> Dump(EmulatedRegistry& reg) {
  std::vector<KeyDump> out;
  DumpKey(reg, os::kHkeyLocalMachine, "", "HKLM", out);
  DumpKey(reg, os::kHkeyCurrentUser, "", "HKCU", out);
  DumpKey(reg, os::kHkeyUsers, "", "HKU", out);
  return out;
}

// Dumps are compared position by position, so key order and value order must match as well as
// content. Sizes are asserted first so that right[i] and right[i].values[k] stay in range.
void ExpectSameRegistry(EmulatedRegistry& a, EmulatedRegistry& b) {
  auto left = Dump(a);
  auto right = Dump(b);
  ASSERT_EQ(left.size(), right.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    ASSERT_EQ(left[i].path, right[i].path);
    ASSERT_EQ(left[i].values.size(), right[i].values.size()) << left[i].path;
    for (std::size_t k = 0; k < left[i].values.size(); ++k) {
      const auto& x = left[i].values[k];
      const auto& y = right[i].values[k];
      EXPECT_EQ(x.name, y.name) << left[i].path;
      EXPECT_EQ(x.type, y.type) << left[i].path << " " << x.name;
      EXPECT_EQ(x.data, y.data) << left[i].path << " " << x.name;
    }
  }
}

// Uses a non-fatal EXPECT, so a missing value is reported and a default RegValue comes back,
// letting the caller's own comparison fail with its message.
os::RegValue Query(EmulatedRegistry& reg, uint32_t hive, std::string_view key,
                   std::string_view name) {
  os::RegValue value;
  EXPECT_EQ(reg.QueryValue(hive, key, name, value), 0u) << key << " " << name;
  return value;
}

// Writes each UTF-16 code unit low byte first, e.g. 0x00E9 gives the bytes E9 00. Surrogate units
// pass through unchecked, which lets tests build invalid input.
std::string Utf16Le(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// Inserts a CR before every LF, so text that already used CRLF would gain a second CR; every
// caller passes bare-LF text.
std::string WithCrLf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A file in the form regedit exports, with every value form and both deletion forms.
constexpr std::string_view kSample = R"(Windows Registry Editor Version 5.00

; a comment line
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
@="Default text"
"Path"="C:\\Program Files\\Vendor \"Pro\""
"Count"=dword:0000002A
"Blob"=hex:00,01,02,ff,\
  10,20
"Expand"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,00,\
    25,00,00,00
"Multi"=hex(7):61,00,00,00,62,00,e9,00,00,00,00,00
"Quad"=hex(b):01,00,00,00,00,00,00,80
"None"=hex(0):de,ad
"BigEndian"=hex(5):00,00,00,01
"Gone"="soon deleted"
"Gone"=-

[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Empty]

[HKCU\Software\Vendor\Sub]
"Name" = "value"

[HKEY_LOCAL_MACHINE\SOFTWARE\Old\Child]
"a"="b"

[-HKEY_LOCAL_MACHINE\SOFTWARE\Old]
"ignored"="under a deleted key"
)";

// Expects the values of SOFTWARE\Vendor in creation order. REG_SZ text is stored as UTF-8 with one
// trailing NUL, and dword text is stored little-endian, e.g. 0000002A gives 2A 00 00 00. Each
// hex(n) value keeps n as its type.
void ExpectSampleImported(EmulatedRegistry& reg) {
  constexpr uint32_t kLm = os::kHkeyLocalMachine;
  const std::string_view key = "SOFTWARE\\Vendor";
  struct Case {
    const char* name;
    uint32_t type;
    std::string data;
  } cases[] = {
      {"", os::kRegSz, "Default text\0"s},
      {"Path", os::kRegSz, "C:\\Program Files\\Vendor \"Pro\"\0"s},
      {"Count", os::kRegDword, "\x2a\0\0\0"s},
      {"Blob", os::kRegBinary, "\x00\x01\x02\xff\x10\x20"s},
      {"Expand", os::kRegExpandSz, "%SystemRoot%\0"s},
      {"Multi", os::kRegMultiSz, "a\0b\xc3\xa9\0\0"s},
      {"Quad", os::kRegQword, "\x01\0\0\0\0\0\0\x80"s},
      {"None", os::kRegNone, "\xde\xad"s},
      {"BigEndian", os::kRegDwordBigEndian, "\0\0\0\x01"s},
  };
  std::vector<os::RegValue> values;
  ASSERT_EQ(reg.EnumValues(kLm, key, values), 0u);
  // The count check keeps cases[i] in range and also proves that Gone, set and then removed with
  // =-, did not survive.
  ASSERT_EQ(values.size(), std::size(cases));
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].name, cases[i].name);
    EXPECT_EQ(values[i].type, cases[i].type) << cases[i].name;
    EXPECT_EQ(values[i].data, cases[i].data) << cases[i].name;
  }
  // A section header with no values still creates its key.
  EXPECT_TRUE(reg.KeyExists(kLm, "SOFTWARE\\Vendor\\Empty"));
  // The short HKCU hive name and spaces around '=' are accepted.
  EXPECT_EQ(Query(reg, os::kHkeyCurrentUser, "Software\\Vendor\\Sub", "Name").data, "value\0"s);
  // The [-...Old] section removes the whole tree, including Child created earlier, and the value
  // listed under that deleting header does not bring the key back.
  EXPECT_FALSE(reg.KeyExists(kLm, "SOFTWARE\\Old"));
  // Deleting Old must leave its parent in place.
  EXPECT_TRUE(reg.KeyExists(kLm, "SOFTWARE"));
}

TEST(RegFileTest, ImportsEveryValueFormWithLfAndCrLf) {
  // The same text with LF endings and with CRLF endings must import identically.
  for (const std::string& text : {std::string(kSample), WithCrLf(kSample)}) {
    EmulatedRegistry reg;
    std::string error;
    ASSERT_TRUE(reg.Import(text, error)) << error;
    EXPECT_TRUE(reg.Dirty());
    ExpectSampleImported(reg);
  }
}

// After re-import, exporting the second registry must reproduce the first export byte for byte, so
// export output depends only on the tree.
TEST(RegFileTest, ExportReimportsToTheSameRegistry) {
  EmulatedRegistry first;
  std::string error;
  ASSERT_TRUE(first.Import(kSample, error)) << error;
  std::string text = first.ExportAll();
  EmulatedRegistry second;
  ASSERT_TRUE(second.Import(text, error)) << error << "\n" << text;
  ExpectSampleImported(second);
  ExpectSameRegistry(first, second);
  EXPECT_EQ(second.ExportAll(), text);
}

// A UTF-16LE file with BOM FF FE and a UTF-8 file with BOM EF BB BF that hold the same text must
// give the same registry. In both cases names, including non-ASCII key names, and data end up
// stored as UTF-8.
TEST(RegFileTest, AcceptsUtf16LeWithBomAndUtf8WithBom) {
  std::u16string_view text =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Caf\u00e9]\r\n"
      u"\"Name\"=\"\u00e9t\u00e9 \u6f22\"\r\n";
  EmulatedRegistry wide;
  std::string error;
  ASSERT_TRUE(wide.Import("\xFF\xFE" + Utf16Le(text), error)) << error;
  EXPECT_EQ(Query(wide, os::kHkeyLocalMachine, "SOFTWARE\\Caf\xC3\xA9", "Name").data,
            "\xC3\xA9t\xC3\xA9 \xE6\xBC\xA2\0"s);

  EmulatedRegistry narrow;
  ASSERT_TRUE(
      narrow.Import("\xEF\xBB\xBF" + WithCrLf("Windows Registry Editor Version 5.00\n\n"
                                              "[HKLM\\SOFTWARE\\Caf\xC3\xA9]\n"
                                              "\"Name\"=\"\xC3\xA9t\xC3\xA9 \xE6\xBC\xA2\"\n"),
                    error))
      << error;
  ExpectSameRegistry(wide, narrow);
}

// In a REGEDIT4 file, hex(2) bytes are kept as they are rather than read as UTF-16LE, so 41,42,00
// stores exactly three bytes.
TEST(RegFileTest, Regedit4KeepsStringHexDataAsAnsiBytes) {
  EmulatedRegistry reg;
  std::string error;
  ASSERT_TRUE(
      reg.Import("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"E\"=hex(2):41,42,00\r\n", error))
      << error;
  EXPECT_EQ(Query(reg, os::kHkeyLocalMachine, "X", "E").data, "AB\0"s);
}

// Data that a quoted string or plain UTF-16LE text could not carry must still come back exact.
TEST(RegFileTest, RoundTripIsExactForAwkwardData) {
  // Each case is stored under a unique value name and must come back with the same type and bytes
  // after export and import. Cases include an undefined type code, a dword of the wrong size and
  // non-UTF-8 strings.
  struct Case {
    uint32_t type;
    std::string data;
  } cases[] = {
      {os::kRegSz, "no terminating nul"},
      {os::kRegSz, "inner\0nul\0"s},
      {os::kRegSz, ""},
      {os::kRegSz, "\0"s},
      {os::kRegSz, "two nuls\0\0"s},
      {os::kRegSz, "line\r\nbreak\0"s},
      {os::kRegSz, "latin1 \xE9t\xE9\0"s},                    // not UTF-8
      {os::kRegSz, "\xFF\xFE"s},                              // not UTF-8, reads as UTF-16
      {os::kRegSz, "\xED\xA0\x80\0"s},                        // an encoded surrogate
      {os::kRegSz, "\xC3\xA9 \xF0\x9F\x98\x80 \\ \"q\"\0"s},  // UTF-8 text with escapes
      {os::kRegExpandSz, "%WINDIR%\\x\0"s},
      {os::kRegExpandSz, "odd"},
      {os::kRegExpandSz, "\x80\x81\x82"s},
      {os::kRegMultiSz, "one\0two\0\0"s},
      {os::kRegMultiSz, "\xC3\x28\0\0"s},
      {os::kRegDword, "\x01\x02\x03"s},  // a dword of the wrong size
      {os::kRegDword, "\xff\xff\xff\xff"s},
      {os::kRegLink, "\\Registry\\Machine"},
      {0x12345u, "\x00\x01"s},
      {os::kRegBinary, std::string(1000, '\x5a')},
      {os::kRegBinary, ""},
  };
  EmulatedRegistry first;
  // The key name holds brackets and each value name holds quotes and backslashes, so the writer
  // must keep header and value lines unambiguous for the parser.
  ASSERT_EQ(first.CreateKey(os::kHkeyLocalMachine, "Data\\Key ] with [ brackets"), 0u);
  // A second hive with a dotted, mixed-case key checks that HKU is exported and that name case is
  // kept.
  ASSERT_EQ(first.CreateKey(os::kHkeyUsers, ".DEFAULT\\MixedCase"), 0u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string name = "v" + std::to_string(i) + " \"quoted\" \\back\\";
    ASSERT_EQ(first.SetValue(os::kHkeyLocalMachine, "Data\\Key ] with [ brackets", name,
                             cases[i].type, cases[i].data),
              0u);
  }
  std::string text = first.ExportAll();
  EmulatedRegistry second;
  std::string error;
  ASSERT_TRUE(second.Import(text, error)) << error << "\n" << text;
  ExpectSameRegistry(first, second);
}

// Pins the exact layout: CRLF endings, the version header, a blank line after each key, and @ for
// the default value. A dword is printed as eight lowercase hex digits of its little-endian bytes,
// so AB 00 10 00 becomes 001000ab. A REG_SZ ending in one NUL is written as a quoted string.
TEST(RegFileTest, WriterUsesRegeditLayout) {
  EmulatedRegistry reg;
  ASSERT_EQ(reg.CreateKey(os::kHkeyLocalMachine, "SOFTWARE\\V"), 0u);
  reg.SetValue(os::kHkeyLocalMachine, "SOFTWARE\\V", "", os::kRegSz, "d\0"s);
  reg.SetValue(os::kHkeyLocalMachine, "SOFTWARE\\V", "n", os::kRegDword, "\xAB\x00\x10\x00"s);
  reg.SetValue(os::kHkeyLocalMachine, "SOFTWARE\\V", "ShellState", os::kRegBinary,
               std::string(46, '\x01'));
  reg.SetValue(os::kHkeyLocalMachine, "SOFTWARE\\V", "e", os::kRegExpandSz, "%A%\0"s);
  // The lookup accepts any case and the short hive name, but the header uses the long hive name
  // and the stored case of each key.
  auto text = reg.Export("hklm\\software\\v");
  ASSERT_TRUE(text);
  std::string row20;
  std::string row25;
  // The first hex row holds 20 bytes after the value prefix, and each later row holds 25 bytes
  // indented by two spaces; a trailing backslash continues each row. That gives 46 = 20 + 25 + 1.
  for (int i = 0; i < 20; ++i) row20 += "01,";
  for (int i = 0; i < 25; ++i) row25 += "01,";
  EXPECT_EQ(*text,
            "Windows Registry Editor Version 5.00\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\V]\r\n"
            "@=\"d\"\r\n"
            "\"n\"=dword:001000ab\r\n"
            "\"ShellState\"=hex:" +
                row20 + "\\\r\n  " + row25 + "\\\r\n  01\r\n" +
                "\"e\"=hex(2):25,00,41,00,25,00,00,00\r\n"
                "\r\n");
}

TEST(RegFileTest, LargeValueRoundTrips) {
  // One MiB of binary data whose byte i is i*7 truncated to a byte, so every byte value appears.
  std::string big(1 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  EmulatedRegistry first;
  ASSERT_EQ(first.CreateKey(os::kHkeyLocalMachine, "Big"), 0u);
  ASSERT_EQ(first.SetValue(os::kHkeyLocalMachine, "Big", "data", os::kRegBinary, big), 0u);
  EmulatedRegistry second;
  std::string error;
  ASSERT_TRUE(second.Import(first.ExportAll(), error)) << error;
  EXPECT_EQ(Query(second, os::kHkeyLocalMachine, "Big", "data").data, big);
}

TEST(RegFileTest, MalformedLinesFailWithTheirLineAndChangeNothing) {
  const std::string kHead =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\New]\r\n\"a\"=\"1\"\r\n";
  std::string deep = "[HKEY_LOCAL_MACHINE";
  // The loop runs to kMaxKeyDepth inclusive, so the header holds kMaxKeyDepth + 1 names, one more
  // than allowed.
  for (std::size_t i = 0; i <= kMaxKeyDepth; ++i) deep += "\\k";
  deep += "]";
  struct Case {
    std::string text;
    // error holds only the expected prefix. A value line outside any section fails on its own
    // line, a hex continuation that ends the file is reported on the line where it began, and
    // UTF-16 bytes that do not form valid text fail on the line that holds them.
    std::string error;
  } cases[] = {
      {"Windows Registry Editor Version 4.00\r\n[HKEY_LOCAL_MACHINE\\New]\r\n", "line 1:"},
      {"", "line 1:"},
      {kHead + "[HKEY_LOCAL_MACHINE\\X\r\n", "line 5:"},
      {kHead + "\"b\"=hex:01,0g\r\n", "line 5:"},
      {kHead + "\"b\"=hex:01,\\\r\n  02,zz\r\n", "line 6:"},
      {kHead + "\"b\"=hex:01,\\\r\n", "line 5:"},
      {kHead + "\"b\"=hex:01 02\r\n", "line 5:"},
      {kHead + "\"b\"=hex:123\r\n", "line 5:"},
      {kHead + "\"b\"=hex(1g):00\r\n", "line 5:"},
      {kHead + "\"b\"=dword:123456789\r\n", "line 5:"},
      {kHead + "\"b\"=dword:\r\n", "line 5:"},
      {kHead + "\"b\"=dword:0000000x\r\n", "line 5:"},
      {kHead + "\"b\" \"c\"\r\n", "line 5:"},
      {kHead + "\"b\r\n", "line 5:"},
      {kHead + "\"b\"=\"open\r\n", "line 5:"},
      {kHead + "\"b\"=\"x\" y\r\n", "line 5:"},
      {kHead + "\"b\"=qword:1\r\n", "line 5:"},
      {kHead + "junk\r\n", "line 5:"},
      {kHead + "[HKEY_NOWHERE\\X]\r\n", "line 5:"},
      {kHead + "[HKEY_LOCAL_MACHINE\\a\\\\b]\r\n", "line 5:"},
      {kHead + "[HKEY_LOCAL_MACHINE\\X] tail\r\n", "line 5:"},
      {kHead + "[-HKEY_LOCAL_MACHINE]\r\n", "line 5:"},
      {kHead + "[HKEY_LOCAL_MACHINE\\a\rb]\r\n", "line 5:"},
      {kHead + "\"a\rb\"=\"x\"\r\n", "line 5:"},
      {kHead + deep + "\r\n", "line 5:"},
      {"Windows Registry Editor Version 5.00\r\n\r\n\"a\"=\"1\"\r\n", "line 3:"},
      {"\xFE\xFF"s + "\0W"s, "line 1:"},
      {"\xFF\xFE" + Utf16Le(u"Windows Registry Editor Version 5.00\r\n\r\n[HKLM\\A]\r\n\"a\"=\"") +
           "\x00\xDC"s + Utf16Le(u"\"\r\n"),
       "line 4:"},
  };
  for (const auto& c : cases) {
    EmulatedRegistry reg;
    ASSERT_EQ(reg.CreateKey(os::kHkeyLocalMachine, "Kept"), 0u);
    // The Kept key gives a non-empty baseline, and ClearDirty makes it clean, so any change during
    // a failed import would show in the dirty flag or the export.
    reg.ClearDirty();
    std::string before = reg.ExportAll();
    std::string error;
    EXPECT_FALSE(reg.Import(c.text, error)) << c.text;
    EXPECT_TRUE(error.starts_with(c.error)) << c.text << "\ngave: " << error;
    // Requires a reason after the "line N:" prefix.
    EXPECT_GT(error.size(), c.error.size()) << "no reason given";
    EXPECT_FALSE(reg.Dirty()) << c.text;
    EXPECT_EQ(reg.ExportAll(), before) << c.text;
  }
}

// Accepts a lowercase hive name, whitespace around a header, a trailing backslash in the key path,
// an unescaped backslash in a string, and one-digit hex bytes. "" names the same default value as
// @, so the later @=dword:7 replaces the string in place with a dword.
TEST(RegFileTest, LenientFormsRegeditAccepts) {
  EmulatedRegistry reg;
  std::string error;
  ASSERT_TRUE(
      reg.Import("Windows Registry Editor Version 5.00\n"
                 "  [hkey_local_machine\\Soft\\]  \n"
                 "\t\"path\"=\"C:\\Windows\"\n"  // an unescaped backslash stays
                 "\"b\"=hex:1,A,\n"              // one-digit bytes, trailing comma
                 "\"c\"=hex:\\\n"
                 "   ff\n"
                 "\"\"=\"unnamed is the default\"\n"
                 "@=dword:7\n",
                 error))
      << error;
  EXPECT_EQ(Query(reg, os::kHkeyLocalMachine, "Soft", "path").data, "C:\\Windows\0"s);
  EXPECT_EQ(Query(reg, os::kHkeyLocalMachine, "Soft", "b").data, "\x01\x0a"s);
  EXPECT_EQ(Query(reg, os::kHkeyLocalMachine, "Soft", "c").data, "\xff"s);
  os::RegValue def = Query(reg, os::kHkeyLocalMachine, "Soft", "");
  EXPECT_EQ(def.type, os::kRegDword);
  EXPECT_EQ(def.data, "\x07\0\0\0"s);
}

// ParseRegFile alone reports each section's hive, its hive-relative path and the number of its
// header line, counted from 1. An HKCR section keeps kHkeyClassesRoot even though that hive is not
// stored.
TEST(RegFileTest, ParserReportsSectionsInFileOrder) {
  std::vector<RegFileSection> sections;
  std::string error;
  ASSERT_TRUE(ParseRegFile(WithCrLf("Windows Registry Editor Version 5.00\n\n"
                                    "[HKEY_USERS\\S-1-5-18\\X]\n\"v\"=-\n\n"
                                    "[-HKEY_CLASSES_ROOT\\.evil]\n"),
                           sections, error))
      << error;
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].hive, os::kHkeyUsers);
  EXPECT_EQ(sections[0].path, "S-1-5-18\\X");
  EXPECT_EQ(sections[0].line, 3u);
  ASSERT_EQ(sections[0].values.size(), 1u);
  // A "=-" value line becomes an entry marked remove rather than being dropped.
  EXPECT_TRUE(sections[0].values[0].remove);
  EXPECT_EQ(sections[1].hive, os::kHkeyClassesRoot);
  EXPECT_TRUE(sections[1].remove);
  EXPECT_EQ(sections[1].path, ".evil");
}

}  // namespace
}  // namespace vornex::emulated
