/*
 * Checks the helpers against fixed inputs: the string splitters, command-line path extraction over
 * a table of rows, and the duration text for date pairs that share one start.
 */
#include <gtest/gtest.h>

#include "base/date.h"
#include "platform/helper.h"

namespace vornex {
namespace {

using namespace modHelper;

TEST(HelperTest, ColonFolderBraceAndNulSplits) {
  EXPECT_EQ(GetTextBeforeColon("Run:c:\\x.exe"), "Run");
  EXPECT_EQ(GetTextAfterColon("Run:c:\\x.exe"), "c:\\x.exe");
  EXPECT_EQ(GetTextBeforeColon("no colon"), "no colon");
  EXPECT_EQ(GetTextAfterColon("no colon"), "");
  EXPECT_EQ(GetTextAfterColon("name:"), "");

  EXPECT_EQ(GetFolderFromPath("c:\\windows\\x.dll"), "c:\\windows\\");
  EXPECT_EQ(GetFileNameFromPath("c:\\windows\\x.dll"), "x.dll");
  EXPECT_EQ(GetFolderFromPath("x.dll"), "");
  EXPECT_EQ(GetFileNameFromPath("x.dll"), "x.dll");
  EXPECT_EQ(GetFileNameFromPath("c:\\windows\\"), "");

  EXPECT_EQ(GetFirstBracedGroup("CLSID\\{AB-CD}\\InprocServer32"), "{AB-CD}");
  EXPECT_EQ(GetFirstBracedGroup("{open only"), "");
  // The first "}" comes before the first "{", so no group is returned even though a later "{"
  // exists.
  EXPECT_EQ(GetFirstBracedGroup("close} before {open"), "");

  // The explicit length keeps the embedded NUL and "def" in the input; a plain literal would stop
  // at the NUL.
  EXPECT_EQ(TrimNull(std::string("abc\0def", 7)), "abc");
  EXPECT_EQ(TrimNull("abc"), "abc");
}

TEST(HelperTest, FilePathFromCommandLine) {
  struct Case {
    const char* command;
    const char* path;
  } cases[] = {
      {"rundll32.exe c:\\windows\\x.dll,Entry", "c:\\windows\\x.dll"},
      {"RUNDLL32 C:\\WINDOWS\\X.DLL,Entry 1", "c:\\windows\\x.dll"},
      {"\"C:\\Program Files\\Evil\\evil.exe\" -run /q", "c:\\program files\\evil\\evil.exe"},
      {"  c:\\windows\\system32\\svc.exe -k netsvcs  ", "c:\\windows\\system32\\svc.exe"},
      {"'c:\\a.bat'", "c:\\a.bat"},
      {"c:\\x.js", "c:\\x.js"},
      {"abcd", ""},  // too short
      {"no extension here", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    // Each failure message carries the command so the failing row can be told apart.
    EXPECT_EQ(GetFilePathFromPathWithCommand(c.command), c.path) << c.command;
  }
}

TEST(HelperTest, TotalTimeDisplay) {
  Date start = Date::FromParts(2024, 1, 1);
  struct Case {
    int days, hours, minutes, seconds;
    const char* text;
  } cases[] = {
      {1, 1, 1, 1, "1 days 1 hrs 1 mins 1 secs "},
      {0, 1, 0, 0, "60 mins "},  // exactly an hour is not more than one
      {0, 0, 1, 0, "60 secs "},  // exactly a minute likewise
      {1, 0, 0, 0, "24 hrs "},   // and exactly a day
      {0, 0, 0, 0, ""},
      {0, 0, 2, 5, "2 mins 5 secs "},
      {3, 0, 0, 0, "3 days "},
  };
  for (const auto& c : cases) {
    // Only the day of the month grows (at most to 4), so every end date stays in January and the
    // span is days*86400 + hours*3600 + minutes*60 + seconds.
    Date end = Date::FromParts(2024, 1, 1 + c.days, c.hours, c.minutes, c.seconds);
    EXPECT_EQ(GetTotalTimeDispaly(start, end), c.text) << c.text;
  }
  // An end before the start gives a negative span, which prints nothing.
  EXPECT_EQ(GetTotalTimeDispaly(Date::FromParts(2024, 1, 2), start), "");
}

}  // namespace
}  // namespace vornex
