// Catalog look-ups, threat summaries both ways, and the derived display values of a record.
#include "catalog/threats.h"

#include <gtest/gtest.h>

#include "catalog/threat_lite.h"
#include "catalog/threat_summary.h"
#include "catalog/threat_texts.h"
#include "engine/engine_test_fixture.h"
#include "engine/state.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex {
namespace {

using testing::EngineTest;

// T1 has only a name, to exercise the defaults. T1234 fills every key the record reader uses, with
// TT in a "$integer" wrapper so it keeps an integer kind. T7 is a cookie whose author is empty.
constexpr char kCatalog[] = R"({"Version": "1.0", "Threats": {
  "T1": {"TN": "Only A Name"},
  "T1234": {"TN": "Evil Toolbar", "C": "Toolbar", "TT": {"$integer": 3}, "D": "Shows ads",
            "A": "Evil Inc", "AU": "http://evil.example", "TL": 4, "AT": 1,
            "AD": "Uninstall it first.", "CQ": false, "CRT": 5, "CD": "script"},
  "T7": {"TN": "Cookie", "C": "COOKIE", "A": ""}}})";

// Every test here works on the catalog file written in SetUp; tests that need another catalog
// overwrite the file.
class ThreatsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The catalog is only written to disk, so each Threats call finds it unloaded and loads it
    // itself.
    WriteDataFile(kThreatDataFileName, *Tree(kCatalog));
  }
};

// A record holding only TN gives empty texts, CanQuarantine true, no custom removal and a stored
// level of 0.
TEST_F(ThreatsTest, RecordWithOnlyANameTakesTheDefaults) {
  auto threat = Threats().GetThreatByThreatID(1);
  ASSERT_TRUE(threat);
  EXPECT_EQ(threat->ThreatID(), 1);
  EXPECT_EQ(threat->ThreatName(), "Only A Name");
  EXPECT_EQ(threat->Category(), "");
  EXPECT_TRUE(threat->CanQuarantine());
  EXPECT_EQ(threat->CustomRemovalType(), CustomRemovalTypeNone);
  EXPECT_EQ(threat->ThreatLevel(), 0);
  // With no stored level, GetThreatLevel falls back to the category-derived level: 2 for the empty
  // category, which displays as "High".
  EXPECT_EQ(threat->GetThreatLevel(), 2);
  EXPECT_EQ(threat->GetThreatLevelDisplayName(), "High");
  // A threat built from the catalog has no file locations attached.
  EXPECT_FALSE(threat->ThreatLocationFiles());
}

// Each catalog key lands in its field: TT's integer in ThreatType, "CQ": false in CanQuarantine,
// and CRT in CustomRemovalTypeCustomScript.
TEST_F(ThreatsTest, FullRecordFillsEveryField) {
  auto threat = Threats().GetThreatByThreatID(1234);
  ASSERT_TRUE(threat);
  EXPECT_EQ(threat->ThreatName(), "Evil Toolbar");
  EXPECT_EQ(threat->Category(), "Toolbar");
  EXPECT_EQ(threat->ThreatType(), 3);
  EXPECT_EQ(threat->DescriptionShort(), "Shows ads");
  EXPECT_EQ(threat->Author(), "Evil Inc");
  EXPECT_EQ(threat->AuthorURL(), "http://evil.example");
  EXPECT_EQ(threat->ThreatLevel(), 4);
  EXPECT_EQ(threat->AdviseType(), 1);
  EXPECT_EQ(threat->AdviseDetails(), "Uninstall it first.");
  EXPECT_FALSE(threat->CanQuarantine());
  EXPECT_EQ(threat->CustomRemovalType(), CustomRemovalTypeCustomScript);
  EXPECT_EQ(threat->CustomData(), "script");
  // Stored level 4 displays as "Moderate"; the stored value is used rather than the 2 a Toolbar
  // category would imply.
  EXPECT_EQ(threat->GetThreatLevelDisplayName(), "Moderate");
  EXPECT_EQ(threat->GetDescriptionDisplay(), "Shows ads");
  // The advice display is the advice text for type 1 at level 4, then CR LF, then the record's own
  // AdviseDetails.
  EXPECT_EQ(threat->GetAdviseDisplay(),
            "This threat should be removed or quarantined.\r\nUninstall it first.");
  // Two requests give two records: changing one changes nothing stored.
  threat->ThreatName("changed");
  // Renaming the returned object changes nothing stored, because a second look-up builds a fresh
  // Threat that still carries the catalog's name.
  EXPECT_EQ(Threats().GetThreatByThreatID(1234)->ThreatName(), "Evil Toolbar");
}

// Absent threats and absent entries are not errors: no object or "" is returned, and nothing is
// written to the error log.
TEST_F(ThreatsTest, TextLookupsAndAbsentThreats) {
  Threats threats;
  EXPECT_FALSE(threats.GetThreatByThreatID(999));
  EXPECT_EQ(threats.GetThreatDisplayName(999), "");
  EXPECT_EQ(threats.GetThreatDisplayName(1234), "Evil Toolbar");
  EXPECT_EQ(threats.GetThreatCategory(1234), "Toolbar");
  EXPECT_EQ(threats.GetThreatCategory(1), "");
  // The integer TT entry is returned as its decimal text; T1 has no TT, so it gives "".
  EXPECT_EQ(threats.GetThreatThreatType(1234), "3");
  EXPECT_EQ(threats.GetThreatThreatType(1), "");
  EXPECT_TRUE(ErrorLogLines().empty());
}

// A look-up that loads the catalog releases it again, except a GetThreatByThreatID that finds
// nothing.
TEST_F(ThreatsTest, CallsReleaseTheCatalogTheyLoaded) {
  Threats threats;
  threats.GetThreatDisplayName(1234);
  EXPECT_FALSE(modDataManager::IsInitializedThreatData());
  ASSERT_TRUE(threats.GetThreatByThreatID(1234));
  EXPECT_FALSE(modDataManager::IsInitializedThreatData());
  // A look-up that finds nothing keeps the catalog it loaded.
  EXPECT_FALSE(threats.GetThreatByThreatID(999));
  // The miss left the catalog loaded, so the next call finds it loaded, treats it as someone
  // else's and does not release it.
  EXPECT_TRUE(modDataManager::IsInitializedThreatData());
  // A catalog loaded by someone else stays loaded.
  ASSERT_TRUE(threats.GetThreatByThreatID(1));
  EXPECT_TRUE(modDataManager::IsInitializedThreatData());
}

// A catalog with a Version but no "Threats" entry finds nothing and logs no error; it does not
// fail as a missing object would.
TEST_F(ThreatsTest, EmptyCatalogFindsNothing) {
  WriteDataFile(kThreatDataFileName, *Tree(R"({"Version": "1.0"})"));
  EXPECT_FALSE(Threats().GetThreatByThreatID(1));
  EXPECT_EQ(Threats().GetThreatDisplayName(1), "");
  EXPECT_TRUE(ErrorLogLines().empty());
}

TEST_F(ThreatsTest, LocationLookupOfRegistryIsNoObject) {
  // Registry locations return no object, and so does an out-of-range kind such as 9; both are
  // rejected before any scan data is loaded.
  EXPECT_FALSE(Threats().GetThreatByLocation("HKEY_LOCAL_MACHINE\\SOFTWARE\\Evil",
                                             ThreatLocationTypeRegistry));
  EXPECT_FALSE(Threats().GetThreatByLocation("x", static_cast<enThreatLocationTypes>(9)));
}

// Files answer by the file test (digest of a listed name, or listed path), folders by the
// folder test (listed and present), cookies by their site; the scan locations are loaded for
// the call and released again, and a table of the machine's folders stands in outside a scan.
TEST_F(ThreatsTest, LocationLookupAsksTheDetectionOfItsKind) {
  // The baseline gives evil.exe and other.exe the same content and creates the Evil Co folder; no
  // "Gone" folder exists.
  auto builder = Builder();
  builder.Baseline()
      .File("C:\\WINDOWS\\system32\\evil.exe", "evil program")
      .File("C:\\WINDOWS\\system32\\evil.dll", "evil library")
      .File("C:\\WINDOWS\\system32\\other.exe", "evil program")
      .Folder("C:\\Program Files\\Evil Co");
  Open(builder);
  WriteDataFile(kThreatDataFileName, *Tree(kCatalog));
  // Scan locations are written in lower case with %windows% and %program_files% tokens, which the
  // path table must translate before matching the real paths.
  WriteDataFile(kScanDataFileName, *Tree(R"({"Version": "1.0", "ScanLocations": {
      "FilesMD5": {"79c2994a613d3251390aba7558f50676": 1234}, "FilesName": {"evil.exe": 1234},
      "FilesPath": {"%windows%\\system32\\evil.dll": 7},
      "Folders": {"%program_files%\\evil co": 1, "%program_files%\\gone": 1234},
      "Registry": {}, "Cookies": {"evil.example": 7}}})"));
  struct Case {
    const char* location;
    enThreatLocationTypes type;
    int32_t threatID;  // 0: no object
  };
  // File matches ignore case, as "EVIL.exe" shows. other.exe shares evil.exe's content but its
  // name is not listed, so it is not found. A listed folder that is absent, or a file path asked
  // as a folder, gives no object. Cookie sites match regardless of case.
  const Case cases[] = {
      {"C:\\WINDOWS\\System32\\EVIL.exe", ThreatLocationTypeFile, 1234},
      {"C:\\WINDOWS\\system32\\evil.dll", ThreatLocationTypeFile, 7},
      {"C:\\WINDOWS\\system32\\other.exe", ThreatLocationTypeFile, 0},  // name not listed
      {"C:\\WINDOWS\\system32\\missing.exe", ThreatLocationTypeFile, 0},
      {"C:\\Program Files\\Evil Co", ThreatLocationTypeFolder, 1},
      {"C:\\Program Files\\Gone", ThreatLocationTypeFolder, 0},  // listed, not present
      {"C:\\WINDOWS\\system32\\evil.exe", ThreatLocationTypeFolder, 0},
      {"Evil.Example", ThreatLocationTypeCookie, 7},
      {"good.example", ThreatLocationTypeCookie, 0},
      {"C:\\Program Files\\Evil Co", ThreatLocationTypeRegistry, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    auto threat = Threats().GetThreatByLocation(c.location, c.type);
    // No object counts as threat ID 0, so misses and hits compare against the same column.
    EXPECT_EQ(threat ? threat->ThreatID() : 0, c.threatID);
    // Each call loaded the scan data itself and must have released it before returning.
    EXPECT_FALSE(modDataManager::IsInitializedScanData());
  }
  // Scan locations loaded by someone else stay loaded.
  modDataManager::InitializeScanData();
  // With the scan data loaded beforehand, the call neither loads nor releases it, and it stays
  // loaded afterwards.
  EXPECT_TRUE(Threats().GetThreatByLocation("evil.example", ThreatLocationTypeCookie));
  EXPECT_TRUE(modDataManager::IsInitializedScanData());
  EXPECT_TRUE(ErrorLogLines().empty());
}

// T7's summary keeps the keys TN, C, TT, TL, AT, CQ and CRT, in that order. The empty author is
// left out, and TT keeps the Long kind. CQ is written as true although T7 has no CQ entry.
TEST_F(ThreatsTest, SummaryLeavesOutEmptyTextsAndKeepsKinds) {
  auto summary = modThreats::CreateThreatLiteKVO(7);
  ASSERT_TRUE(summary);
  std::vector<std::string> keys;
  for (const auto& entry : *summary) keys.push_back(entry.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"TN", "C", "TT", "TL", "AT", "CQ", "CRT"}));
  EXPECT_EQ(summary->Item(Variant("TT")).Kind(), VariantKind::Long);
  EXPECT_EQ(summary->Item(Variant("CQ")), Variant(true));

  auto lite = modThreats::GetThreatLiteFromKVO(summary);
  ASSERT_TRUE(lite);
  // A summary carries no threat ID, so the object read back has ID 0.
  EXPECT_EQ(lite->ThreatID(), 0);
  EXPECT_EQ(lite->Author(), "");
  EXPECT_EQ(lite->Category(), "COOKIE");
  // The upper-case category "COOKIE" still derives level 5, shown as "Low".
  EXPECT_EQ(lite->GetThreatLevel(), 5);
  EXPECT_EQ(lite->GetThreatLevelDisplayName(), "Low");

  auto full = modThreats::CreateThreatLiteKVO(1234);
  ASSERT_TRUE(full);
  // All twelve keys of T1234 are non-empty, so its summary keeps every one.
  EXPECT_EQ(full->Count(), 12);
  auto back = modThreats::GetThreatLiteFromKVO(full);
  EXPECT_EQ(back->CustomRemovalType(), CustomRemovalTypeCustomScript);
  EXPECT_FALSE(back->CanQuarantine());
  EXPECT_EQ(back->AdviseDetails(), "Uninstall it first.");

  // A missing threat gives no summary, and a null summary gives no object.
  EXPECT_FALSE(modThreats::CreateThreatLiteKVO(999));
  EXPECT_FALSE(modThreats::GetThreatLiteFromKVO(nullptr));
  // A summary without "CQ" and "CRT" reads as quarantinable with no custom removal.
  auto bare = modThreats::GetThreatLiteFromKVO(Tree(R"({"TN": "x"})"));
  // A summary without CQ and CRT reads back as quarantinable with no custom removal.
  EXPECT_TRUE(bare->CanQuarantine());
  EXPECT_EQ(bare->CustomRemovalType(), CustomRemovalTypeNone);
}

TEST_F(ThreatsTest, LiteFromTheCatalogCopiesTheFields) {
  auto lite = modThreats::GetThreatLiteByThreatID(1234);
  ASSERT_TRUE(lite);
  // A lite copy built from the catalog carries the fields but not the threat ID, which stays 0.
  EXPECT_EQ(lite->ThreatID(), 0);
  EXPECT_EQ(lite->ThreatName(), "Evil Toolbar");
  EXPECT_EQ(lite->ThreatType(), 3);
  EXPECT_EQ(lite->AuthorURL(), "http://evil.example");
  EXPECT_EQ(lite->CustomData(), "script");
  EXPECT_FALSE(modThreats::GetThreatLiteByThreatID(999));
}

TEST_F(ThreatsTest, DisplayFallbacks) {
  ThreatLite lite;
  lite.Category("Stealth Loader");
  // With no DescriptionShort, the description display falls back to the category text, which is ""
  // for a category outside the table.
  EXPECT_EQ(lite.GetDescriptionDisplay(), "");
  lite.Category("Worm");
  EXPECT_TRUE(lite.GetDescriptionDisplay().starts_with("A worm is program that propagates"));
  lite.AdviseType(2);
  lite.ThreatLevel(5);
  // With no AdviseDetails, the advice display is the advice text alone, without the CR LF
  // separator.
  EXPECT_EQ(lite.GetAdviseDisplay(), lite.GetAdviseTypeDescription());
  EXPECT_EQ(lite.GetAdviseDisplay().find("\r\n"), std::string::npos);
  // A default ThreatType has no description text.
  EXPECT_EQ(lite.GetThreatTypeDescription(), "");
  EXPECT_EQ(lite.GetThreatLevelDescription(), modThreats::GetThreatLevelDescription(5));
}

}  // namespace
}  // namespace vornex
