// The file behind a registry location (download units, type libraries, interfaces, shared
// library counters, module usage, class servers, autostart programs) and the class a location
// names.
#include "clean/registry_locations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/engine_test_fixture.h"
#include "platform/registry.h"

namespace vornex {
namespace {

using testing::EngineTest;
using ::testing::IsEmpty;

// The class every lookup in the table leads to: SetUp registers its in-process server as
// "%SystemRoot%\system32\evil.dll", which comes back as kLibrary, and gives it an AppID value
// naming kAppId.
constexpr char kClass[] = "{11111111-2222-4333-8444-555555555555}";
constexpr char kTypeLib[] = "{22222222-3333-4444-8555-666666666666}";
constexpr char kInterface[] = "{33333333-4444-4555-8666-777777777777}";
// Reached two ways: directly as an AppID key, and through "AppID\evil.exe", whose AppID value
// names it. Both lead back to kClass and so to kLibrary.
constexpr char kAppId[] = "{44444444-5555-4666-8777-888888888888}";
// The expected server path: environment form expanded and the whole path lower case, so
// "%SystemRoot%\system32\evil.dll" must yield exactly this string.
constexpr char kLibrary[] = "c:\\windows\\system32\\evil.dll";

// Each test starts from one machine holding a class with its server, an AppID reachable both ways,
// a type library with an interface naming it, and a Run value whose data has an environment
// variable and a switch.
class RegistryLocationsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Everything is registered under HKEY_LOCAL_MACHINE\SOFTWARE\Classes, while several cases ask
    // through the classes-root hive. The lookup must therefore find machine class registrations by
    // their classes-root names.
    auto builder = Builder();
    builder.Baseline()
        .File("C:\\WINDOWS\\system32\\evil.dll", "evil library")
        .File("C:\\WINDOWS\\system32\\evil.tlb", "type library")
        .File("C:\\WINDOWS\\evil.exe", "evil program")
        .File("C:\\Program Files\\Evil Company\\shared.dll", "shared")
        .String(Classes("CLSID\\") + kClass + "\\InprocServer32", "",
                "%SystemRoot%\\system32\\evil.dll")
        .String(Classes("CLSID\\") + kClass, "AppID", kAppId)
        .Key(Classes("AppID\\") + kAppId)
        .String(Classes("AppID\\evil.exe"), "AppID", kAppId)
        .String(Classes("TypeLib\\") + kTypeLib + "\\1.0\\0\\win32", "",
                "C:\\WINDOWS\\system32\\evil.tlb")
        .String(Classes("Interface\\") + kInterface + "\\TypeLib", "", kTypeLib)
        .String("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Evil",
                "%SystemRoot%\\evil.exe /quiet");
    Open(builder);
  }

  // Full machine path of a class-registration key; for example Classes("TypeLib\\") + kTypeLib
  // gives "HKEY_LOCAL_MACHINE\SOFTWARE\Classes\TypeLib\{...}".
  static std::string Classes(std::string_view key) {
    return "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\" + std::string(key);
  }
};

// A type library resolves to the file under its "1.0\0\win32" key, and an interface to the file of
// the library its TypeLib value names. A SharedDLLs value name in short "~" form comes back long
// and lower case. A ModuleUsage key's last part keeps its forward slashes.
TEST_F(RegistryLocationsTest, FindsTheFileEachKindOfLocationBelongsTo) {
  // One location (hive, key, value name, value data) and the file it must yield; "" in file means
  // the location names none.
  struct Case {
    int32_t hive;
    std::string key;
    std::string valueName;
    std::string valueData;
    std::string file;
  } cases[] = {
      {kHiveClassesRoot, std::string("CLSID\\") + kClass, "", "", kLibrary},
      {kHiveLocalMachine, std::string("SOFTWARE\\Classes\\CLSID\\") + kClass + "\\InprocServer32",
       "", "", kLibrary},
      {kHiveLocalMachine,
       std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper "
                   "Objects\\") +
           kClass,
       "", "", kLibrary},
      // Extension points that list classes as value names.
      {kHiveLocalMachine, "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar", kClass, "", kLibrary},
      {kHiveCurrentUser, "Software\\Microsoft\\Internet Explorer\\URLSearchHooks", kClass, "",
       kLibrary},
      // An AppID, by its ID or by the program that names it.
      {kHiveClassesRoot, std::string("AppID\\") + kAppId, "", "", kLibrary},
      {kHiveLocalMachine, "SOFTWARE\\Classes\\AppID\\evil.exe", "", "", kLibrary},
      {kHiveClassesRoot, std::string("TypeLib\\") + kTypeLib, "", "",
       "c:\\windows\\system32\\evil.tlb"},
      {kHiveLocalMachine, std::string("SOFTWARE\\Classes\\Interface\\") + kInterface, "", "",
       "c:\\windows\\system32\\evil.tlb"},
      {kHiveLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs",
       "C:\\PROGRA~1\\EVILCO~1\\shared.dll", "1", "c:\\program files\\evil company\\shared.dll"},
      {kHiveLocalMachine,
       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ModuleUsage\\c:/windows/system32/evil.dll",
       "", "", "c:/windows/system32/evil.dll"},
      // An autostart value runs the program its data names, given or read.
      {kHiveCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Evil", "",
       "c:\\windows\\evil.exe"},
      {kHiveLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices", "Other",
       "\"C:\\WINDOWS\\evil.exe\" -s", "c:\\windows\\evil.exe"},
      // Nothing to refer to.
      {kHiveLocalMachine, "SOFTWARE\\Evil", "", "", ""},
      {kHiveLocalMachine, "SOFTWARE\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000000}", "",
       "", ""},
  };
  // SCOPED_TRACE tags any failure with the key and value name, since all cases share one
  // EXPECT_EQ.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " [" + c.valueName + "]");
    EXPECT_EQ(
        modCleanerHelper::GetFilePathfromRegistryLocations(c.hive, c.key, c.valueName, c.valueData),
        c.file);
  }
  // The two cases that yield "" must not log, so naming no file is an ordinary result rather than
  // an error.
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

// gone.ocx is listed first but never created, so the result must skip it and take evil.ocx.
// Without the Contains key the unit falls back to its INF value. evil.inf is never created either,
// so the fallback returns the recorded path without checking that it exists.
TEST_F(RegistryLocationsTest, DownloadUnitNamesItsFirstExistingFileElseItsSetupInformation) {
  std::string unit =
      std::string("SOFTWARE\\Microsoft\\Code Store Database\\Distribution Units\\") + kClass;
  auto builder = Builder();
  builder.Baseline()
      .File("C:\\WINDOWS\\Downloaded Program Files\\evil.ocx", "control")
      .String("HKEY_LOCAL_MACHINE\\" + unit + "\\Contains\\Files",
              "C:\\WINDOWS\\Downloaded Program Files\\gone.ocx", "")
      .String("HKEY_LOCAL_MACHINE\\" + unit + "\\Contains\\Files",
              "C:\\WINDOWS\\Downloaded Program Files\\evil.ocx", "")
      .String("HKEY_LOCAL_MACHINE\\" + unit + "\\DownloadInformation", "INF",
              "C:\\WINDOWS\\Downloaded Program Files\\evil.inf");
  Open(builder);
  EXPECT_EQ(modCleanerHelper::GetFilePathfromRegistryLocations(kHiveLocalMachine, unit, "", ""),
            "c:\\windows\\downloaded program files\\evil.ocx");

  // Removing the whole Contains tree leaves only DownloadInformation, forcing the fallback.
  modRegistry::RegistryDeleteKeyTree(kHiveLocalMachine, unit + "\\Contains");
  EXPECT_EQ(modCleanerHelper::GetFilePathfromRegistryLocations(kHiveLocalMachine, unit, "", ""),
            "c:\\windows\\downloaded program files\\evil.inf");
  // Only the unit's own key (ending in its class ID) refers to its files.
  EXPECT_EQ(modCleanerHelper::GetFilePathfromRegistryLocations(
                kHiveLocalMachine, unit + "\\DownloadInformation", "INF", ""),
            "");
}

// A subkey below the class's own key ("\Sub") still yields the class. A value name under a hook
// key counts as a class ID, but the same name under a key that is no extension point yields "".
TEST_F(RegistryLocationsTest, ClassIdComesFromTheKeyOrTheValueName) {
  EXPECT_EQ(
      modCleanerHelper::GetCLSIDfromRegistryLocations(
          kHiveLocalMachine,
          std::string("SOFTWARE\\Microsoft\\Internet Explorer\\Extensions\\") + kClass + "\\Sub",
          "", ""),
      kClass);
  EXPECT_EQ(
      modCleanerHelper::GetCLSIDfromRegistryLocations(
          kHiveLocalMachine,
          "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellExecuteHooks", kClass, ""),
      kClass);
  EXPECT_EQ(modCleanerHelper::GetCLSIDfromRegistryLocations(kHiveLocalMachine, "SOFTWARE\\Evil",
                                                            kClass, ""),
            "");
}

// A bare "evil.exe" resolves through the search to the program SetUp placed in C:\WINDOWS. A path
// to a missing file gives "", and so does an empty line.
TEST_F(RegistryLocationsTest, CommandLineRuleResolvesTheProgram) {
  EXPECT_EQ(modCleanerHelper::GetFilePathFromCommandLine("\"%SystemRoot%\\evil.exe\" /a /b"),
            "c:\\windows\\evil.exe");
  EXPECT_EQ(modCleanerHelper::GetFilePathFromCommandLine("evil.exe -x"), "c:\\windows\\evil.exe");
  EXPECT_EQ(modCleanerHelper::GetFilePathFromCommandLine("C:\\gone.exe"), "");
  EXPECT_EQ(modCleanerHelper::GetFilePathFromCommandLine(""), "");
}

}  // namespace
}  // namespace vornex
