// The scan history: filing scans in the stored layout, rebuilding them, marking threats,
// delete and truncate, look-ups by date and threat, and the running totals.
#include "history/scan_history.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "catalog/threat_lite.h"
#include "engine/engine_test_fixture.h"
#include "engine/state.h"
#include "scan/scan.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"
#include "store/kv_json.h"

namespace vornex {
namespace {

using testing::EngineTest;

// Three catalog threats. T20's "A" entry comes back as the rebuilt threat's Author, and T30
// carries only a name. Any other threat ID, such as 77 below, is missing from the catalog.
constexpr char kCatalog[] = R"({"Version": "1.0", "Threats": {
  "T10": {"TN": "Evil Toolbar", "C": "Toolbar", "TT": 3, "TL": 4},
  "T20": {"TN": "Dialer", "C": "dialer", "A": "Dial Inc"},
  "T30": {"TN": "Third"}}})";

// Cast through unsigned so the value fits int32: 0x80000002 is 2147483650 unsigned, which wraps to
// 2147483650 - 4294967296 = -2147483646, the RegHive number expected in the stored record.
const int32_t kHklm = static_cast<int32_t>(0x80000002u);

class ScanHistoryTest : public EngineTest {
 protected:
  // Order matters: the catalog must be written before any Add looks up threat summaries. The
  // ScanHistory is created last, so it loads the history file of the engine that was just opened.
  void SetUp() override {
    auto builder = Builder();
    builder.File("C:\\evil\\bar.dll", "dll bytes");
    Open(builder);
    WriteDataFile(kThreatDataFileName, *Tree(kCatalog));
    history_ = std::make_shared<ScanHistory>();
  }

  // A finished scan that started at start and ran for `seconds`.
  std::shared_ptr<Scan> MakeScan(Date start, int seconds = 90) {
    // Makes the new scan the engine state's current scan before its dates are set.
    auto scan = std::make_shared<Scan>();
    CurrentEngineState().currentScan = scan;
    scan->StartDate(start);
    // Through its text, as a clock to the second gives it.
    scan->EndDate(*Date::Parse(Date(start.Value() + seconds / 86400.0).ToString()));
    return scan;
  }

  // A scan with three threats and a location of every kind.
  std::shared_ptr<Scan> ScanWithDetections(Date start) {
    // Five locations across three threats. The ScanType argument picks the counter: the three
    // ScanTypeFiles calls give DetectedFileCount 3, and the cookie and registry calls give 1 each,
    // for a total of 5.
    auto scan = MakeScan(start);
    scan->AddDetectedThreatCookie(ScanTypeCookies, 20, "adserver", "C:\\c\\u@adserver[1].txt");
    scan->AddDetectedThreatFile(ScanTypeFiles, 10, "0123", "C:\\evil\\bar.dll");
    scan->AddDetectedThreatFolder(ScanTypeFiles, 10, "C:\\evil");
    scan->AddDetectedThreatRegKey(ScanTypeRegistry, 10, kHklm, "Software\\Evil", "Run", "x.exe");
    auto custom = std::make_shared<ThreatLocationCustom>();
    custom->CustomID(5);
    custom->CleanPriority(CustomCleanPriorityPost);
    custom->CustomData1("one");
    custom->DisplayData("shown");
    scan->AddDetectedThreatCustom(ScanTypeFiles, 30, custom);
    // Set after the detections, so the detail's ScannedFileCount can be checked against a known
    // value.
    scan->ScannedFileCount(1234);
    return scan;
  }

  // The stored history file as JSON.
  nlohmann::ordered_json Stored() { return ToJson(*ReadDataFile(kScanHistoryDataFileName)); }

  std::shared_ptr<ScanHistory> history_;
};

// Layout of a scan with no detections: dates as general date text, counts as text, IsScheduledScan
// as a bool, and each list as an empty object.
TEST_F(ScanHistoryTest, FilingAnEmptyScan) {
  auto scan = MakeScan(Date::FromParts(2026, 12, 12, 13, 32, 55));
  scan->AbortReason("stopped");
  scan->IsScheduledScan(true);
  EXPECT_EQ(history_->Add(scan), 0);

  auto stored = Stored();
  auto record = stored["ScanHistory"][scan->ScanID()];
  // Compares ordered dumps, so the key order of the record must match as well as its values.
  EXPECT_EQ(record.dump(),
            nlohmann::ordered_json::parse(
                R"({"ScanID": ")" + scan->ScanID() +
                R"(", "StartDate": "12/12/2026 1:32:55 PM", "EndDate": "12/12/2026 1:34:25 PM",
                "AbortReason": "stopped", "IsScheduledScan": true,
                "ScannedProcessCount": "0", "ScannedCookieCount": "0", "ScannedFileCount": "0",
                "ScannedRegistryCount": "0", "DetectedProcessCount": "0",
                "DetectedCookieCount": "0", "DetectedFileCount": "0",
                "DetectedRegistryCount": "0", "DetectedThreats": {},
                "QuarantinedThreats": {}, "DeletedThreats": {}})")
                .dump());
  // TotalThreatsDetected is absent, not 0. With no detections, Add must not call
  // AddTotalThreatsDetected, because a Count of 0 would add 1.
  EXPECT_EQ(stored["ScanHistoryTotals"].dump(), R"({"TotalScansRun":1})");
  EXPECT_EQ(stored["LastScanID"], scan->ScanID());
  EXPECT_EQ(history_->TotalScansRun(), 1);
  EXPECT_EQ(history_->TotalThreatsDetected(), 0);
  EXPECT_EQ(history_->GetLastScanID(), scan->ScanID());
  EXPECT_EQ(history_->Count(), 1);
  EXPECT_TRUE(ErrorLogLines().empty());
}

// The threat's action is set before filing, so the stored DetectedThreatAction reflects the scan's
// state at Add time.
TEST_F(ScanHistoryTest, FilingDetectionsStoresEveryLocationInTheLayout) {
  auto scan = ScanWithDetections(Date::FromParts(2026, 1, 2));
  scan->DetectedThreats()
      ->Find("ThreatID:20")
      ->DetectedThreatAction(DetectedThreatActionQuarantined);
  history_->Add(scan);
  // TotalThreatsDetected counts threats (3), not locations (5).
  EXPECT_EQ(history_->TotalThreatsDetected(), 3);

  auto threats = Stored()["ScanHistory"][scan->ScanID()]["DetectedThreats"];
  ASSERT_EQ(threats.size(), 3u);
  // Threats are keyed "T" plus ThreatID, in the order they were first detected. Threat 20's cookie
  // was added first.
  EXPECT_EQ(threats.begin().key(), "T20");
  // Each location list is keyed TL1, TL2 and so on. ThreatLite holds the catalog fields plus AT,
  // CQ and CRT. FileName and FolderPath are stored empty.
  EXPECT_EQ(threats["T10"].dump(),
            nlohmann::ordered_json::parse(R"({"ScanID": ")" + scan->ScanID() +
                                          R"(", "ScanType": 2, "ThreatID": 10,
                "DetectedThreatAction": 0,
                "ThreatLite": {"TN": "Evil Toolbar", "C": "Toolbar", "TT": 3, "TL": 4, "AT": 0,
                               "CQ": true, "CRT": 0},
                "ThreatLocationCookies": {},
                "ThreatLocationFiles": {"TL1": {"FileName": "",
                                                "DetectedFilePath": "C:\\evil\\bar.dll"}},
                "ThreatLocationFolders": {"TL1": {"DetectedFolderPath": "C:\\evil",
                                                  "FolderPath": ""}},
                "ThreatLocationRegKeys": {"TL1": {"RegHive": -2147483646,
                                                  "RegKey": "Software\\Evil",
                                                  "RegValueName": "Run",
                                                  "RegValueData": "x.exe"}},
                "ThreatLocationCustoms": {}})")
                .dump());
  // 1 is the stored number for DetectedThreatActionQuarantined.
  EXPECT_EQ(threats["T20"]["DetectedThreatAction"], 1);
  EXPECT_EQ(threats["T20"]["ThreatLocationCookies"]["TL1"]["Cookie"], "adserver");
  // Custom data fields never set are stored as empty strings, and CustomCleanPriorityPost is
  // stored as 1.
  EXPECT_EQ(threats["T30"]["ThreatLocationCustoms"].dump(),
            R"({"TL1":{"CustomID":5,"CleanPriority":1,"CustomData1":"one","CustomData2":"",)"
            R"("CustomData3":"","DisplayData":"shown"}})");
}

// Rebuilding must reproduce the filed values, and the dates must match exactly thanks to the
// second-rounded EndDate.
TEST_F(ScanHistoryTest, DetailRebuildsTheFiledScan) {
  auto scan = ScanWithDetections(Date::FromParts(2026, 1, 2, 8, 0, 0));
  history_->Add(scan);
  auto detail = history_->GetScanHistoryDetail(scan->ScanID());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->ScanID(), scan->ScanID());
  EXPECT_EQ(detail->StartDate(), scan->StartDate());
  EXPECT_EQ(detail->EndDate(), scan->EndDate());
  // 90 seconds becomes "1 mins 30 secs ", trailing space included.
  EXPECT_EQ(detail->TotalScanTime(), "1 mins 30 secs ");
  EXPECT_EQ(detail->ScannedFileCount(), 1234);
  EXPECT_EQ(detail->DetectedFileCount(), 3);
  // 3 file + 1 cookie + 1 registry + 0 process = 5.
  EXPECT_EQ(detail->GetTotalDetectedLocationsCount(), 5);
  ASSERT_EQ(detail->DetectedThreats()->Count(), 3);

  auto toolbar = detail->DetectedThreats()->Find("ThreatID:10");
  ASSERT_TRUE(toolbar);
  EXPECT_EQ(toolbar->ScanID(), scan->ScanID());
  EXPECT_EQ(toolbar->ScanType(), ScanTypeFiles);
  ASSERT_TRUE(toolbar->Threat());
  EXPECT_EQ(toolbar->Threat()->ThreatID(), 10);
  EXPECT_EQ(toolbar->Threat()->ThreatName(), "Evil Toolbar");
  // Collections are indexed from 1.
  ASSERT_EQ(toolbar->ThreatLocationFiles()->Count(), 1);
  EXPECT_EQ(toolbar->ThreatLocationFiles()->Item(1)->DetectedFilePath(), "C:\\evil\\bar.dll");
  // The history keeps no MD5, so it reads empty after rebuilding.
  EXPECT_EQ(toolbar->ThreatLocationFiles()->Item(1)->MD5(), "");
  ASSERT_EQ(toolbar->ThreatLocationRegKeys()->Count(), 1);
  EXPECT_EQ(toolbar->ThreatLocationRegKeys()->Item(1)->RegHive(), kHklm);
  EXPECT_EQ(toolbar->ThreatLocationRegKeys()->Item(1)->Regkey(), "Software\\Evil");
  EXPECT_EQ(toolbar->ThreatLocationFolders()->Item(1)->DetectedFolderPath(), "C:\\evil");
  auto custom = detail->DetectedThreats()->Find("ThreatID:30")->ThreatLocationCustoms();
  ASSERT_EQ(custom->Count(), 1);
  EXPECT_EQ(custom->Item(1)->CleanPriority(), CustomCleanPriorityPost);
  EXPECT_EQ(custom->Item(1)->DisplayData(), "shown");
  EXPECT_EQ(detail->DetectedThreats()->Find("ThreatID:20")->Threat()->Author(), "Dial Inc");

  // A fresh object each time: changing it changes nothing stored.
  detail->DetectedThreats()->Item(1)->ThreatID(999);
  // Item(1) is threat 20, the first stored. Re-reading shows that the earlier change to 999 was
  // never stored.
  EXPECT_EQ(history_->GetScanHistoryDetail(scan->ScanID())->DetectedThreats()->Item(1)->ThreatID(),
            20);
  EXPECT_FALSE(history_->GetScanHistoryDetail("no such scan"));
}

// A threat missing from the catalog is filed without a summary: the rebuilt Threat() is empty, but
// it still counts toward TotalThreatsDetected.
TEST_F(ScanHistoryTest, ThreatMissingFromTheCatalogIsStillFiled) {
  auto scan = MakeScan(Date::FromParts(2026, 1, 2));
  scan->AddDetectedThreatFolder(ScanTypeFiles, 77, "C:\\gone");
  history_->Add(scan);
  auto detail = history_->GetScanHistoryDetail(scan->ScanID());
  ASSERT_TRUE(detail);
  ASSERT_EQ(detail->DetectedThreats()->Count(), 1);
  EXPECT_FALSE(detail->DetectedThreats()->Item(1)->Threat());
  EXPECT_EQ(history_->TotalThreatsDetected(), 1);
}

// Marking threat 10 twice stores it once, since the list is keyed "T10". The empty ScanID call
// does nothing and logs nothing.
TEST_F(ScanHistoryTest, MarkingThreatsQuarantinedAndDeleted) {
  auto scan = ScanWithDetections(Date::FromParts(2026, 1, 2));
  history_->Add(scan);
  history_->AddQuarantinedThreat(scan->ScanID(), 10);
  history_->AddQuarantinedThreat(scan->ScanID(), 10);
  history_->AddDeletedThreat(scan->ScanID(), 20);
  history_->AddQuarantinedThreat("", 10);

  auto record = Stored()["ScanHistory"][scan->ScanID()];
  EXPECT_EQ(record["QuarantinedThreats"].dump(), R"({"T10":10})");
  EXPECT_EQ(record["DeletedThreats"].dump(), R"({"T20":20})");
  // Marking also rewrites the stored DetectedThreatAction: 1 for quarantined, 2 for deleted, and 0
  // stays for the unmarked T30.
  EXPECT_EQ(record["DetectedThreats"]["T10"]["DetectedThreatAction"], 1);
  EXPECT_EQ(record["DetectedThreats"]["T20"]["DetectedThreatAction"], 2);
  EXPECT_EQ(record["DetectedThreats"]["T30"]["DetectedThreatAction"], 0);

  auto detail = history_->GetScanHistoryDetail(scan->ScanID());
  ASSERT_EQ(detail->QuarantinedThreats()->Count(), 1);
  EXPECT_EQ(detail->QuarantinedThreats()->Item(1), 10);
  EXPECT_EQ(detail->DeletedThreats()->Item(1), 20);
  EXPECT_EQ(detail->DetectedThreats()->Find("ThreatID:10")->DetectedThreatAction(),
            DetectedThreatActionQuarantined);
  EXPECT_TRUE(ErrorLogLines().empty());
}

// Both calls leave the file unchanged. Only AddDeletedThreat logs, and the stored dump is taken
// before both calls so either one changing the file would show.
TEST_F(ScanHistoryTest, MarkingAScanThatWasNeverFiled) {
  history_->Add(MakeScan(Date::FromParts(2026, 1, 2)));
  std::string before = Stored().dump();
  history_->AddQuarantinedThreat("NOSUCHSCAN", 10);
  EXPECT_TRUE(ErrorLogLines().empty());
  history_->AddDeletedThreat("NOSUCHSCAN", 10);
  EXPECT_EQ(Stored().dump(), before);
  auto lines = ErrorLogLines();
  ASSERT_EQ(lines.size(), 1u);
  // The logged line carries the arguments, then the module and the operation's name.
  EXPECT_NE(lines[0].find(":ScanID=NOSUCHSCAN::ThreatID=10::"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(":ScanHistory:AddDeletedThreat::"), std::string::npos) << lines[0];
}

// Deletes an unknown ID, then one record, then all records. Totals and LastScanID survive every
// delete.
TEST_F(ScanHistoryTest, DeleteOneOrAllKeepsTheTotals) {
  auto first = MakeScan(Date::FromParts(2026, 1, 2));
  history_->Add(first);
  auto second = MakeScan(Date::FromParts(2026, 1, 3));
  history_->Add(second);
  history_->Delete("NOSUCHSCAN");
  EXPECT_EQ(history_->Count(), 2);
  history_->Delete(first->ScanID());
  ASSERT_EQ(history_->Count(), 1);
  EXPECT_TRUE(history_->GetScanHistoryDetail(second->ScanID()));
  history_->Delete("");
  EXPECT_EQ(history_->Count(), 0);
  EXPECT_EQ(Stored()["ScanHistory"].size(), 0u);
  EXPECT_EQ(history_->TotalScansRun(), 2);
  EXPECT_EQ(history_->GetLastScanID(), second->ScanID());
}

// Five scans on consecutive days. Only the record of the last filed scan remains, both in the
// loaded data and on disk.
TEST_F(ScanHistoryTest, TruncateKeepsOnlyTheLastScan) {
  std::string last;
  for (int day = 1; day <= 5; ++day) {
    auto scan = MakeScan(Date::FromParts(2026, 3, day));
    history_->Add(scan);
    last = scan->ScanID();
  }
  history_->Truncate();
  ASSERT_EQ(history_->Count(), 1);
  EXPECT_EQ(history_->GetScanHistoryDetails()->Item(1)->ScanID(), last);
  EXPECT_EQ(Stored()["ScanHistory"].size(), 1u);
}

// Truncating with no last scan must neither fail nor log.
TEST_F(ScanHistoryTest, TruncateOfAnEmptyHistoryChangesNothing) {
  history_->Truncate();
  EXPECT_EQ(history_->Count(), 0);
  EXPECT_TRUE(ErrorLogLines().empty());
}

// Worked cases. Month 5 matches May 2006 and May 2007, so 2. Day 17 matches 17 May and 17 June
// 2006, so 2. Year 2008 matches nothing, yet still returns a collection.
TEST_F(ScanHistoryTest, DetailsByDate) {
  history_->Add(MakeScan(Date::FromParts(2006, 5, 17)));
  history_->Add(MakeScan(Date::FromParts(2006, 6, 17)));
  history_->Add(MakeScan(Date::FromParts(2007, 5, 3)));
  struct Case {
    int16_t year, month, day;
    int32_t count;
  };
  const Case kCases[] = {{0, 0, 0, 3},  {2006, 0, 0, 2},  {0, 5, 0, 2},
                         {0, 0, 17, 2}, {2006, 5, 17, 1}, {2008, 0, 0, 0}};
  for (const Case& c : kCases) {
    auto details = history_->GetScanHistoryDetailsByDate(c.year, c.month, c.day);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->Count(), c.count) << c.year << "-" << c.month << "-" << c.day;
  }
}

// An invalid StartDate is read as the zero date. That date falls on 1899-12-30, so it matches that
// filter and not the scan's real year.
TEST_F(ScanHistoryTest, StartDateThatIsNoDateReadsAsTheZeroDate) {
  auto scan = MakeScan(Date::FromParts(2006, 5, 17));
  history_->Add(scan);
  auto tree = ReadDataFile(kScanHistoryDataFileName);
  tree->Child("ScanHistory")
      ->Child(scan->ScanID())
      ->SetItem(Variant("StartDate"), Variant("not a date"));
  WriteDataFile(kScanHistoryDataFileName, *tree);
  // Drops the loaded file, so the next ScanHistory reads the edited file from disk instead of the
  // copy already in memory.
  modDataManager::UninitializeScanHistoryData();
  ScanHistory reloaded;
  auto detail = reloaded.GetScanHistoryDetail(scan->ScanID());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->StartDate(), Date());
  EXPECT_EQ(reloaded.GetScanHistoryDetailsByDate(2006)->Count(), 0);
  EXPECT_EQ(reloaded.GetScanHistoryDetailsByDate(1899, 12, 30)->Count(), 1);
}

// Filing order decides, not dates: the second scan started a day earlier but was filed later, so
// it owns threat 10. Threat 20 appears only in the first scan.
TEST_F(ScanHistoryTest, ScanIDByThreatIDIsTheLaterFiledScan) {
  auto first = ScanWithDetections(Date::FromParts(2026, 1, 2));
  history_->Add(first);
  auto second = MakeScan(Date::FromParts(2026, 1, 1));
  second->AddDetectedThreatFolder(ScanTypeFiles, 10, "C:\\evil");
  history_->Add(second);
  EXPECT_EQ(history_->GetScanIDByThreatID(10), second->ScanID());
  EXPECT_EQ(history_->GetScanIDByThreatID(20), first->ScanID());
  EXPECT_EQ(history_->GetScanIDByThreatID(55), "");
}

// While LastScanID is stored, it wins over dates. The January scan was filed last, so it is
// returned instead of the June one.
TEST_F(ScanHistoryTest, LastDetailFallsBackToTheLatestEndDate) {
  auto late = MakeScan(Date::FromParts(2026, 6, 1));
  history_->Add(late);
  history_->Add(MakeScan(Date::FromParts(2026, 1, 1)));
  ASSERT_TRUE(history_->GetLastScanHistoryDetail());
  EXPECT_NE(history_->GetLastScanHistoryDetail()->ScanID(), late->ScanID());

  auto tree = ReadDataFile(kScanHistoryDataFileName);
  // Without LastScanID, the fallback picks the latest EndDate: June 1.
  tree->Remove(tree->Index("LastScanID"));
  WriteDataFile(kScanHistoryDataFileName, *tree);
  modDataManager::UninitializeScanHistoryData();
  ScanHistory reloaded;
  ASSERT_TRUE(reloaded.GetLastScanHistoryDetail());
  EXPECT_EQ(reloaded.GetLastScanHistoryDetail()->ScanID(), late->ScanID());
  // A midnight start is written as the date alone.
  EXPECT_EQ(reloaded.GetLastScanDate(), "6/1/2026");
}

TEST_F(ScanHistoryTest, EmptyHistoryHasNoLastScan) {
  EXPECT_FALSE(history_->GetLastScanHistoryDetail());
  EXPECT_EQ(history_->GetLastScanDate(), "");
  EXPECT_EQ(history_->GetLastScanID(), "");
  EXPECT_EQ(history_->TotalScansRun(), 0);
  EXPECT_EQ(history_->GetScanHistoryDetails()->Count(), 0);
}

// Worked sum: no argument adds 1, -4 (not above 0) adds 1, and 5 adds 5, giving 7.
TEST_F(ScanHistoryTest, Totals) {
  history_->AddTotalScansRun();
  EXPECT_EQ(history_->TotalScansRun(), 1);
  history_->AddTotalScansRun();
  EXPECT_EQ(history_->TotalScansRun(), 2);
  history_->AddTotalThreatsDetected();
  history_->AddTotalThreatsDetected(-4);
  history_->AddTotalThreatsDetected(5);
  EXPECT_EQ(history_->TotalThreatsDetected(), 7);
  // Totals keep the order their keys were first added.
  EXPECT_EQ(Stored()["ScanHistoryTotals"].dump(),
            R"({"TotalScansRun":2,"TotalThreatsDetected":7})");
}

// A stored 0 is read as a value and incremented: 0 + 1 = 1.
TEST_F(ScanHistoryTest, StoredZeroTotalStillCountsUp) {
  auto tree = Tree(R"({"ScanHistory": {}, "ScanHistoryTotals": {"TotalScansRun": 0}})");
  WriteDataFile(kScanHistoryDataFileName, *tree);
  modDataManager::UninitializeScanHistoryData();
  ScanHistory reloaded;
  reloaded.AddTotalScansRun();
  EXPECT_EQ(reloaded.TotalScansRun(), 1);
}

// Incrementing past 2147483647 leaves the total at the maximum and logs exactly one error line,
// which begins with "6::".
TEST_F(ScanHistoryTest, TotalPastTheMaximumIsAnOverflow) {
  auto tree = Tree(R"({"ScanHistory": {}, "ScanHistoryTotals": {"TotalScansRun": 2147483647}})");
  WriteDataFile(kScanHistoryDataFileName, *tree);
  modDataManager::UninitializeScanHistoryData();
  ScanHistory reloaded;
  reloaded.AddTotalScansRun();
  EXPECT_EQ(reloaded.TotalScansRun(), std::numeric_limits<int32_t>::max());
  ASSERT_EQ(ErrorLogLines().size(), 1u);
  EXPECT_EQ(ErrorLogLines()[0].rfind("6::", 0), 0u);
}

// 2147483647 + 1 overflows 32 bits, so the sum reads 0, while the stored count itself keeps the
// maximum.
TEST_F(ScanHistoryTest, DetectedLocationsSumThatOverflowsIsZero) {
  auto scan = MakeScan(Date::FromParts(2026, 1, 2));
  scan->DetectedFileCount(std::numeric_limits<int32_t>::max());
  scan->DetectedCookieCount(1);
  history_->Add(scan);
  auto detail = history_->GetScanHistoryDetail(scan->ScanID());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->DetectedFileCount(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(detail->GetTotalDetectedLocationsCount(), 0);
}

// 32770 records is past 32767, the largest signed 16-bit value. Count, the full list and Item at
// the last index must all work without logging.
TEST_F(ScanHistoryTest, MoreRecordsThanA16BitCounterHolds) {
  constexpr int32_t kRecords = 32770;
  auto tree = std::make_shared<KVCollection>();
  auto records = std::make_shared<KVCollection>();
  records->Reserve(kRecords);
  const char* kTexts[] = {"StartDate", "EndDate", "AbortReason"};
  const char* kCounts[] = {"ScannedProcessCount",  "ScannedCookieCount",   "ScannedFileCount",
                           "ScannedRegistryCount", "DetectedProcessCount", "DetectedCookieCount",
                           "DetectedFileCount",    "DetectedRegistryCount"};
  // Each record is built directly in the stored layout (counts as text, lists as empty
  // collections), keyed by its own ScanID.
  for (int32_t i = 1; i <= kRecords; ++i) {
    auto record = std::make_shared<KVCollection>();
    std::string id = "S" + std::to_string(i);
    record->Add(Variant(id), "ScanID");
    for (const char* key : kTexts) record->Add(Variant("1/2/2026"), key);
    record->Add(Variant(false), "IsScheduledScan");
    for (const char* key : kCounts) record->Add(Variant("0"), key);
    for (const char* key : {"DetectedThreats", "QuarantinedThreats", "DeletedThreats"}) {
      record->Add(std::make_shared<KVCollection>(), key);
    }
    records->Add(record, id);
  }
  tree->Add(records, "ScanHistory");
  WriteDataFile(kScanHistoryDataFileName, *tree);
  modDataManager::UninitializeScanHistoryData();
  ScanHistory reloaded;
  EXPECT_EQ(reloaded.Count(), kRecords);
  auto details = reloaded.GetScanHistoryDetails();
  ASSERT_TRUE(details);
  EXPECT_EQ(details->Count(), kRecords);
  EXPECT_EQ(details->Item(kRecords)->ScanID(), "S32770");
  EXPECT_TRUE(ErrorLogLines().empty());
}

}  // namespace
}  // namespace vornex
