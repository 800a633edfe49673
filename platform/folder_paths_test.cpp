/*
 * Runs the folder functions against a simulated machine supplied by PlatformMachineTest, through
 * UseBaseline, Builder with Use, or a MachineBuilder passed to os::UsePlatform. It checks that
 * LoadFolderPaths stores lower-case folders with a trailing backslash while the module sources
 * keep the system's case. It also covers the registry fallbacks used when a shell folder is
 * missing, both translations, file resolution including short names, drive listing, OS names, and
 * that failures land in errors_ instead of raising.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/folder_paths.h"
#include "platform/machine_fixture.h"

namespace vornex {
namespace {

using testing::PlatformMachineTest;
using namespace modFolderPaths;

// Plain-string shell folder values for the current user; this is the first registry fallback.
constexpr const char* kUserShellFolders =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// The user key whose values may hold environment forms such as "%userprofile%", which are expanded
// before use.
constexpr const char* kUserShellFoldersExpand =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell "
    "Folders";
// The machine-wide fallback, consulted when the user's value names a missing folder.
constexpr const char* kMachineShellFolders =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// Profile and all-users folders in the stored lower-case form.
const std::string kProfile = "c:\\documents and settings\\user\\";
const std::string kAllUsers = "c:\\documents and settings\\all users\\";

using FolderPathsTest = PlatformMachineTest;

// The baseline machine supplies an XP layout in which every folder exists.
TEST_F(FolderPathsTest, LoadsTheFoldersOfAnXpMachine) {
  UseBaseline();
  auto folders = std::make_shared<clsFolderPaths>();
  folders->LoadFolderPaths();
  const clsFolderPaths& f = *folders;
  EXPECT_EQ(f.PathSystem(), "c:\\windows\\system32\\");
  EXPECT_EQ(f.PathWindows(), "c:\\windows\\");
  EXPECT_EQ(f.PathProgramFiles(), "c:\\program files\\");
  EXPECT_EQ(f.PathUserApplicationData(), kProfile + "application data\\");
  EXPECT_EQ(f.PathDownloadedProgramFiles(), "c:\\windows\\downloaded program files\\");
  EXPECT_EQ(f.PathStartUpFilesUser(), kProfile + "start menu\\programs\\startup\\");
  // The user startup and alternate startup folders load as the same path.
  EXPECT_EQ(f.PathStartUpFilesUser(), f.PathAltStartup());
  EXPECT_EQ(f.PathStartUpFilesAllUsers(), kAllUsers + "start menu\\programs\\startup\\");
  EXPECT_EQ(f.PathCommonAltStartup(), kAllUsers + "start menu\\programs\\startup\\");
  EXPECT_EQ(f.PathCookies(), kProfile + "cookies\\");
  EXPECT_EQ(f.PathDesktop(), kProfile + "desktop\\");
  EXPECT_EQ(f.PathPrograms(), kProfile + "start menu\\programs\\");
  EXPECT_EQ(f.PathFavorites(), kProfile + "favorites\\");
  EXPECT_EQ(f.PathStartMenu(), kProfile + "start menu\\");
  EXPECT_EQ(f.PathProfile(), kProfile);
  EXPECT_EQ(f.PathCommonStartMenu(), kAllUsers + "start menu\\");
  EXPECT_EQ(f.PathCommonPrograms(), kAllUsers + "start menu\\programs\\");
  EXPECT_EQ(f.PathCommonFavorites(), kAllUsers + "favorites\\");
  EXPECT_EQ(f.PathLocalAppData(), kProfile + "local settings\\application data\\");
  EXPECT_EQ(f.PathLocalSettings(), kProfile + "local settings\\");
  EXPECT_EQ(f.PathCommonDesktop(), kAllUsers + "desktop\\");

  // The module's sources keep the case the system gives.
  EXPECT_EQ(GetPathWindows(), "C:\\WINDOWS\\");
  // The ini paths are built on the Windows folder in the system's case and returned only when the
  // file exists.
  EXPECT_EQ(GetWinIniPath(), "C:\\WINDOWS\\win.ini");
  EXPECT_EQ(GetSystemIniPath(), "C:\\WINDOWS\\system.ini");
  // An empty errors_ means no lookup logged a failure.
  EXPECT_TRUE(errors_.empty());
}

// The system shell folder is registered but never created on the drive, so it loads as "".
TEST_F(FolderPathsTest, MissingFoldersAreEmpty) {
  auto builder = Builder();
  builder.ShellFolder(kCsidlSystem, "C:\\WINDOWS\\system32");
  Use(builder);
  clsFolderPaths f;
  f.LoadFolderPaths();
  EXPECT_EQ(f.PathSystem(), "");  // the folder does not exist on the drive
  EXPECT_EQ(f.PathCookies(), "");
  EXPECT_EQ(f.PathProfile(), "");
  // A shell folder id with nothing registered gives "".
  EXPECT_EQ(GetLocalPath(0x55), "");
  EXPECT_EQ(GetWinIniPath(), "");
  // The %system% token with its backslash is replaced by the empty folder, so "%system%\\x.dll"
  // becomes "x.dll".
  EXPECT_EQ(f.TranslateFromVariablePath("%system%\\x.dll"), "x.dll");
}

// Each case plants registry values and checks which one wins for the cookies folder.
TEST_F(FolderPathsTest, RegistryFallbacksInOrder) {
  // The shell's cookies folder does not exist, so the registry is asked.
  struct Case {
    const char* name;
    std::function<void(testing::MachineBuilder&)> plant;
    std::string expected;
  } cases[] = {
      {"user shell folders value",
       [](auto& b) { b.String(kUserShellFolders, "Cookies", "C:\\Alt\\UserCookies"); },
       "c:\\alt\\usercookies\\"},
      {"machine value when the user's is missing",
       [](auto& b) {
         // The user value names a missing folder, so the machine key is consulted.
         b.String(kUserShellFolders, "Cookies", "C:\\Missing");
         b.String(kMachineShellFolders, "Cookies", "C:\\Alt\\MachineCookies");
       },
       "c:\\alt\\machinecookies\\"},
      {"expanded profile form",
       [](auto& b) {
         b.String(kUserShellFolders, "Cookies", "C:\\Missing");
         // The expandable value resolves %userprofile% to the profile, giving the Crumbs folder in
         // lower case.
         b.ExpandString(kUserShellFoldersExpand, "Cookies", "%userprofile%\\Crumbs");
       },
       kProfile + "crumbs\\"},
      {"nothing that exists", [](auto& b) { b.String(kUserShellFolders, "Cookies", "C:\\No"); },
       ""},
  };
  for (const auto& c : cases) {
    // Each case builds its own temporary machine, so values planted by one case never reach the
    // next.
    testing::TempDir dir;
    testing::MachineBuilder builder(dir.Path());
    builder.Baseline()
        .ShellFolder(kCsidlCookies, "C:\\Gone\\Cookies")
        .Folder("C:\\Alt\\UserCookies")
        .Folder("C:\\Alt\\MachineCookies")
        .Folder("C:\\Documents and Settings\\user\\Crumbs");
    c.plant(builder);
    auto machine = builder.Open();
    // The shell folder is registered and then removed, so the shell answer names a folder that
    // does not exist and the fallbacks run. The 0u result confirms the removal.
    ASSERT_EQ(machine->Files().RemoveDirectory("C:\\Gone\\Cookies"), 0u);
    os::UsePlatform(machine);
    clsFolderPaths f;
    f.LoadFolderPaths();
    EXPECT_EQ(f.PathCookies(), c.expected) << c.name;
  }
}

// Checks two other fallbacks: a missing profile shell folder falls back to USERPROFILE, and the
// downloaded program files folder comes from the ActiveXCache value, lower-cased with a backslash
// added.
TEST_F(FolderPathsTest, ProfileAndActiveXCacheFallbacks) {
  auto builder = Builder();
  builder.Baseline()
      .ShellFolder(kCsidlProfile, "C:\\Gone")
      .Folder("C:\\Cache")
      .String("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
              "ActiveXCache", "C:\\Cache");
  Use(builder);
  ASSERT_EQ(machine_->Files().RemoveDirectory("C:\\Gone"), 0u);
  clsFolderPaths f;
  f.LoadFolderPaths();
  EXPECT_EQ(f.PathProfile(), kProfile);  // from USERPROFILE
  EXPECT_EQ(f.PathDownloadedProgramFiles(), "c:\\cache\\");
}

// Runs the class translations against loaded folders and the module translations with fresh
// look-ups, on the same baseline machine.
TEST_F(FolderPathsTest, TranslationsOnTheMachine) {
  UseBaseline();
  clsFolderPaths f;
  f.LoadFolderPaths();
  EXPECT_EQ(f.TranslateFromVariablePath("%SYSTEM%\\drivers\\x.sys"),
            "c:\\windows\\system32\\drivers\\x.sys");
  // The module function looks up the folders afresh, yet still lower-cases the whole result.
  EXPECT_EQ(TranslateFromVariablePath("%SYSTEM%\\Drivers\\X.sys"),
            "c:\\windows\\system32\\drivers\\x.sys");
  EXPECT_EQ(f.TranslateToVariablePath("C:\\WINDOWS\\system32\\x.dll"),
            "%windows%\\system32\\x.dll");
  EXPECT_EQ(TranslateFromVariablePath("%common_altstartup%\\a.lnk"),
            kAllUsers + "start menu\\programs\\startup\\a.lnk");
  // Letters beyond ASCII fold as well: a definition written in lower case meets the path the
  // machine reports.
  EXPECT_EQ(f.TranslateToVariablePath("C:\\Program Files\\\xC3\x89vil Corp\\X.exe"),
            "%program_files%\\\xC3\xA9vil corp\\x.exe");
  EXPECT_EQ(f.TranslateFromVariablePath("%PROGRAM_FILES%\\\xC3\x89VIL CORP\\x.exe"),
            "c:\\program files\\\xC3\xA9vil corp\\x.exe");

  // Only the replaced folder keeps the system's case. "\\System32\\X.dll" after "%SystemRoot%"
  // becomes "C:\\WINDOWS\\system32\\x.dll".
  EXPECT_EQ(TranslateEnvironmentVariablesPaths("%SystemRoot%\\System32\\X.dll"),
            "C:\\WINDOWS\\system32\\x.dll");
  EXPECT_EQ(TranslateEnvironmentVariablesPaths("%windir%\\a.exe"), "C:\\WINDOWS\\a.exe");
  EXPECT_EQ(TranslateEnvironmentVariablesPaths("%SystemDirectory%\\b.exe"),
            "C:\\WINDOWS\\system32\\b.exe");
  // Without a known variable, the whole path is lower-cased.
  EXPECT_EQ(TranslateEnvironmentVariablesPaths("C:\\Plain\\Path"), "c:\\plain\\path");
  EXPECT_EQ(TranslateEnvironmentVariablesPaths(""), "");
}

// A bare name is looked for in the Windows folder and then in the system folder. A leading
// backslash and surrounding spaces are dropped.
TEST_F(FolderPathsTest, ResolvesFileNames) {
  auto builder = Builder();
  builder.Baseline().File("C:\\WINDOWS\\system32\\only32.dll", "x");
  Use(builder);
  clsFolderPaths f;
  f.LoadFolderPaths();
  // The class answers from its lower-case folders, the module from the folders as the system
  // gives them.
  struct Case {
    const char* in;
    Variant classForm, moduleForm;
  } cases[] = {
      {"notepad.exe", "c:\\windows\\notepad.exe", "C:\\WINDOWS\\notepad.exe"},
      {"\\notepad.exe", "c:\\windows\\notepad.exe", "C:\\WINDOWS\\notepad.exe"},
      {"  NOTEPAD.EXE ", "c:\\windows\\notepad.exe", "C:\\WINDOWS\\notepad.exe"},
      {"only32.dll", "c:\\windows\\system32\\only32.dll", "C:\\WINDOWS\\system32\\only32.dll"},
      {"C:\\WINDOWS\\regedit.exe", "c:\\windows\\regedit.exe", "c:\\windows\\regedit.exe"},
      {"c:\\nowhere\\notepad.exe", "", ""},
      {"missing.exe", "", ""},
      {"ab", Variant(), Variant()},
      {"", Variant(), Variant()},
  };
  for (const auto& c : cases) {
    Variant classForm = f.ResolveFilePath(c.in), moduleForm = ResolveFilePathEx(c.in);
    // Kinds are compared as well as strings, because Empty and "" print alike.
    EXPECT_EQ(classForm.Kind(), c.classForm.Kind()) << c.in;
    EXPECT_EQ(classForm.AsString(), c.classForm.AsString()) << c.in;
    EXPECT_EQ(moduleForm.Kind(), c.moduleForm.Kind()) << c.in;
    EXPECT_EQ(moduleForm.AsString(), c.moduleForm.AsString()) << c.in;
  }
  EXPECT_EQ(ResolveFilePathEx("\\??\\C:\\WINDOWS\\SYSTEM32\\SVCHOST.EXE").AsString(),
            "c:\\windows\\system32\\svchost.exe");
  // Environment forms expand to the system-case Windows folder, and the rest is lower-cased.
  EXPECT_EQ(ResolveFilePathEx("%SystemRoot%\\System32\\Only32.dll").AsString(),
            "C:\\WINDOWS\\system32\\only32.dll");
}

TEST_F(FolderPathsTest, ResolveExpandsShortNames) {
  auto builder = Builder();
  builder.Baseline().File("C:\\Program Files\\Long Folder Name\\tool.exe", "x");
  Use(builder);
  std::string shortName;
  ASSERT_EQ(machine_->Files().GetShortPathName("C:\\Program Files\\Long Folder Name\\tool.exe",
                                               shortName),
            os::kErrorSuccess);
  // Requires a real short form, so the test exercises the expansion.
  ASSERT_NE(shortName.find('~'), std::string::npos) << shortName;
  Variant resolved = ResolveFilePathEx(shortName);
  // The comparison ignores case, because the test does not pin the case of the expanded result.
  EXPECT_TRUE(EqualsNoCase(resolved.AsString(), "c:\\program files\\long folder name\\tool.exe"))
      << resolved.AsString();
  EXPECT_EQ(resolved.AsString().find('~'), std::string::npos);
}

TEST_F(FolderPathsTest, FixedDrivesAndOsNames) {
  auto builder = Builder();
  // Drive C comes with the builder's default machine. Only C and E are fixed drives; D and F must
  // be left out.
  builder.Drive('D', "cdrom").Drive('E', "fixed").Drive('F', "remote");
  Use(builder);
  Collection<std::string> drives = GetFixedDrives();
  // Collection indices start at 1.
  ASSERT_EQ(drives.Count(), 2);
  EXPECT_EQ(drives.Item(1), "C:\\");
  EXPECT_EQ(drives.Item(2), "E:\\");
  // The explicit length of 16 keeps the embedded NULs, which a plain C string would cut at the
  // first one.
  EXPECT_EQ(GetDriveString(), std::string("C:\\\0D:\\\0E:\\\0F:\\\0", 16));

  struct Case {
    os::OsVersion version;
    const char* name;
  } cases[] = {
      {{3, 51, 1057, 2, ""}, "3x"},
      {{4, 0, 950, 1, ""}, "95"},
      {{4, 0, 1381, 2, ""}, "NT"},
      {{4, 10, 2222, 1, ""}, "98"},
      {{4, 90, 3000, 1, ""}, "ME"},
      {{5, 0, 2195, 2, ""}, "2000"},
      {{5, 1, 2600, 2, "Service Pack 2"}, "XP"},
      {{5, 2, 3790, 2, ""}, ""},
      {{6, 1, 7601, 2, ""}, ""},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    testing::MachineBuilder b(dir.Path());
    b.Os(c.version);
    os::UsePlatform(b.Open());
    EXPECT_EQ(GetOSVersionInfo(""), c.name) << c.version.major << "." << c.version.minor;
    EXPECT_EQ(GetOSVersionInfo("dwMajorVersion"), std::to_string(c.version.major));
  }
  testing::TempDir dir;
  testing::MachineBuilder b(dir.Path());
  // The service-pack text is padded with NULs, which must not appear in the answer.
  b.Os({5, 1, 2600, 2, std::string("Service Pack 2\0\0", 16)});
  os::UsePlatform(b.Open());
  EXPECT_EQ(GetOSVersionInfo("szCSDVersion"), "Service Pack 2");
  EXPECT_EQ(GetOSVersionInfo("dwBuildNumber"), "2600");
  EXPECT_EQ(GetOSVersionInfo("dwPlatformId"), "2");
  EXPECT_EQ(GetOSVersionInfo("dwMinorVersion"), "1");
  EXPECT_EQ(GetOSVersionInfo("dwOSVersionInfoSize"), "148");
}

// With no platform installed, every call returns an empty result and logs an error instead of
// raising.
TEST_F(FolderPathsTest, WithoutAPlatformErrorsAreLoggedNotRaised) {
  clsFolderPaths f;
  f.LoadFolderPaths();
  // The system folder is "", so "%SYSTEM%\\x" becomes "x".
  EXPECT_EQ(TranslateFromVariablePath("%SYSTEM%\\x"), "x");  // no folder: the variable goes
  EXPECT_EQ(GetLocalPath(kCsidlSystem), "");
  EXPECT_EQ(GetFixedDrives().Count(), 0);
  ASSERT_FALSE(errors_.empty());
  bool sawGetLocalPath = false;
  // Every logged error must come from one of the four listed modules, and at least one must name
  // GetLocalPath.
  for (const auto& e : errors_) {
    EXPECT_TRUE(e.module == "modFolderPaths" || e.module == "clsFolderPaths" ||
                e.module == "modKVFileExplorer" || e.module == "modRegistry")
        << e.module;
    sawGetLocalPath = sawGetLocalPath || e.procedure == "GetLocalPath";
  }
  EXPECT_TRUE(sawGetLocalPath);
}

}  // namespace
}  // namespace vornex
