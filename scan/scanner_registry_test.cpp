// Registry detection: the four-field entries and what is skipped, keys with everything below
// them, values with and without data, protected entries, the files behind a hit, and the abort.
#include "scan/scanner_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/ignored_threats.h"
#include "scan/scanner_test_fixture.h"

namespace vornex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ScannerTest;

// This has the form of a class ID, so a download-unit key built from it ends in "}", as the
// relation step requires.
constexpr char kClsid[] = "{11111111-2222-4333-8444-555555555555}";

class RegistryScanTest : public ScannerTest {
 protected:
  // "key|value name=data" per registry location of the threat.
  std::vector<std::string> RegData(int32_t threatID) {
    // Each filed registry location of the threat becomes "key|name=data". A threat with no
    // detection yields an empty list, so an expectation of {} means nothing was filed.
    std::vector<std::string> keys;
    if (auto d = Detection(threatID)) {
      for (const auto& k : *d->ThreatLocationRegKeys()) {
        keys.push_back(k->Regkey() + "|" + k->RegValueName() + "=" + k->RegValueData());
      }
    }
    return keys;
  }
};

TEST_F(RegistryScanTest, KeyEntryFilesEverythingBelowItAndTheFileItRefersTo) {
  std::string classKey = std::string("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\") + kClsid;
  auto builder = BaselineBuilder();
  // The class key has a default value and an InprocServer32 subkey whose default value names
  // evil.dll. It also has a DWORD two levels down, so the recursion must descend more than once.
  builder.File("C:\\WINDOWS\\system32\\evil.dll", "evil library")
      .String(classKey, "", "Evil Helper")
      .String(classKey + "\\InprocServer32", "", "C:\\WINDOWS\\system32\\evil.dll")
      .String(classKey + "\\InprocServer32", "ThreadingModel", "Apartment")
      .Dword(classKey + "\\Deeper\\Still", "Count", 7);
  Open(builder);
  // Blanks around the fields and the backslashes around the key path are dropped.
  Listed(kRegistryKey,
         std::string(" HKEY_LOCAL_MACHINE | \\SOFTWARE\\Classes\\CLSID\\") + kClsid + "\\ | | ",
         20);
  Start();
  scanner_->ScanRegistry();

  // The key is stored without its hive and without the backslashes that surrounded it in the
  // entry.
  std::string key = std::string("SOFTWARE\\Classes\\CLSID\\") + kClsid;
  // The key, then every value below it (subkeys first), but no subkey as a key of its own.
  EXPECT_THAT(RegData(20), ElementsAre(key + "|=", key + "\\Deeper\\Still|Count=007",
                                       key + "\\InprocServer32|=C:\\WINDOWS\\system32\\evil.dll",
                                       key + "\\InprocServer32|ThreadingModel=Apartment",
                                       key + "|=Evil Helper"));
  // Only the key and its values are walked by the sub-item step. The lower-cased file therefore
  // comes from the relations step of the key hit.
  EXPECT_THAT(Files(20), ElementsAre("c:\\windows\\system32\\evil.dll"));
  // The first event is the announcement, built from the hive name exactly as listed, blanks
  // included.
  EXPECT_EQ(sink_->events.front(), "start: HKEY_LOCAL_MACHINE \\" + key + ":3");
  EXPECT_EQ(scanner_->ScannerState(), ScannerStateReady);
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

TEST_F(RegistryScanTest, EntriesNameAKeyAValueOrAValueWithItsData) {
  auto builder = BaselineBuilder();
  builder.String("HKEY_CURRENT_USER\\Software\\Evil", "Mode", "Always")
      .String("HKEY_CURRENT_USER\\Software\\Evil", "Other", "anything")
      .String("HKEY_CURRENT_USER\\Software\\Evil", "Pipe", "a|b");
  Open(builder);
  struct Case {
    const char* entry;
    int32_t threatID;
    // These are the registry locations expected to be filed for the entry's threat. Empty means no
    // detection.
    std::vector<std::string> found;
  } cases[] = {
      {"HKEY_CURRENT_USER|Software\\Evil|Mode|ALWAYS", 10, {"Software\\Evil|Mode=ALWAYS"}},
      {"HKEY_CURRENT_USER|Software\\Evil|Other|", 20, {"Software\\Evil|Other="}},
      {"HKEY_CURRENT_USER|Software\\Evil|Pipe|A|B", 30, {"Software\\Evil|Pipe=A|B"}},
      {"HKEY_CURRENT_USER|Software\\Evil|Mode|never", 40, {}},
      {"HKEY_CURRENT_USER|Software\\Evil|Missing|", 50, {}},
      {"HKEY_CURRENT_USER|Software\\Gone||", 60, {}},
      // Not locations at all: never announced.
      {"HKEY_CURRENT_USER|Software\\Evil|Mode", 70, {}},
      {"HKEY_ELSEWHERE|Software\\Evil||", 80, {}},
      {"HKEY_CURRENT_USER|\\||", 90, {}},
      {"HKEY_CURRENT_USER|Software\\Evil||", 0, {}},
  };
  // The last case has threat 0, so it is skipped before parsing. The entry would otherwise be
  // valid.
  for (const auto& c : cases) Listed(kRegistryKey, c.entry, c.threatID);
  Start();
  scanner_->ScanRegistry();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(RegData(c.threatID), c.found);
  }
  // Six entries have a threat ID and parse, so they are announced. Case 70 has three fields, case
  // 80 an unknown hive, case 90 an empty key, and the last case threat 0.
  EXPECT_EQ(CurrentScan()->ScannedRegistryCount(), 6);
  // Three hits are found. Case 10 has data that differs only in case. Case 20 names a value with
  // any data. Case 30 has data that contains the separator. Case 40 has the wrong data, case 50 a
  // missing value and case 60 a missing key.
  EXPECT_EQ(CurrentScan()->DetectedRegistryCount(), 3);
}

TEST_F(RegistryScanTest, ProtectedEntriesAreNeverDetected) {
  auto builder = BaselineBuilder();
  builder
      .String("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main", "Use FormSuggest",
              "yes")
      .String("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main", "Evil", "yes");
  Open(builder);
  // The "Use FormSuggest" value and the HKEY_LOCAL_MACHINE SOFTWARE\Classes key are both expected
  // to be refused as protected.
  Listed(kRegistryKey,
         "HKEY_CURRENT_USER|Software\\Microsoft\\Internet Explorer\\Main|Use FormSuggest|", 10);
  Listed(kRegistryKey, "HKEY_LOCAL_MACHINE|SOFTWARE\\Classes||", 20);
  Listed(kRegistryKey, "HKEY_CURRENT_USER|Software\\Microsoft\\Internet Explorer\\Main|Evil|", 30);
  Start();
  scanner_->ScanRegistry();
  EXPECT_FALSE(Detection(10));
  EXPECT_FALSE(Detection(20));
  // Another value under the same key is still filed, so the protection holds per value and not per
  // key.
  EXPECT_THAT(RegData(30), ElementsAre("Software\\Microsoft\\Internet Explorer\\Main|Evil="));
}

TEST_F(RegistryScanTest, AutostartValuePullsInItsProgramWithItsOwnRelations) {
  auto builder = BaselineBuilder();
  builder.File("C:\\Program Files\\Evil\\evil.exe", "evil program")
      .String("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Evil",
              "\"C:\\Program Files\\Evil\\evil.exe\" -start")
      .String("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "Again",
              "C:\\PROGRA~1\\Evil\\evil.exe");
  Open(builder);
  Listed(kRegistryKey, "HKEY_CURRENT_USER|Software\\Microsoft\\Windows\\CurrentVersion\\Run|Evil|",
         10);
  Start();
  scanner_->ScanRegistry();
  // The Run value's data holds a quoted path plus an argument. The program is still filed by its
  // bare path, in lower case.
  EXPECT_THAT(Files(10), ElementsAre("c:\\program files\\evil\\evil.exe"));
  // The listed value, then the other autostart value that runs the same program.
  EXPECT_THAT(RegKeys(10),
              ElementsAre("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run|Evil",
                          "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce|Again"));
}

TEST_F(RegistryScanTest, DownloadUnitPullsInItsFilesAndItsSetupInformation) {
  std::string unit =
      std::string(
          "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Code Store Database\\Distribution Units\\") +
      kClsid;
  auto builder = BaselineBuilder();
  // gone.ocx is listed under Contains\Files but has no file, so it must not appear among the filed
  // files.
  builder.File("C:\\WINDOWS\\Downloaded Program Files\\evil.ocx", "evil control")
      .File("C:\\WINDOWS\\Downloaded Program Files\\evil.inf", "[setup]")
      .String(unit + "\\Contains\\Files", "C:\\WINDOWS\\Downloaded Program Files\\gone.ocx", "")
      .String(unit + "\\Contains\\Files", "C:\\WINDOWS\\Downloaded Program Files\\evil.ocx", "")
      .String(unit + "\\DownloadInformation", "INF",
              "C:\\WINDOWS\\Downloaded Program Files\\evil.inf")
      .String(unit + "\\DownloadInformation", "CODEBASE", "http://evil.example/evil.cab");
  Open(builder);
  Listed(kRegistryKey,
         std::string("HKEY_LOCAL_MACHINE|SOFTWARE\\Microsoft\\Code Store Database\\Distribution "
                     "Units\\") +
             kClsid + "||",
         20);
  Start();
  scanner_->ScanRegistry();
  // The contained control is filed before the setup file. This follows the relation step's order:
  // the file the location refers to first, then the INF file from DownloadInformation.
  EXPECT_THAT(Files(20), ElementsAre("c:\\windows\\downloaded program files\\evil.ocx",
                                     "c:\\windows\\downloaded program files\\evil.inf"));
  // Five locations are filed: the unit key, its two Contains\Files values and its two
  // DownloadInformation values.
  EXPECT_EQ(RegData(20).size(), 5u);
}

TEST_F(RegistryScanTest, StopsAtTheEntryAfterTheCallerAsksToAbort) {
  auto builder = BaselineBuilder();
  builder.Key("HKEY_CURRENT_USER\\Software\\One")
      .Key("HKEY_CURRENT_USER\\Software\\Two")
      .Key("HKEY_CURRENT_USER\\Software\\Three");
  Open(builder);
  Listed(kRegistryKey, "HKEY_CURRENT_USER|Software\\One||", 10);
  Listed(kRegistryKey, "HKEY_CURRENT_USER|Software\\Two||", 20);
  Listed(kRegistryKey, "HKEY_CURRENT_USER|Software\\Three||", 30);
  Start();
  // The first announcement passes. The second makes the sink request the abort.
  sink_->abortAfterStarts = 1;
  scanner_->ScanRegistry();
  // The second entry's announcement turns into the abort; that entry is still checked, as the
  // flag is tested before each entry.
  EXPECT_TRUE(Detection(10));
  // The second entry is still checked and filed, because the flag is only read before the next
  // entry.
  EXPECT_TRUE(Detection(20));
  EXPECT_FALSE(Detection(30));
  // Two entries are filed, yet the scanned count is expected to stay at one.
  EXPECT_EQ(CurrentScan()->ScannedRegistryCount(), 1);
}

TEST_F(RegistryScanTest, IgnoredThreatPullsInNothingBelowOrBehindIt) {
  auto builder = BaselineBuilder();
  builder.String("HKEY_CURRENT_USER\\Software\\Evil\\Sub", "Value", "x");
  Open(builder);
  Listed(kRegistryKey, "HKEY_CURRENT_USER|Software\\Evil||", 10);
  Start();
  IgnoredThreats().AddIgnoredThreat(10);
  scanner_->ScanRegistry();
  EXPECT_FALSE(Detection(10));
  // The entry is still announced and counted, but no detection exists for the ignored threat.
  // Nothing below the key or behind it is filed either.
  EXPECT_EQ(CurrentScan()->ScannedRegistryCount(), 1);
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

}  // namespace
}  // namespace vornex
