/*
 * Unit tests for the base layer. They cover date text round trips and OLE values, VB-style string
 * functions with byte-preserving case folding, Variant conversions and their error numbers,
 * 1-based and keyed collections, and the error trap. Each test builds values directly and checks
 * them against fixed text or numbers. The trap test installs a thread-local sink and hook and
 * restores the previous ones at its end.
 */
#include <gtest/gtest.h>

#include <limits>

#include "base/collection.h"
#include "base/date.h"
#include "base/error.h"
#include "base/text.h"
#include "base/variant.h"

namespace vornex {
namespace {

TEST(DateTest, GeneralDateTextForms) {
  struct Case {
    Date date;
    const char* text;
  } cases[] = {
      {Date::FromParts(2026, 12, 12, 13, 32, 55), "12/12/2026 1:32:55 PM"},
      {Date::FromParts(2026, 1, 2), "1/2/2026"},
      {Date::FromParts(2000, 2, 29, 0, 0, 1), "2/29/2000 12:00:01 AM"},
      {Date::FromParts(1999, 7, 4, 12, 0, 0), "7/4/1999 12:00:00 PM"},
      {Date(0.5), "12:00:00 PM"},
      {Date(0.0), "12:00:00 AM"},
      {Date::FromParts(1899, 12, 29, 6, 0, 0), "12/29/1899 6:00:00 AM"},
  };
  // Each case checks that the date writes its text, that the text parses back, and that the parsed
  // date writes the same text and holds the same value to within 1e-9 days.
  for (const auto& c : cases) {
    EXPECT_EQ(c.date.ToString(), c.text);
    auto parsed = Date::Parse(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->ToString(), c.text);
    EXPECT_NEAR(parsed->Value(), c.date.Value(), 1e-9) << c.text;
  }
}

TEST(DateTest, OleValuesAndBadText) {
  // The epoch day is 0 and each later day adds one, so 12/31/1899 is 1 and 1/1/1900 is 2.
  EXPECT_EQ(Date::FromParts(1899, 12, 30).Value(), 0.0);
  EXPECT_EQ(Date::FromParts(1900, 1, 1).Value(), 2.0);
  // Before the epoch the time is subtracted: day -1 plus six hours (0.25) gives -1 - 0.25 = -1.25,
  // not -0.75.
  EXPECT_DOUBLE_EQ(Date::FromParts(1899, 12, 29, 6).Value(), -1.25);
  // Each bad text fails a different check: empty after trimming, month 13, February 30 of a common
  // year, hour 13 with PM, no digits, and 60 seconds.
  for (const char* bad : {"", "13/1/2020", "2/30/2021", "1/1/2020 13:00:00 PM", "x",
                          "1/1/2020 "
                          "1:00:60"}) {
    EXPECT_FALSE(Date::Parse(bad)) << bad;
  }
  // One day plus 1:01:01 is 86400 + 3600 + 60 + 1 = 90061 seconds.
  EXPECT_EQ(Date::FromParts(2026, 1, 1).SecondsUntil(Date::FromParts(2026, 1, 2, 1, 1, 1)), 90061);
}

TEST(TextTest, VbSemantics) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  // Trim removes spaces only, so the tabs stay.
  EXPECT_EQ(Trim("\ta\t"), "\ta\t");
  EXPECT_EQ(InStr("abcABC", "C", Compare::Text), 3);
  EXPECT_EQ(InStr("xAbAbC", "abc", Compare::Text), 4);  // past a false start of either case
  // An empty search text matches at the start position, 1.
  EXPECT_EQ(InStr("abc", "", Compare::Text), 1);
  // Without a compare mode the search is binary, so only the final upper-case C matches, at 6.
  EXPECT_EQ(InStr("abcABC", "C"), 6);
  // A start position past the end of the text gives 0, not an error.
  EXPECT_EQ(InStr("abc", "c", Compare::Binary, 4), 0);
  // Positions count from the left even when searching from the end, so the last backslash is at 4.
  EXPECT_EQ(InStrRev("a\\b\\c", "\\"), 4);
  EXPECT_EQ(Replace("%SYSTEM%\\x %system%\\", "%system%\\", "C:\\", Compare::Text), "C:\\x C:\\");
  // Replacement scans left to right without overlap: the first two a's become b and the third
  // stays.
  EXPECT_EQ(Replace("aaa", "aa", "b"), "ba");
  EXPECT_EQ(Mid("hello", 2, 3), "ell");
  // Mid past the end gives an empty string, and Right longer than the text gives the whole text.
  EXPECT_EQ(Mid("hello", 9), "");
  EXPECT_EQ(Right("hello", 9), "hello");
  // Empty fields between delimiters are kept, giving three parts, while an empty input gives none.
  EXPECT_EQ(Split("a,,b", ",").size(), 3u);
  EXPECT_TRUE(Split("", ",").empty());
}

// Case is ignored for every letter, as Windows ignores it; bytes that are not UTF-8 stand for
// themselves.
TEST(TextTest, CaseIsFoldedForEveryLetterAndInvalidBytesPassThrough) {
  struct Same {
    const char* a;
    const char* b;
  } same[] = {
      {"\xC3\x89vil Corp", "\xC3\xA9VIL CORP"},                  // É and é
      {"\xCE\xA3\xCF\x83\xCF\x82", "\xCF\x83\xCE\xA3\xCE\xA3"},  // Σσς, final sigma too
      {"ma\xC3\x9F", "MA\xC3\x9F"},                              // ß keeps its one letter
      {"a\xFF\xC3", "A\xFF\xC3"},                                // invalid bytes match themselves
  };
  for (const auto& c : same) {
    SCOPED_TRACE(c.a);
    // Each pair must agree under all four case-insensitive functions, so the hash stays consistent
    // with equality and ordering.
    EXPECT_TRUE(EqualsNoCase(c.a, c.b));
    EXPECT_EQ(CompareNoCase(c.a, c.b), 0);
    EXPECT_EQ(HashNoCase(c.a), HashNoCase(c.b));
    EXPECT_EQ(LCase(c.a), LCase(c.b));
  }
  // Two different invalid bytes stay unequal, and an accented letter does not match its plain
  // form.
  EXPECT_FALSE(EqualsNoCase("a\xFF", "a\xFE"));
  EXPECT_FALSE(EqualsNoCase("\xC3\x89", "E"));
  EXPECT_NE(CompareNoCase("a\xFF", "a\xFE"), 0);
  EXPECT_EQ(LCase("\xC3\x89VIL \xCE\xA3 \xFF"), "\xC3\xA9vil \xCF\x83 \xFF");
  std::string inPlace = "C:\\\xC3\x89VIL";
  LCaseInPlace(inPlace);
  EXPECT_EQ(inPlace, "c:\\\xC3\xA9vil");
  EXPECT_EQ(UCase("\xC3\xA9vil \xCF\x83\xCF\x82 \xC3"), "\xC3\x89VIL \xCE\xA3\xCE\xA3 \xC3");
  // Windows order: by upper case, so "_" sorts after letters; É after E.
  EXPECT_LT(CompareNoCase("a", "_"), 0);
  EXPECT_LT(CompareNoCase("\xC3\xA9", "\xC3\x89x"), 0);
  EXPECT_LT(CompareNoCase("Ez", "\xC3\xA9"), 0);

  const std::string path = "C:\\Program Files\\\xC3\x89vil Corp\\x.exe";
  // Positions count bytes: "C:\Program Files\" is 17 bytes, so the match begins at 18.
  EXPECT_EQ(InStr(path, "\xC3\xA9VIL CORP\\", Compare::Text), 18);
  EXPECT_EQ(InStrRev(path, "\xC3\xA9", Compare::Text), 18);
  EXPECT_TRUE(StartsWithNoCase(path, "c:\\program files\\\xC3\xA9"));
  EXPECT_TRUE(EndsWithNoCase("\xC3\x89VIL", "\xC3\xA9vil"));
  // Foldings keep byte lengths: the Kelvin sign (three bytes) matches only itself.
  EXPECT_FALSE(EqualsNoCase("\xE2\x84\xAA", "k"));
  EXPECT_EQ(LCase("\xE2\x84\xAA"), "\xE2\x84\xAA");
  EXPECT_FALSE(EndsWithNoCase("abc", "xabc"));
  EXPECT_EQ(Replace(path, "\xC3\xA9vil corp", "X", Compare::Text), "C:\\Program Files\\X\\x.exe");
  // The two leading bytes are not UTF-8 but still count one position each, which puts "ab" at 3.
  EXPECT_EQ(InStr("\xFF\xFE"
                  "ab",
                  "AB", Compare::Text),
            3);
  EXPECT_TRUE(IsValidUtf8("\xC3\xA9"));
  EXPECT_FALSE(IsValidUtf8("\xC3"));
}

TEST(DateTest, OnlyDatesOfTheOleRangeAreValid) {
  struct Case {
    double value;
    bool valid;
  } cases[] = {
      {0.0, true},
      {Date::FromParts(100, 1, 1).Value(), true},
      {Date::FromParts(9999, 12, 31, 23, 59, 59).Value(), true},
      {-657434.5, true},         // noon of 1/1/100
      {2958466.0, false},        // 1/1/10000
      {2958465.9999999, false},  // rounds to 1/1/10000
      {-657434.9999999, false},  // rounds to 12/31/99
      {-657435.0, false},
      {9.27319e+242, false},
      {std::numeric_limits<double>::quiet_NaN(), false},
      {std::numeric_limits<double>::infinity(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(Date(c.value).IsValid(), c.valid) << c.value;
}

TEST(VariantTest, ConversionsFollowVb) {
  EXPECT_EQ(Variant().AsString(), "");
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant(int32_t{-7}).AsString(), "-7");
  EXPECT_EQ(Variant(" 42 ").AsLong(), 42);
  // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, and True converts to -1.
  EXPECT_EQ(Variant(2.5).AsLong(), 2);
  EXPECT_EQ(Variant(3.5).AsLong(), 4);
  EXPECT_EQ(Variant(true).AsLong(), -1);
  EXPECT_EQ(Variant("12/12/2026").AsDate(), Date::FromParts(2026, 12, 12));
  // The try and FAIL pattern lets the test check the error number, which EXPECT_THROW cannot.
  try {
    (void)Variant("abc").AsLong();
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Number(), kErrTypeMismatch);
  }
  try {
    (void)Variant(40000).AsInteger();
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Number(), kErrOverflow);
  }
  // CDate of a number outside the range of dates overflows rather than make a date that
  // cannot be shown.
  for (double outside : {1e300, -1e6, std::numeric_limits<double>::quiet_NaN()}) {
    try {
      (void)Variant(outside).AsDate();
      ADD_FAILURE() << outside;
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Number(), kErrOverflow);
    }
  }
  EXPECT_EQ(Variant(2.5).AsDate(), Date(2.5));
  // Variants holding equal numbers of different kinds compare unequal.
  EXPECT_NE(Variant(int16_t{1}), Variant(int32_t{1}));  // kinds differ
}

TEST(CollectionTest, KeyedCollectionKeepsOrderAndIndex) {
  KeyedCollection<int> c;
  c.Add(1, "a");
  c.Add(2, "b");
  c.Add(3, "c");
  // The duplicate is refused before anything is appended, so "c" is still third.
  EXPECT_THROW(c.Add(4, "b"), EngineError);
  EXPECT_EQ(c.Index("c"), 3);
  c.Remove("a");
  // Removing the first entry shifts every later position down by one.
  EXPECT_EQ(c.Index("c"), 2);
  EXPECT_EQ(c.Key(1), "b");
  EXPECT_FALSE(c.Exists("A"));  // keys are case-exact
  // After the removal only two entries remain, so position 3 is out of range.
  EXPECT_THROW(c.ItemAt(3), EngineError);
  Collection<std::string> list{"x", "y"};
  EXPECT_EQ(list.Item(2), "y");
  // Collection is 1-based, so position 0 throws.
  EXPECT_THROW(list.Item(0), EngineError);
}

TEST(TrapTest, WritesLineWithThrowSiteAndReturnsFalse) {
  std::vector<std::string> lines;
  // The sink joins number, text, module and procedure with "|", so one string comparison checks
  // all four.
  auto old = SetErrorLogSink([&](const std::string& text, int32_t number, std::string_view module,
                                 std::string_view procedure) {
    lines.push_back(std::to_string(number) + "|" + text + "|" + std::string(module) + "|" +
                    std::string(procedure));
  });
  int line = 0;
  bool ok = Trap("Manager", "Inititalize", [&] {
    // EngineError records its source location at the throw on the next line, so the log text
    // begins "ln <that line>:".
    line = __LINE__ + 1;
    throw EngineError(53, "File not found");
  });
  EXPECT_FALSE(ok);
  // A body that returns normally gives true and logs nothing, so exactly one line is expected
  // below.
  EXPECT_TRUE(Trap("Manager", "X", [] {}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "53|ln " + std::to_string(line) + ":File not found|Manager|Inititalize");
  int ends = 0;
  auto oldHook = SetOperationEndHook([&] { ++ends; });
  // The inner Trap runs while the outer one is still open, so the depth returns to zero only once.
  Trap("A", "outer", [] { Trap("B", "inner", [] {}); });
  EXPECT_EQ(ends, 1);  // only the outermost operation ends
  // Restoring the previous hook and sink leaves this thread's state as it was for later tests.
  SetOperationEndHook(oldHook);
  SetErrorLogSink(old);
}

}  // namespace
}  // namespace vornex
