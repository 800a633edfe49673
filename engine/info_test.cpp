// Info: the definition versions and the diagnostics report as the engine's loaded data changes.
#include "engine/info.h"

#include <gtest/gtest.h>

#include "engine/engine_test_fixture.h"
#include "engine/manager.h"
#include "engine/product.h"
#include "store/data_manager.h"

namespace vornex {
namespace {

using testing::EngineTest;

class InfoTest : public EngineTest {
 protected:
  // With the Windows system folder, which receives the carried MD5 library.
  void SetUp() override {
    // Open(builder) makes the machine built here, with the system folder added, the test's
    // machine.
    auto builder = Builder();
    builder.Folder("C:\\WINDOWS\\system32");
    Open(builder);
  }
};

// Inititalize loads only the ignore list, so the threat data file written first stays unloaded.
TEST_F(InfoTest, RightAfterInititalizeOnlyTheIgnoreListIsReported) {
  WriteDataFile(kThreatDataFileName, *Tree(R"({"Version": "3.2", "Threats": {}})"));
  Manager manager;
  manager.Inititalize();
  Info info;
  // The threat data file exists but is not loaded yet.
  EXPECT_EQ(info.DBVersionThreatData(), "");
  // The whole report is compared. Even with ForceInit true, only the ignore list is loaded, so its
  // count section (0 entries) is the only one present.
  EXPECT_EQ(info.Diagnostics(true),
            "Language: 0\r\n"
            "EngineVersion: " +
                EngineVersionText() +
                "\r\n"
                "DBVersionThreatData: \r\n"
                "DBVersionScanData: \r\n"
                "IsInitializedScanData: False\r\n"
                "InitializeThreatData: False\r\n"
                "IsInitializedScanHistoryData: False\r\n"
                "IsInitializedQuarantineData: False\r\n"
                "IsInitializedIgnoredThreatsData: True\r\n"
                "IgnoredThreats Count: 0\r\n");
  // Asking for the report loaded nothing.
  EXPECT_FALSE(modDataManager::IsInitializedThreatData());
}

// Loads threat, scan and quarantine data directly, leaving the ignore list and scan history
// unloaded.
TEST_F(InfoTest, LoadedDataIsCountedWithItsVersions) {
  WriteDataFile(kThreatDataFileName,
                *Tree(R"({"Version": "3.2", "Threats": {"T1": {"TN": "A"}, "T2": {"TN": "B"}}})"));
  WriteDataFile(kScanDataFileName, *Tree(R"({"Version": "7", "ScanLocations": {
      "FilesMD5": {"0123456789abcdef0123456789abcdef": 1}, "FilesPath": {},
      "FilesName": {"a.exe": 1, "b.exe": 2}, "Folders": {}, "Registry": {}, "Cookies": {"x": 2}}})"));
  // Loading adds the engine's own test digest to "FilesMD5".
  modDataManager::InitializeThreatData();
  modDataManager::InitializeScanData();
  modDataManager::InitializeQuarantineData();
  Info info;
  // Both versions come from the "Version" entries written above.
  EXPECT_EQ(info.DBVersionThreatData(), "3.2");
  EXPECT_EQ(info.DBVersionScanData(), "7");
  const std::string report = info.Diagnostics();
  // Lines are searched for rather than the whole text being compared, so the Language and
  // EngineVersion lines need no expected value. FilesMD5 expects 2: the one digest written plus
  // the engine's own.
  for (const char* line :
       {"DBVersionThreatData: 3.2\r\n", "DBVersionScanData: 7\r\n",
        "IsInitializedScanData: True\r\n", "InitializeThreatData: True\r\n",
        "IsInitializedQuarantineData: True\r\n", "IsInitializedIgnoredThreatsData: False\r\n",
        "Quarantine Count: 0\r\n", "Threats Count: 2\r\n", "ScanLocations FilesMD5 Count: 2\r\n",
        "ScanLocations FilesPath Count: 0\r\n", "ScanLocations FilesName Count: 2\r\n",
        "ScanLocations Folders Count: 0\r\n", "ScanLocations Registry Count: 0\r\n",
        "ScanLocations Cookies Count: 1\r\n"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line;
  }
  // Sections for unloaded parts are left out entirely rather than printed with 0.
  EXPECT_EQ(report.find("IgnoredThreats Count"), std::string::npos);
  EXPECT_EQ(report.find("ScanHistory Count"), std::string::npos);
  // Loading and reporting trapped no errors.
  EXPECT_TRUE(ErrorLogLines().empty());
}

}  // namespace
}  // namespace vornex
