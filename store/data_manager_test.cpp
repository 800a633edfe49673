// The six data files: creation, skeleton entries, the language of the catalog, missing
// definitions, damaged files kept aside, saves and releases.
#include "store/data_manager.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "engine/engine_test_fixture.h"
#include "engine/state.h"
#include "store/kv_collection.h"

namespace vornex {
namespace {

using testing::EngineTest;

// The tests below rely on the EngineTest fixture for the engine folder, the engine state, files
// read and written in that folder, and the lines of errors.log.
class DataManagerTest : public EngineTest {};

// The four plain files are checked from one table. Each collection must be unloaded at first and
// loaded after Initialize. The file written must hold exactly one entry, the root, and that root
// must be an empty collection. A missing plain file is created silently, so nothing may be logged.
TEST_F(DataManagerTest, FirstStartCreatesThePlainFilesWithTheirRootOnly) {
  struct Case {
    void (*initialize)();
    bool (*isInitialized)();
    std::string_view file;
    std::string_view root;
  } cases[] = {
      {modDataManager::InitializeIgnoredThreatsData,
       modDataManager::IsInitializedIgnoredThreatsData, kIgnoredThreatsDataFileName,
       kIgnoredThreatsRoot},
      {modDataManager::InitializeScanHistoryData, modDataManager::IsInitializedScanHistoryData,
       kScanHistoryDataFileName, kScanHistoryRoot},
      {modDataManager::InitializeQuarantineData, modDataManager::IsInitializedQuarantineData,
       kQuarantineDataFileName, kQuarantineRoot},
      {modDataManager::InitializeSettingsData, modDataManager::IsInitializedSettingsData,
       kSettingsDataFileName, kSettingsRoot},
  };
  for (const auto& c : cases) {
    // Checking the unloaded state first makes the later true result prove that Initialize did the
    // loading.
    EXPECT_FALSE(c.isInitialized()) << c.file;
    c.initialize();
    EXPECT_TRUE(c.isInitialized()) << c.file;
    auto tree = ReadDataFile(c.file);
    // One entry means Initialize added nothing to the file but the root.
    ASSERT_EQ(tree->Count(), 1) << c.file;
    EXPECT_EQ(tree->Keys(1), c.root);
    ASSERT_TRUE(tree->Child(c.root)) << c.file;
    EXPECT_EQ(tree->Child(c.root)->Count(), 0) << c.file;
  }
  EXPECT_TRUE(ErrorLogLines().empty());
}

// Existing entries survive loading. "Other" and Settings/A = "1" are kept in a file that has its
// root. In a file without its root, the root is added after what is already there.
TEST_F(DataManagerTest, PlainFileKeepsItsEntriesAndGainsAMissingRoot) {
  WriteDataFile(kSettingsDataFileName, *Tree(R"({"Other": 1, "Settings": {"A": "1"}})"));
  modDataManager::InitializeSettingsData();
  // This reads the collection held in the engine state, not the file, so it checks what loading
  // returned.
  auto settings = CurrentEngineState().settingsData->Child(kSettingsRoot);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->Item(Variant("A")).AsString(), "1");

  WriteDataFile(kQuarantineDataFileName, *Tree(R"({"Other": 1})"));
  modDataManager::InitializeQuarantineData();
  auto tree = ReadDataFile(kQuarantineDataFileName);
  // There are two entries: "Other" stays at position 1 and the missing root is appended at
  // position 2, not put in front.
  ASSERT_EQ(tree->Count(), 2);
  EXPECT_EQ(tree->Keys(2), kQuarantineRoot);
}

// A new scan-locations file gets a version of "1.0" and the six lists in a fixed order. The test
// digest is stored as an Integer 11111, matching the int16_t kind of kTestDigestThreatID.
TEST_F(DataManagerTest, NewScanLocationsHoldTheSkeletonAndTheTestDigest) {
  // A server installation never asks the definition update library, so the log holds only the
  // missing-file line.
  CurrentEngineState().currentVersionType = VersionTypeServer;
  modDataManager::InitializeScanData();
  EXPECT_TRUE(modDataManager::IsInitializedScanData());
  auto tree = ReadDataFile(kScanDataFileName);
  EXPECT_EQ(tree->Item(Variant(kVersionKey)).AsString(), "1.0");
  auto locations = tree->Child(kScanLocationsKey);
  ASSERT_TRUE(locations);
  const char* lists[] = {"FilesMD5", "FilesName", "FilesPath", "Folders", "Registry", "Cookies"};
  ASSERT_EQ(locations->Count(), 6);
  // Keys is 1-based, so list i sits at position i + 1.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(locations->Keys(i + 1), lists[i]);
  Variant test = locations->Child(kFilesMD5Key)->Item(Variant(kTestDigest));
  EXPECT_EQ(test.Kind(), VariantKind::Integer);
  EXPECT_EQ(test.AsLong(), 11111);

  // The missing file is logged with number 0 and the full path; a server asks for no update.
  auto lines = ErrorLogLines();
  ASSERT_EQ(lines.size(), 1u);
  // A log line starts with the error number followed by "::ln ". The message, path, module and
  // procedure come after it, separated by colons.
  EXPECT_TRUE(lines[0].starts_with("0::ln ")) << lines[0];
  EXPECT_NE(lines[0].find(":Missing file Scan Data " + EnginePath(kScanDataFileName) +
                          "::zelASThreatAudit:modDataManager:InitializeScanData::"),
            std::string::npos)
      << lines[0];
}

// An existing scan-locations file keeps its own version "7.2" and its own FilesMD5 entry "abc" =
// 5. Only the absent Cookies list and the test digest are added, and nothing is logged.
TEST_F(DataManagerTest, ScanLocationsGainMissingListsAndKeepTheirOwn) {
  WriteDataFile(kScanDataFileName,
                *Tree(R"({"Version": "7.2", "ScanLocations": {"FilesMD5": {"abc": 5},
                          "FilesName": {}, "FilesPath": {}, "Folders": {}, "Registry": {}}})"));
  modDataManager::InitializeScanData();
  auto tree = ReadDataFile(kScanDataFileName);
  EXPECT_EQ(tree->Item(Variant(kVersionKey)).AsString(), "7.2");
  auto locations = tree->Child(kScanLocationsKey);
  ASSERT_EQ(locations->Count(), 6);
  // The missing list is appended, so it lands at position 6 after the five lists already present.
  EXPECT_EQ(locations->Keys(6), "Cookies");
  auto md5 = locations->Child(kFilesMD5Key);
  EXPECT_EQ(md5->Item(Variant("abc")).AsLong(), 5);
  EXPECT_TRUE(md5->Exists(kTestDigest));
  EXPECT_TRUE(ErrorLogLines().empty());
}

// The catalog file depends on the language. With Spanish and no Spanish_ file, the English file is
// loaded and its path recorded in threatDataPath. With French and a French_ file present, that
// file is loaded. The Version values "en" and "fr" only mark which file was read.
TEST_F(DataManagerTest, CatalogFollowsTheLanguageAndFallsBackToEnglish) {
  WriteDataFile(kThreatDataFileName, *Tree(R"({"Version": "en"})"));
  CurrentEngineState().currentLanguage = LanguageSpanish;
  modDataManager::InitializeThreatData();
  EXPECT_EQ(CurrentEngineState().threatData->Item(Variant(kVersionKey)).AsString(), "en");
  EXPECT_EQ(CurrentEngineState().threatDataPath, EnginePath(kThreatDataFileName));
  EXPECT_TRUE(ErrorLogLines().empty());

  WriteDataFile("French_kvThreatAuditThreatData.kvd", *Tree(R"({"Version": "fr"})"));
  CurrentEngineState().currentLanguage = LanguageFrench;
  // Initialize runs again without Uninitialize, and the French catalog replaces the English one in
  // the state.
  modDataManager::InitializeThreatData();
  EXPECT_EQ(CurrentEngineState().threatData->Item(Variant(kVersionKey)).AsString(), "fr");
}

// With no catalog in any language, one missing-file line names the English path. The English file
// is then created and no Spanish file appears.
TEST_F(DataManagerTest, MissingCatalogIsLoggedOnceWithTheEnglishPathAndCreatedEmpty) {
  CurrentEngineState().currentLanguage = LanguageSpanish;
  CurrentEngineState().currentVersionType = VersionTypeServer;
  modDataManager::InitializeThreatData();
  auto lines = ErrorLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(":Missing file Threat Data " + EnginePath(kThreatDataFileName) + "::"),
            std::string::npos)
      << lines[0];
  auto tree = ReadDataFile(kThreatDataFileName);
  // The new catalog holds only Version, unlike the scan-locations skeleton, which also gets its
  // lists.
  ASSERT_EQ(tree->Count(), 1);
  EXPECT_EQ(tree->Item(Variant(kVersionKey)).AsString(), "1.0");
  EXPECT_FALSE(EngineFileExists("Spanish_kvThreatAuditThreatData.kvd"));
}

// A collection that is present but empty still counts as not loaded.
TEST_F(DataManagerTest, LoadedTestIsFalseForAnEmptyCollection) {
  CurrentEngineState().threatData = std::make_shared<KVCollection>();
  EXPECT_FALSE(modDataManager::IsInitializedThreatData());
}

// A file of garbage bytes is renamed aside with its bytes intact, and a fresh file with the root
// takes its place. The collection counts as loaded, and exactly one line with number 321 names the
// kept copy and the procedure.
TEST_F(DataManagerTest, DamagedFileIsKeptAsideNeverOverwritten) {
  const std::string garbage = "this is not a data file";
  WriteEngineFile(kIgnoredThreatsDataFileName, garbage);
  modDataManager::InitializeIgnoredThreatsData();

  EXPECT_TRUE(modDataManager::IsInitializedIgnoredThreatsData());
  // This collects every engine-folder name that starts with the file name plus ".damaged-", that
  // is, every copy kept aside.
  auto kept = EngineFolderNames(std::string(kIgnoredThreatsDataFileName) + ".damaged-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadEngineFile(kept[0]), garbage);
  auto tree = ReadDataFile(kIgnoredThreatsDataFileName);
  EXPECT_TRUE(tree->Child(kIgnoredThreatsRoot));

  auto lines = ErrorLogLines();
  ASSERT_EQ(lines.size(), 1u);
  // 321 is the number Load raises for a damaged or foreign file.
  EXPECT_TRUE(lines[0].starts_with("321::ln ")) << lines[0];
  EXPECT_NE(lines[0].find(kept[0]), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(":modDataManager:InitializeIgnoredThreatsData::"), std::string::npos);

  // A second damaged copy within the same second gets a name of its own.
  modDataManager::UninitializeIgnoredThreatsData();
  WriteEngineFile(kIgnoredThreatsDataFileName, garbage);
  modDataManager::InitializeIgnoredThreatsData();
  // Two copies prove that the second rename did not replace the first one.
  EXPECT_EQ(EngineFolderNames(std::string(kIgnoredThreatsDataFileName) + ".damaged-").size(), 2u);
}

// A damaged definition file is first renamed and logged with 321. It is then handled exactly like
// a missing file: a second line is logged and the skeleton is created.
TEST_F(DataManagerTest, DamagedDefinitionFileIsKeptAsideAndTreatedAsMissing) {
  WriteEngineFile(kScanDataFileName, "garbage");
  CurrentEngineState().currentVersionType = VersionTypeServer;
  modDataManager::InitializeScanData();
  EXPECT_TRUE(modDataManager::IsInitializedScanData());
  EXPECT_EQ(EngineFolderNames(std::string(kScanDataFileName) + ".damaged-").size(), 1u);
  auto lines = ErrorLogLines();
  // The rename is logged before the missing-file line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("321::")) << lines[0];
  EXPECT_NE(lines[1].find(":Missing file Scan Data "), std::string::npos) << lines[1];
  EXPECT_TRUE(ReadDataFile(kScanDataFileName)->Child(kScanLocationsKey));
}

// A folder at the file's path makes the write fail. Persist then returns false, logs one line
// naming itself, and the unsaved entry stays in memory.
TEST_F(DataManagerTest, SaveFailureIsLoggedAndLeavesTheTreeAlone) {
  modDataManager::InitializeQuarantineData();
  auto& data = CurrentEngineState().quarantineData;
  // Add takes the value first and the key second: key "Q1", value "x".
  data->Child(kQuarantineRoot)->Add(Variant("x"), "Q1");
  // A folder where the file should be makes the save fail.
  ASSERT_EQ(machine_->Files().DeleteFile(EnginePath(kQuarantineDataFileName)), os::kErrorSuccess);
  ASSERT_EQ(machine_->Files().CreateDirectory(EnginePath(kQuarantineDataFileName)),
            os::kErrorSuccess);
  EXPECT_FALSE(modDataManager::PersistQuarantineData());
  EXPECT_TRUE(data->Child(kQuarantineRoot)->Exists("Q1"));
  auto lines = ErrorLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(":modDataManager:PersistQuarantineData::"), std::string::npos);
}

// Release resets the state pointer and also empties the collection object. Another holder of the
// same pointer therefore sees zero entries.
TEST_F(DataManagerTest, ReleaseClearsAndDropsTheCollection) {
  modDataManager::InitializeScanHistoryData();
  auto held = CurrentEngineState().scanHistoryData;
  modDataManager::UninitializeScanHistoryData();
  EXPECT_FALSE(CurrentEngineState().scanHistoryData);
  // held keeps the object alive, so a count of 0 proves the collection was cleared and not merely
  // dropped.
  EXPECT_EQ(held->Count(), 0);
  EXPECT_FALSE(modDataManager::IsInitializedScanHistoryData());
  // Releasing what is not loaded is harmless.
  modDataManager::UninitializeScanHistoryData();
  EXPECT_TRUE(ErrorLogLines().empty());
}

}  // namespace
}  // namespace vornex
