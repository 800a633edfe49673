/*
 * Checks the pure string rules of the folder-path table without a machine. XpFolders fills a
 * clsFolderPaths through its setters, and the case tables then pin the class translations in both
 * directions. The module token table is reached through TranslateFromVariablePathWith with an
 * injected folder function, so each answer shows which row matched. NewGuidString is checked for
 * layout, version and variant digits, and uniqueness over 200 calls.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/folder_paths.h"

namespace vornex {
namespace {

// The folders of an XP machine, as LoadFolderPaths stores them.
clsFolderPaths XpFolders() {
  // The setters store text unchanged, so the test writes each folder itself in the form
  // LoadFolderPaths would leave: lower case with one trailing backslash.
  const std::string profile = "c:\\documents and settings\\user\\";
  const std::string all = "c:\\documents and settings\\all users\\";
  clsFolderPaths f;
  f.PathSystem("c:\\windows\\system32\\");
  f.PathWindows("c:\\windows\\");
  f.PathProgramFiles("c:\\program files\\");
  f.PathUserApplicationData(profile + "application data\\");
  // The user startup and alternate startup folders share one path, as do the two all-users startup
  // folders below. That is why the reverse translation expects the alternate variable names.
  f.PathStartUpFilesUser(profile + "start menu\\programs\\startup\\");
  f.PathAltStartup(profile + "start menu\\programs\\startup\\");
  f.PathStartUpFilesAllUsers(all + "start menu\\programs\\startup\\");
  f.PathCommonAltStartup(all + "start menu\\programs\\startup\\");
  f.PathCookies(profile + "cookies\\");
  f.PathDesktop(profile + "desktop\\");
  f.PathFavorites(profile + "favorites\\");
  f.PathStartMenu(profile + "start menu\\");
  f.PathProfile(profile);
  f.PathCommonStartMenu(all + "start menu\\");
  f.PathCommonPrograms(all + "start menu\\programs\\");
  f.PathCommonDesktop(all + "desktop\\");
  // Programs, DownloadedProgramFiles, CommonFavorites, LocalAppData and LocalSettings are never
  // set and stay "".
  return f;
}

// Tokens match without regard to case, and the whole result comes out lower case. For example
// "%SYSTEM%\\drivers\\x.sys" becomes PathSystem followed by "drivers\\x.sys".
TEST(FolderPathsTableTest, ClassTranslationFromVariables) {
  clsFolderPaths f = XpFolders();
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%SYSTEM%\\drivers\\x.sys", "c:\\windows\\system32\\drivers\\x.sys"},
      {"%windows%\\notepad.exe", "c:\\windows\\notepad.exe"},
      {"%ALTSTARTUP%\\a.lnk",
       "c:\\documents and settings\\user\\start menu\\programs\\startup\\a.lnk"},
      {"%common_altstartup%\\b.lnk",
       "c:\\documents and settings\\all users\\start menu\\programs\\startup\\b.lnk"},
      {"%common_startup%\\b.lnk",
       "c:\\documents and settings\\all users\\start menu\\programs\\startup\\b.lnk"},
      {"%common_desktopdirectory%\\d.url", "c:\\documents and settings\\all users\\desktop\\d.url"},
      {"%common_programs%\\p", "c:\\documents and settings\\all users\\start menu\\programs\\p"},
      {"%common_startmenu%\\m", "c:\\documents and settings\\all users\\start menu\\m"},
      {"%cookies%\\user@evil[1].txt",
       "c:\\documents and settings\\user\\cookies\\user@evil[1].txt"},
      {"%desktopdirectory%\\x", "c:\\documents and settings\\user\\desktop\\x"},
      {"%profile%\\x", "c:\\documents and settings\\user\\x"},
      {"%program_files%\\evil\\", "c:\\program files\\evil\\"},
      {"%startmenu%\\x", "c:\\documents and settings\\user\\start menu\\x"},
      {"%startup%\\x", "c:\\documents and settings\\user\\start menu\\programs\\startup\\x"},
      {"%favorites%\\x.url", "c:\\documents and settings\\user\\favorites\\x.url"},
      {"%appdata%\\evil", "c:\\documents and settings\\user\\application data\\evil"},
      // Only the first token in table order is replaced.
      {"%system%\\%appdata%\\x", "%system%\\c:\\documents and settings\\user\\application data\\x"},
      // A token without its backslash stays; nothing later in the order is tried.
      {"C:\\X\\%SYSTEM%", "c:\\x\\%system%"},
      {"%system%x\\%windows%\\y", "%system%x\\%windows%\\y"},
      // Doubles collapse only when a "%" is present.
      {"%system%\\\\x.dll", "c:\\windows\\system32\\x.dll"},
      {"C:\\\\Dir\\\\File.TXT", "C:\\\\Dir\\\\File.TXT"},
      {"%unknown%\\X\\\\y", "%unknown%\\x\\y"},
  };
  // Streaming the input makes a failing row name itself.
  for (const auto& c : cases) EXPECT_EQ(f.TranslateFromVariablePath(c.in), c.out) << c.in;
}

// Each real folder prefix becomes its variable, and the rest of the path is lower-cased. A path
// under no folder, such as "D:\\Other\\File", is only lower-cased.
TEST(FolderPathsTableTest, ClassTranslationToVariables) {
  clsFolderPaths f = XpFolders();
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // The Windows folder wins over the system folder below it.
      {"C:\\WINDOWS\\system32\\x.dll", "%windows%\\system32\\x.dll"},
      {"c:\\windows\\x.exe", "%windows%\\x.exe"},
      // The startup folder comes out as the alternate startup variable, replaced first.
      {"c:\\documents and settings\\user\\start menu\\programs\\startup\\a.lnk",
       "%altstartup%\\a.lnk"},
      {"c:\\documents and settings\\all users\\start menu\\programs\\startup\\b.lnk",
       "%common_altstartup%\\b.lnk"},
      {"c:\\documents and settings\\all users\\desktop\\d", "%common_desktopdirectory%\\d"},
      {"c:\\documents and settings\\all users\\start menu\\programs\\p", "%common_programs%\\p"},
      {"c:\\documents and settings\\all users\\start menu\\m", "%common_startmenu%\\m"},
      {"c:\\documents and settings\\user\\cookies\\c.txt", "%cookies%\\c.txt"},
      {"c:\\documents and settings\\user\\desktop\\x", "%desktopdirectory%\\x"},
      {"c:\\program files\\evil\\e.exe", "%program_files%\\evil\\e.exe"},
      {"c:\\documents and settings\\user\\start menu\\x", "%startmenu%\\x"},
      {"c:\\documents and settings\\user\\application data\\x", "%appdata%\\x"},
      {"c:\\documents and settings\\user\\favorites\\x", "%favorites%\\x"},
      {"c:\\documents and settings\\user\\x.ini", "%profile%\\x.ini"},
      {"D:\\Other\\File", "d:\\other\\file"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.TranslateToVariablePath(c.in), c.out) << c.in;

  // A default table has every folder "". The empty folders must match nothing, so "C:\\X" is only
  // lower-cased to "c:\\x".
  clsFolderPaths empty;
  EXPECT_EQ(empty.TranslateToVariablePath("C:\\X"), "c:\\x");
}

// Pins the module token table by ordinal. Each ModuleFolder value maps to its own row, and both
// "%COMMMON_ALTSTARTUP%" and "%common_altstartup%" reach row 1.
TEST(FolderPathsTableTest, ModuleTranslationTable) {
  using modFolderPaths::ModuleFolder;
  // Each folder is named after its table row, so the test sees which row answered.
  auto folderOf = [](ModuleFolder folder) {
    // The row number is the enum ordinal. System is the 13th member, so it gives "C:\\Row12\\",
    // and the output lower-cases that to "c:\\row12\\".
    return "C:\\Row" + std::to_string(static_cast<int>(folder)) + "\\";
  };
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%SYSTEM%\\drivers\\x.sys", "c:\\row12\\drivers\\x.sys"},
      {"%system%\\Drivers\\X.SYS", "c:\\row12\\drivers\\x.sys"},
      {"%ALTSTARTUP%\\x", "c:\\row0\\x"},
      {"%COMMMON_ALTSTARTUP%\\x", "c:\\row1\\x"},
      // The class writes this spelling into stored paths; the module reads it back.
      {"%common_altstartup%\\x", "c:\\row1\\x"},
      {"%COMMON_DESKTOPDIRECTORY%\\x", "c:\\row2\\x"},
      {"%COMMON_PROGRAMS%\\x", "c:\\row3\\x"},
      {"%COMMON_STARTMENU%\\x", "c:\\row4\\x"},
      {"%COMMON_STARTUP%\\x", "c:\\row5\\x"},
      {"%COOKIES%\\x", "c:\\row6\\x"},
      {"%DESKTOPDIRECTORY%\\x", "c:\\row7\\x"},
      {"%PROFILE%\\x", "c:\\row8\\x"},
      {"%PROGRAM_FILES%\\x", "c:\\row9\\x"},
      {"%STARTMENU%\\x", "c:\\row10\\x"},
      {"%STARTUP%\\x", "c:\\row11\\x"},
      {"%WINDOWS%\\x", "c:\\row13\\x"},
      {"%APPDATA%\\x", "c:\\row14\\x"},
      {"%FAVORITES%\\x", "c:\\row15\\x"},
      // The module tests %SYSTEM% before %APPDATA% (the class does the reverse).
      {"%appdata%\\%system%\\x", "%appdata%\\c:\\row12\\x"},
      {"X:\\%SYSTEM%", "x:\\%system%"},
      {"C:\\\\No\\\\Variable", "C:\\\\No\\\\Variable"},
  };
  // Each input goes through the same lambda, so only the token table decides the row.
  for (const auto& c : cases) {
    EXPECT_EQ(modFolderPaths::TranslateFromVariablePathWith(c.in, folderOf), c.out) << c.in;
  }

  // The same input as the module case shows the opposite order. The class replaces %appdata% and
  // leaves %system% untouched.
  clsFolderPaths f = XpFolders();
  EXPECT_EQ(f.TranslateFromVariablePath("%appdata%\\%system%\\x"),
            "c:\\documents and settings\\user\\application data\\%system%\\x");
}

// The GUID loop runs 200 times and checks every character position of each identifier.
TEST(FolderPathsTableTest, NewGuidStringShape) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = modFolderPaths::NewGuidString();
    // The registry form without braces has 36 characters; dropping the last 6 digits leaves 30.
    ASSERT_EQ(id.size(), 30u) << id;
    for (std::size_t pos = 0; pos < id.size(); ++pos) {
      // Hyphens sit at offsets 8, 13, 18 and 23 of the 8-4-4-4 groups. Every other character must
      // be an upper-case hex digit.
      if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
        EXPECT_EQ(id[pos], '-') << id;
      } else {
        EXPECT_TRUE((id[pos] >= '0' && id[pos] <= '9') || (id[pos] >= 'A' && id[pos] <= 'F')) << id;
      }
    }
    // Offset 14 is the first digit of the third group.
    EXPECT_EQ(id[14], '4') << id;  // a random (version 4) GUID
    // Offset 19 is the first digit of the fourth group, which must be 8, 9, A or B.
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  // All 200 identifiers must differ.
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace vornex
