// The custom checks for polymorphic threats: each finds its planted threat with the location
// its repair needs, and CleanCustom repairs it; the messages, the abort, and what is never a hit.
#include "scan/scanner_custom.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "history/settings.h"
#include "platform/file_explorer.h"
#include "platform/registry.h"
#include "scan/scanner_test_fixture.h"

namespace vornex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ScannerTest;

// The builder takes full registry paths, so each key is written as the hive's name, a backslash,
// then the key, and these prefixes supply the first part.
constexpr char kHklm[] = "HKEY_LOCAL_MACHINE\\";
constexpr char kHkcu[] = "HKEY_CURRENT_USER\\";
// The browser's page settings key, read under both hives by the page tests and passed to the
// helper without a hive prefix.
constexpr char kMainKey[] = "Software\\Microsoft\\Internet Explorer\\Main";
// The helper-object key under the machine's hive: the family tests register each helper as a
// subkey named by its class identity.
constexpr char kBho[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
constexpr char kClsid[] = "{0F0F0F0F-1111-4222-8333-444444444444}";
// The command the exefile repair is expected to write, which runs the opened file itself with its
// arguments.
constexpr char kPassThrough[] = "\"%1\" %*";

class CustomScanTest : public ScannerTest {
 protected:
  // Copies the custom locations filed for a threat. An undetected threat yields an empty vector,
  // so a size check also serves as the no-hit check.
  std::vector<std::shared_ptr<ThreatLocationCustom>> Customs(int32_t threatID) {
    std::vector<std::shared_ptr<ThreatLocationCustom>> customs;
    if (auto d = Detection(threatID)) {
      for (const auto& c : *d->ThreatLocationCustoms()) customs.push_back(c);
    }
    return customs;
  }
  // Reads the key's unnamed value (the empty value name) as text, which is where an open command
  // is stored.
  std::string DefaultValue(int32_t hive, std::string_view key) {
    return modRegistry::RegistryGetValue(hive, key, "").AsString();
  }
};

// The rename line whose left side is a listed file is found. Its repair drops only that line; the
// other lines are trimmed of surrounding spaces, the line with an empty left side stays, and the
// trailing blank line goes.
TEST_F(CustomScanTest, WininitRenameOfAThreatIsFoundAndItsLineRemoved) {
  auto builder = BaselineBuilder();
  builder.File("C:\\WINDOWS\\system32\\evil.exe", "evil program")
      .File("C:\\WINDOWS\\Temp\\evil.exe", "a copy to be renamed")
      .File("C:\\WINDOWS\\wininit.ini",
            "[rename]\r\nNUL=C:\\WINDOWS\\Temp\\gone.tmp\r\n"
            "C:\\WINDOWS\\system32\\evil.exe=C:\\WINDOWS\\Temp\\evil.exe\r\n"
            "  C:\\WINDOWS\\keep.dll=C:\\WINDOWS\\Temp\\keep.dll  \r\n=C:\\x.exe\r\n\r\n");
  Open(builder);
  // Both the digest and the name are listed, because the quick file test digests a file only when
  // its name is listed.
  Listed(kFilesMD5Key, Digest("C:\\WINDOWS\\system32\\evil.exe"), 10);
  Listed(kFilesNameKey, "evil.exe", 10);
  Start();
  scanner_->ScanCustom();

  // The Temp copy has other content, so its digest is not listed and only the system32 file is
  // filed.
  EXPECT_THAT(Files(10), ElementsAre("C:\\WINDOWS\\system32\\evil.exe"));
  auto customs = Customs(10);
  ASSERT_EQ(customs.size(), 1u);
  // CustomID 100001 is the identity that sends CleanCustom to the wininit repair.
  EXPECT_EQ(customs[0]->CustomID(), 100001);
  EXPECT_EQ(customs[0]->CleanPriority(), CustomCleanPriorityPost);
  EXPECT_EQ(customs[0]->CustomData1(), "C:\\WINDOWS\\system32\\evil.exe");
  EXPECT_EQ(customs[0]->DisplayData(),
            "File C:\\WINDOWS\\system32\\evil.exe exists in startup in Win.ini");

  // The repair works from the recorded location alone and rewrites wininit.ini in place.
  modScannerCustom::CleanCustom(customs[0]);
  EXPECT_EQ(modKVFileExplorer::TextFileRead("C:\\WINDOWS\\wininit.ini", true),
            "[rename]\r\nNUL=C:\\WINDOWS\\Temp\\gone.tmp\r\n"
            "C:\\WINDOWS\\keep.dll=C:\\WINDOWS\\Temp\\keep.dll\r\n=C:\\x.exe\r\n");
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

// Three classes name the same program in three forms: quoted with arguments, single-quoted through
// an environment variable, and unquoted in lower case with a switch.
TEST_F(CustomScanTest, HijackedOpenCommandIsFoundAndRepairedWithTheStandardCommand) {
  auto builder = BaselineBuilder();
  builder.File("C:\\WINDOWS\\evil.exe", "evil program")
      .String(std::string(kHklm) + "SOFTWARE\\Classes\\exefile\\shell\\open\\command", "",
              "\"C:\\WINDOWS\\evil.exe\" \"%1\" %*")
      .String(std::string(kHklm) + "SOFTWARE\\Classes\\mp3file\\shell\\open\\command", "",
              "'%SystemRoot%\\evil.exe' %1")
      .String(std::string(kHklm) + "SOFTWARE\\Classes\\ftp\\shell\\open\\command", "",
              "c:\\windows\\evil.exe -ftp");
  Open(builder);
  // The path list holds the variable form of the path, so the match goes through the folder table
  // rather than through the literal path.
  Listed(kFilesPathKey, "%windows%\\evil.exe", 10);
  Start();
  modScannerCustom::Custom_ShellOpenCommands();

  // The program is filed once, in lower case, although three commands name it.
  EXPECT_THAT(Files(10), ElementsAre("c:\\windows\\evil.exe"));
  // The first hijacked command is recorded; the threat's later ones (the same command read
  // through the machine's key, the media and transfer classes) hold the same identity.
  auto customs = Customs(10);
  ASSERT_EQ(customs.size(), 1u);
  EXPECT_EQ(customs[0]->CustomID(), 100002);
  // The hive is stored as decimal text, and the key in CustomData2 is relative to that hive, so
  // the repair needs both.
  EXPECT_EQ(customs[0]->CustomData1(), "-2147483648");
  EXPECT_EQ(customs[0]->CustomData2(), "exefile\\shell\\open\\command");
  EXPECT_EQ(customs[0]->CustomData3(), "exefile");
  EXPECT_EQ(
      customs[0]->DisplayData(),
      "File c:\\windows\\evil.exe exists in Shell Open Command for exefile\\shell\\open\\command");

  // The repair writes the standard command of the recorded class into the recorded key.
  struct Repair {
    std::string hive;
    std::string key;
    std::string fileClass;
    std::string command;
  } repairs[] = {
      {"-2147483646", "SOFTWARE\\Classes\\mp3file\\shell\\open\\command", "mp3file",
       "\"C:\\Program Files\\Windows Media Player\\wmplayer.exe\" /prefetch:6 /Open \"%L\""},
      {"-2147483648", "exefile\\shell\\open\\command", "exefile", kPassThrough},
      {"-2147483646", "SOFTWARE\\Classes\\htafile\\Shell\\Open\\Command", "htafile",
       "mshta.exe \"%1\" %*"},
      {"-2147483646", "SOFTWARE\\Classes\\txtfile\\shell\\open\\command", "txtfile",
       "%SystemRoot%\\system32\\NOTEPAD.EXE %1"},
      {"-2147483648", "https\\shell\\open\\command", "https",
       "\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" -nohome"}};
  for (const auto& r : repairs) {
    SCOPED_TRACE(r.fileClass);
    // Only the identity and the three data fields are set; 100002 selects the open-command repair.
    auto location = std::make_shared<ThreatLocationCustom>();
    location->CustomID(100002);
    location->CustomData1(r.hive);
    location->CustomData2(r.key);
    location->CustomData3(r.fileClass);
    modScannerCustom::CleanCustom(location);
    // std::stol turns the stored hive text back into the number the registry calls take, so the
    // value is read from exactly the place the repair wrote.
    EXPECT_EQ(DefaultValue(static_cast<int32_t>(std::stol(r.hive)), r.key), r.command);
  }
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

// The current user's start page holds a known hijacker address, and the machine's pages hold
// values to compare with the saved ones.
TEST_F(CustomScanTest, BrowserPagesAreHijackedByKnownAddressesOrByChangesFromTheSavedOnes) {
  auto builder = BaselineBuilder();
  builder.String(std::string(kHkcu) + kMainKey, "Start Page", "http://www.CoolWebSearch.com/")
      .String(std::string(kHkcu) + kMainKey, "Search Page", "http://my.example/search")
      .String(std::string(kHklm) + kMainKey, "Search Page", "http://Changed.example/")
      .String(std::string(kHklm) + kMainKey, "Start Page", "http://Saved.example/");
  Open(builder);
  Start();
  // The user's own pages: the machine's start page as it stands, its search page as it was.
  modSettings::Save("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Internet Explorer\\Main Start Page",
                    "http://saved.example/");
  modSettings::Save("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Internet Explorer\\Main Search Page",
                    "http://original.example/");

  struct Case {
    int32_t hive;
    const char* value;
    bool hit;
  } cases[] = {
      {kHiveCurrentUser, "Start Page", true},    // a known hijacker
      {kHiveCurrentUser, "Search Page", false},  // nothing saved to compare with
      {kHiveLocalMachine, "Start Page", false},  // equal to the saved page, ignoring case
      {kHiveLocalMachine, "Search Page", true},  // changed from the saved page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Re-initialising before each case clears the earlier detections; without it, a miss after a
    // hit would still see the hit's location.
    ASSERT_TRUE(scanner_->InitializeScan());
    modScannerCustom::Helper_Custom_14831_1(c.hive, kMainKey, c.value);
    auto customs = Customs(14831);
    // A single page setting files at most one location.
    ASSERT_EQ(customs.size(), c.hit ? 1u : 0u);
    if (c.hit) {
      EXPECT_EQ(customs[0]->CustomID(), 148311);
      // The display text carries the stored value with its case kept.
      EXPECT_EQ(customs[0]->DisplayData(),
                "Internet Explorer " + std::string(c.value) + ": " +
                    modRegistry::RegistryGetValue(c.hive, kMainKey, c.value).AsString());
    }
  }

  // The repair puts back the saved page where there is one and the browser maker's elsewhere.
  auto location = std::make_shared<ThreatLocationCustom>();
  // A location holding only the identity is enough, because this repair takes its pages from the
  // saved settings and the registry, not from location data.
  location->CustomID(148311);
  modScannerCustom::CleanCustom(location);
  // The machine's search page had a saved value, so the repair writes that value back.
  EXPECT_EQ(modRegistry::RegistryGetValue(kHiveLocalMachine, kMainKey, "Search Page").AsString(),
            "http://original.example/");
  // The user's start page had nothing saved, so it gets the browser maker's address.
  EXPECT_EQ(modRegistry::RegistryGetValue(kHiveCurrentUser, kMainKey, "Start Page").AsString(),
            "http://www.microsoft.com/isapi/redir.dll?prd=ie&pver=6&ar=msnhome");
  // A page that is absent stays absent.
  EXPECT_FALSE(modRegistry::RegistryValueExists(kHiveCurrentUser, kMainKey, "Local Page"));
  EXPECT_THAT(ReadEngineFile("cleaner.log"), ::testing::HasSubstr("::Restore IE URL settings"));
}

// A resource page address with an anchor is a hijack, and the full scan finds it without any saved
// settings.
TEST_F(CustomScanTest, ResourcePageWithAnAnchorIsAHijack) {
  auto builder = BaselineBuilder();
  builder.String(std::string(kHkcu) + kMainKey, "Start Page",
                 "res://C:\\WINDOWS\\system32\\xyz.dll/sp.HTML#28089");
  Open(builder);
  Start();
  scanner_->ScanCustom();
  auto customs = Customs(14831);
  ASSERT_EQ(customs.size(), 1u);
  // Here the displayed address is in lower case, unlike the stored value.
  EXPECT_EQ(customs[0]->DisplayData(),
            "Internet Explorer Start Page: res://c:\\windows\\system32\\xyz.dll/sp.html#28089");
  // The detection is filed as a registry scan, not as a file scan.
  EXPECT_EQ(Detection(14831)->ScanType(), ScanTypeRegistry);
}

TEST_F(CustomScanTest, Notepad32IsFoundByItsOpenCommandEvenWithoutItsFile) {
  // Each pass builds a fresh system, once without the file and once with it.
  for (bool withFile : {false, true}) {
    SCOPED_TRACE(withFile);
    auto builder = BaselineBuilder();
    builder.String(std::string(kHklm) + "SOFTWARE\\Classes\\txtfile\\shell\\open\\command", "",
                   "C:\\WINDOWS\\Notepad32.exe %1");
    // The file lies in system32 while the command names the Windows folder; the location is filed
    // either way, and a file only when the system32 copy exists.
    if (withFile) builder.File("C:\\WINDOWS\\system32\\notepad32.exe", "trojan");
    Open(builder);
    Start();
    scanner_->ScanCustom();
    auto customs = Customs(4092);
    ASSERT_EQ(customs.size(), 1u);
    EXPECT_EQ(customs[0]->CustomID(), 40921);
    EXPECT_EQ(customs[0]->DisplayData(),
              "Notepad32.exe trojan exists in Shell Open Command "
              "SOFTWARE\\Classes\\txtfile\\shell\\open\\command");
    if (withFile) {
      EXPECT_THAT(Files(4092), ElementsAre("C:\\WINDOWS\\system32\\notepad32.exe"));
    } else {
      EXPECT_THAT(Files(4092), IsEmpty());
    }
    // The repair puts back the standard text-file open command whatever the planted command held.
    modScannerCustom::CleanCustom(customs[0]);
    EXPECT_EQ(DefaultValue(kHiveLocalMachine, "SOFTWARE\\Classes\\txtfile\\shell\\open\\command"),
              "%SystemRoot%\\system32\\NOTEPAD.EXE %1");
  }
}

// Jimmy has a class name, a library and a helper key. Omega has a library, a helper key and a Run
// value with a short path. A distribution unit's download points at a local help file.
TEST_F(CustomScanTest, FamilyChecksFindTheirHelpersUnitsAndLaunchers) {
  std::string jimmy = "{1A1A1A1A-1111-4111-8111-111111111111}";
  std::string omega = "{2B2B2B2B-2222-4222-8222-222222222222}";
  std::string unit = "{3C3C3C3C-3333-4333-8333-333333333333}";
  auto builder = BaselineBuilder();
  builder.File("C:\\WINDOWS\\system32\\jimmy.dll", "jimmy")
      .String(std::string(kHklm) + "SOFTWARE\\Classes\\CLSID\\" + jimmy, "",
              "JimmyHelp.CBrowserHelper")
      .String(std::string(kHklm) + "SOFTWARE\\Classes\\CLSID\\" + jimmy + "\\InprocServer32", "",
              "C:\\WINDOWS\\system32\\jimmy.dll")
      .Key(std::string(kHklm) + kBho + "\\" + jimmy)
      .File("C:\\WINDOWS\\system32\\omega.dll", std::string(15'526, 'o'))
      .String(std::string(kHklm) + "SOFTWARE\\Classes\\CLSID\\" + omega + "\\InprocServer32", "",
              "C:\\WINDOWS\\system32\\omega.dll")
      .Key(std::string(kHklm) + kBho + "\\" + omega)
      .File("C:\\Program Files\\Omega Search\\launcher.exe", std::string(240'663, 'l'))
      .String(std::string(kHkcu) + "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Omega",
              "C:\\PROGRA~1\\OMEGAS~1\\launcher.exe -s")
      .String(std::string(kHklm) +
                  "SOFTWARE\\Microsoft\\Code Store Database\\Distribution Units\\" + unit +
                  "\\DownloadInformation",
              "CODEBASE", "FILE://C:\\WINDOWS\\Help\\exploit.CHM");
  Open(builder);
  Start();
  scanner_->ScanCustom();

  // Registry entries read as the hive abbreviation, a backslash, the key, then a bar and the value
  // name; the value name is empty for a whole key.
  std::string bho = std::string(kBho) + "\\";
  EXPECT_THAT(Files(14898), ElementsAre("c:\\windows\\system32\\jimmy.dll"));
  // The helper's key, and its class registration as a relation of its library.
  EXPECT_THAT(RegKeys(14898), ElementsAre("HKLM\\" + bho + jimmy + "|",
                                          "HKLM\\SOFTWARE\\Classes\\CLSID\\" + jimmy + "|"));
  EXPECT_THAT(RegKeys(14933),
              ElementsAre("HKLM\\SOFTWARE\\Microsoft\\Code Store Database\\Distribution Units\\" +
                          unit + "|"));
  EXPECT_THAT(Files(14960), ElementsAre("c:\\windows\\system32\\omega.dll",
                                        "c:\\program files\\omega search\\launcher.exe"));
  EXPECT_THAT(
      RegKeys(14960),
      ElementsAre("HKLM\\" + bho + omega + "|", "HKLM\\SOFTWARE\\Classes\\CLSID\\" + omega + "|",
                  "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run|Omega"));
  // The seven messages count as scanned processes.
  EXPECT_EQ(CurrentScan()->ScannedProcessCount(), 7);
  // After a full run the scanner is back in its ready state.
  EXPECT_EQ(scanner_->ScannerState(), ScannerStateReady);
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

TEST_F(CustomScanTest, AbortEndsTheChecksAfterTheRunningOne) {
  auto builder = BaselineBuilder();
  Open(builder);
  Start();
  // The sink turns every announcement after the second into an abort request.
  sink_->abortAfterStarts = 2;
  scanner_->ScanCustom();
  // The third announcement turns into the abort; its check still runs, then the scan stops.
  EXPECT_EQ(sink_->abortRequests, 3);
  // Only the two announcements made before the abort count as scanned processes.
  EXPECT_EQ(CurrentScan()->ScannedProcessCount(), 2);
}

// An unknown identity does nothing even though it carries open-command data; the two calls
// together log exactly one error line.
TEST_F(CustomScanTest, UnknownCustomLocationsRepairNothing) {
  Start();
  auto location = std::make_shared<ThreatLocationCustom>();
  location->CustomID(12345);
  location->CustomData1("-2147483646");
  location->CustomData2("SOFTWARE\\Classes\\txtfile\\shell\\open\\command");
  modScannerCustom::CleanCustom(location);
  modScannerCustom::CleanCustom(nullptr);
  EXPECT_EQ(ErrorLogLines().size(), 1u);
}

}  // namespace
}  // namespace vornex
