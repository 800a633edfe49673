// The scan record: filing detections with their duplicate rules, counters and events, the
// duration text, the path look-ups and the scan results XML.
#include "scan/scan.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/text.h"
#include "catalog/threat_lite.h"
#include "engine/engine_test_fixture.h"
#include "engine/state.h"
#include "history/ignored_threats.h"
#include "platform/file_explorer.h"
#include "scan/scanner_callback.h"
#include "store/data_manager.h"

namespace vornex {
namespace {

using testing::EngineTest;

// Catalog keys as the report tests show them: TN is the name, C the category, TT the type, TL the
// level and D the description. T20 carries markup and quotes for the escaping test, and T30 has no
// type, level or description.
constexpr char kCatalog[] = R"({"Version": "1.0", "Threats": {
  "T10": {"TN": "Evil Toolbar", "C": "Toolbar", "TT": 3, "TL": 4, "D": "Shows ads"},
  "T20": {"TN": "a<b & \"c\"", "C": "Ad<ware>", "TT": -1, "TL": 0, "D": "It's \"bad\""},
  "T30": {"TN": "Plain", "C": "adware"}}})";

// Records every event in order, and can answer RequestScanAbort with true.
class RecordingSink : public __ScannerCallback {
 public:
  void StartingLocation(const std::string& szLocation, enScanType ScanType) override {
    events.push_back("start:" + szLocation + ":" + std::to_string(ScanType));
  }
  void ThreatDetected(const std::string& szLocation, enScanType ScanType,
                      int32_t ThreatID) override {
    events.push_back("detected:" + szLocation + ":" + std::to_string(ScanType) + ":" +
                     std::to_string(ThreatID));
  }
  void ScanAborted(const std::string& szReason) override {
    events.push_back("aborted:" + szReason);
  }
  // Leaves blnAbort as the caller set it unless answerAbort is on.
  void RequestScanAbort(bool& blnAbort) override {
    if (answerAbort) blnAbort = true;
  }

  std::vector<std::string> events;
  bool answerAbort = false;
};

class ScanTest : public EngineTest {
 protected:
  // The files and the folder must exist before Open, because filing checks the disk. The catalog
  // is written and loaded before the scan exists so that detections find their threat records. The
  // scan is made the engine's current scan, and the sink is reached through a ScannerCallback
  // connected to it.
  void SetUp() override {
    auto builder = Builder();
    builder.File("C:\\evil\\bar.dll", "dll bytes")
        .File("C:\\evil\\other.exe", "exe bytes")
        .File("C:\\Program Files\\Long Folder Name\\tool.exe", "x")
        .Folder("C:\\evil\\sub");
    Open(builder);
    WriteDataFile(kThreatDataFileName, *Tree(kCatalog));
    modDataManager::InitializeThreatData();
    scan_ = std::make_shared<Scan>();
    CurrentEngineState().currentScan = scan_;
    sink_ = std::make_shared<RecordingSink>();
    auto callback = std::make_shared<ScannerCallback>();
    callback->Connect(sink_);
    scan_->Callback(callback);
  }

  // Looks a threat's detection up by its key; a null result means nothing was filed for that id.
  std::shared_ptr<DetectedThreat> Detection(int32_t id) {
    return scan_->DetectedThreats()->Find(DetectionKey(id));
  }

  std::shared_ptr<Scan> scan_;
  std::shared_ptr<RecordingSink> sink_;
};

TEST_F(ScanTest, NewScanHasAnIdentifierAndNothingFiled) {
  // The identifier is 30 characters long and differs between two scans, and a new scan has no
  // start date.
  EXPECT_EQ(scan_->ScanID().size(), 30u);
  EXPECT_NE(Scan().ScanID(), scan_->ScanID());
  EXPECT_EQ(scan_->DetectedThreats()->Count(), 0);
  EXPECT_EQ(scan_->StartDate(), Date());
}

TEST_F(ScanTest, FirstHitFilesTheThreatWithItsCatalogRecord) {
  scan_->AddDetectedThreatFile(ScanTypeFiles, 10, "0123", "C:\\evil\\bar.dll");
  ASSERT_EQ(scan_->DetectedThreats()->Count(), 1);
  auto detection = scan_->DetectedThreats()->Item(1);
  EXPECT_EQ(detection->ThreatID(), 10);
  EXPECT_EQ(detection->ScanID(), scan_->ScanID());
  EXPECT_EQ(detection->ScanType(), ScanTypeFiles);
  EXPECT_EQ(detection->DetectedThreatAction(), DetectedThreatActionNone);
  ASSERT_TRUE(detection->Threat());
  EXPECT_EQ(detection->Threat()->ThreatName(), "Evil Toolbar");
  EXPECT_EQ(detection->Threat()->ThreatID(), 10);
  ASSERT_EQ(detection->ThreatLocationFiles()->Count(), 1);
  EXPECT_EQ(detection->ThreatLocationFiles()->Item(1)->MD5(), "0123");
  EXPECT_EQ(detection->ThreatLocationFiles()->Item(1)->DetectedFilePath(), "C:\\evil\\bar.dll");
  EXPECT_EQ(scan_->DetectedFileCount(), 1);
  // Event text is kind:location:scan type:threat id, so ScanTypeFiles shows as 2.
  EXPECT_EQ(sink_->events, std::vector<std::string>{"detected:C:\\evil\\bar.dll:2:10"});
  // Detections are keyed by the text ThreatID: followed by the id.
  EXPECT_TRUE(scan_->DetectedThreats()->Exists("ThreatID:10"));
}

// A path equal ignoring case is a duplicate for the same threat. It is neither counted nor
// announced again, so one event and a count of one remain.
TEST_F(ScanTest, SameFileTwiceInAnotherCaseIsOneLocation) {
  scan_->AddDetectedThreatFile(ScanTypeFiles, 10, "", "C:\\evil\\bar.dll");
  scan_->AddDetectedThreatFile(ScanTypeFiles, 10, "", "c:\\EVIL\\BAR.DLL");
  EXPECT_EQ(Detection(10)->ThreatLocationFiles()->Count(), 1);
  EXPECT_EQ(scan_->DetectedFileCount(), 1);
  EXPECT_EQ(sink_->events.size(), 1u);
}

// Duplicates are checked per threat, so the second threat files the same path again. Each
// detection keeps the scan type of the call that created it, and the counters follow that type:
// one file and one process.
TEST_F(ScanTest, OneFileForTwoThreatsIsFiledUnderEach) {
  scan_->AddDetectedThreatFile(ScanTypeFiles, 10, "", "C:\\evil\\bar.dll");
  scan_->AddDetectedThreatFile(ScanTypeProcesses, 30, "", "C:\\evil\\bar.dll");
  ASSERT_EQ(scan_->DetectedThreats()->Count(), 2);
  EXPECT_EQ(Detection(30)->ScanType(), ScanTypeProcesses);
  EXPECT_EQ(Detection(30)->ThreatLocationFiles()->Count(), 1);
  EXPECT_EQ(scan_->DetectedFileCount(), 1);
  EXPECT_EQ(scan_->DetectedProcessCount(), 1);
}

// The first call creates the detection, so it exists even though only the folder was filed. The
// missing path adds nothing and is not counted, which leaves the count at one.
TEST_F(ScanTest, FilePathNamingAFolderIsFiledAsAFolderAndAMissingPathNotAtAll) {
  scan_->AddDetectedThreatFile(ScanTypeFiles, 10, "", "C:\\evil\\sub");
  scan_->AddDetectedThreatFile(ScanTypeFiles, 10, "", "C:\\evil\\missing.dll");
  auto detection = Detection(10);
  ASSERT_TRUE(detection);
  EXPECT_EQ(detection->ThreatLocationFiles()->Count(), 0);
  ASSERT_EQ(detection->ThreatLocationFolders()->Count(), 1);
  EXPECT_EQ(detection->ThreatLocationFolders()->Item(1)->DetectedFolderPath(), "C:\\evil\\sub");
  EXPECT_EQ(scan_->DetectedFileCount(), 1);
}

// The assert makes sure the disk has a short name for the path. Both forms resolve to the same
// long path, so the second call is a duplicate.
TEST_F(ScanTest, ShortNamesAreFiledInLongForm) {
  std::string shortPath =
      modKVFileExplorer::GetShortFileName("C:\\Program Files\\Long Folder Name\\tool.exe");
  ASSERT_NE(shortPath.find('~'), std::string::npos);
  scan_->AddDetectedThreatFile(ScanTypeFiles, 10, "", shortPath);
  scan_->AddDetectedThreatFile(ScanTypeFiles, 10, "",
                               "C:\\Program Files\\Long Folder Name\\tool.exe");
  ASSERT_EQ(Detection(10)->ThreatLocationFiles()->Count(), 1);
  EXPECT_TRUE(EqualsNoCase(Detection(10)->ThreatLocationFiles()->Item(1)->DetectedFilePath(),
                           "C:\\Program Files\\Long Folder Name\\tool.exe"));
}

// The folder is not on disk yet is filed. The second call differs only in case, so only one event
// is raised.
TEST_F(ScanTest, FoldersNeedNotExistAndAreHeldIgnoringCase) {
  scan_->AddDetectedThreatFolder(ScanTypeFiles, 10, "C:\\gone");
  scan_->AddDetectedThreatFolder(ScanTypeFiles, 10, "c:\\GONE");
  EXPECT_EQ(Detection(10)->ThreatLocationFolders()->Count(), 1);
  EXPECT_EQ(sink_->events, std::vector<std::string>{"detected:C:\\gone:2:10"});
}

// These are the standard Windows hive handles, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, as the
// events show. Five are kept: the first, the other hive, the one without a value, and both empty
// keys. The case-only copy on the second call is dropped.
TEST_F(ScanTest, RegistryLocationsAreHeldByHiveKeyNameAndData) {
  const int32_t hklm = static_cast<int32_t>(0x80000002u);
  const int32_t hkcu = static_cast<int32_t>(0x80000001u);
  scan_->AddDetectedThreatRegKey(ScanTypeRegistry, 10, hklm, "Software\\Evil", "Run", "x");
  scan_->AddDetectedThreatRegKey(ScanTypeRegistry, 10, hklm, "SOFTWARE\\EVIL", "RUN", "X");
  scan_->AddDetectedThreatRegKey(ScanTypeRegistry, 10, hkcu, "Software\\Evil", "Run", "x");
  scan_->AddDetectedThreatRegKey(ScanTypeRegistry, 10, hklm, "Software\\Evil");
  // An empty key is never taken for a duplicate.
  scan_->AddDetectedThreatRegKey(ScanTypeRegistry, 10, hklm, "");
  scan_->AddDetectedThreatRegKey(ScanTypeRegistry, 10, hklm, "");
  auto keys = Detection(10)->ThreatLocationRegKeys();
  ASSERT_EQ(keys->Count(), 5);
  EXPECT_EQ(keys->Item(1)->RegHive(), hklm);
  EXPECT_EQ(keys->Item(1)->Regkey(), "Software\\Evil");
  EXPECT_EQ(keys->Item(1)->RegValueName(), "Run");
  EXPECT_EQ(keys->Item(1)->RegValueData(), "x");
  EXPECT_EQ(scan_->DetectedRegistryCount(), 5);
  // The event location is hive name and key only; value name and data are left out.
  EXPECT_EQ(sink_->events[0], "detected:HKEY_LOCAL_MACHINE\\Software\\Evil:3:10");
  EXPECT_EQ(sink_->events[1], "detected:HKEY_CURRENT_USER\\Software\\Evil:3:10");
}

// Both identical cookies are kept and counted. Of the customs, the second id 7 is dropped in
// favour of the first object, and both id 0 entries are kept, giving three.
TEST_F(ScanTest, CookiesAreNeverHeldAndCustomsOnlyByTheirNonZeroID) {
  scan_->AddDetectedThreatCookie(ScanTypeCookies, 10, "adserver", "C:\\c\\user@adserver[1].txt");
  scan_->AddDetectedThreatCookie(ScanTypeCookies, 10, "adserver", "C:\\c\\user@adserver[1].txt");
  auto custom = [](int32_t id) {
    auto location = std::make_shared<ThreatLocationCustom>();
    location->CustomID(id);
    return location;
  };
  auto first = custom(7);
  scan_->AddDetectedThreatCustom(ScanTypeFiles, 10, first);
  scan_->AddDetectedThreatCustom(ScanTypeFiles, 10, custom(7));
  scan_->AddDetectedThreatCustom(ScanTypeFiles, 10, custom(0));
  scan_->AddDetectedThreatCustom(ScanTypeFiles, 10, custom(0));
  auto detection = Detection(10);
  EXPECT_EQ(detection->ThreatLocationCookies()->Count(), 2);
  EXPECT_EQ(scan_->DetectedCookieCount(), 2);
  ASSERT_EQ(detection->ThreatLocationCustoms()->Count(), 3);
  EXPECT_EQ(detection->ThreatLocationCustoms()->Item(1), first);
  EXPECT_EQ(sink_->events[0], "detected:adserver:4:10");
  // Events 0 and 1 are the cookies, so the first custom is event 2, announced with a fixed text
  // and the files type.
  EXPECT_EQ(sink_->events[2], "detected:Threat detected:2:10");
}

// An ignored id is filtered before anything else: no detection, no counter and no event for any of
// the five location kinds.
TEST_F(ScanTest, IgnoredThreatsLeaveNoTrace) {
  IgnoredThreats().AddIgnoredThreat(10);
  scan_->AddDetectedThreatFile(ScanTypeFiles, 10, "", "C:\\evil\\bar.dll");
  scan_->AddDetectedThreatFolder(ScanTypeFiles, 10, "C:\\evil");
  scan_->AddDetectedThreatRegKey(ScanTypeRegistry, 10, 1, "k");
  scan_->AddDetectedThreatCookie(ScanTypeCookies, 10, "c", "p");
  scan_->AddDetectedThreatCustom(ScanTypeFiles, 10, std::make_shared<ThreatLocationCustom>());
  EXPECT_EQ(scan_->DetectedThreats()->Count(), 0);
  EXPECT_EQ(
      scan_->DetectedFileCount() + scan_->DetectedRegistryCount() + scan_->DetectedCookieCount(),
      0);
  EXPECT_TRUE(sink_->events.empty());
}

// An unknown type 9 is still announced but counts nowhere, hence six events against five counted.
// The sink does not answer the abort request, so the flag stays clear.
TEST_F(ScanTest, StartingLocationCountsByScanType) {
  for (enScanType type : {ScanTypeProcesses, ScanTypeFiles, ScanTypeFiles, ScanTypeRegistry,
                          ScanTypeCookies, static_cast<enScanType>(9)}) {
    scan_->EventStartingLocation("x", type);
  }
  EXPECT_EQ(scan_->ScannedProcessCount(), 1);
  EXPECT_EQ(scan_->ScannedFileCount(), 2);
  EXPECT_EQ(scan_->ScannedRegistryCount(), 1);
  EXPECT_EQ(scan_->ScannedCookieCount(), 1);
  EXPECT_EQ(sink_->events.size(), 6u);
  EXPECT_EQ(sink_->events[0], "start:x:1");
  EXPECT_FALSE(CurrentEngineState().abortScan);
}

// The abort question comes before counting and announcing: with a true answer, neither happens and
// the shared flag is set.
TEST_F(ScanTest, AbortAnswerStopsTheAnnouncementAndSetsTheFlag) {
  sink_->answerAbort = true;
  scan_->EventStartingLocation("C:\\x", ScanTypeFiles);
  EXPECT_TRUE(sink_->events.empty());
  EXPECT_EQ(scan_->ScannedFileCount(), 0);
  EXPECT_TRUE(CurrentEngineState().abortScan);
}

// Without a callback, counting still happens for both scanned and detected items.
TEST_F(ScanTest, WithoutCallbackItemsAreStillCounted) {
  scan_->Callback(nullptr);
  scan_->EventStartingLocation("x", ScanTypeFiles);
  scan_->AddDetectedThreatFolder(ScanTypeFiles, 10, "C:\\evil");
  EXPECT_EQ(scan_->ScannedFileCount(), 1);
  EXPECT_EQ(scan_->DetectedFileCount(), 1);
}

// An empty reason is stored as the default text, while the event carries the reason as given.
TEST_F(ScanTest, ScanAbortedStoresTheReasonOrTheDefault) {
  scan_->EventScanAborted("");
  EXPECT_EQ(scan_->AbortReason(), "User aborted spyware scan");
  EXPECT_TRUE(CurrentEngineState().abortScan);
  scan_->EventScanAborted("Closing");
  EXPECT_EQ(scan_->AbortReason(), "Closing");
  EXPECT_EQ(sink_->events, (std::vector<std::string>{"aborted:", "aborted:Closing"}));
}

// The counter stays at the maximum rather than wrapping. One error line is logged, naming the
// module and the procedure.
TEST_F(ScanTest, CounterAtTheMaximumRaisesOverflowAndStays) {
  scan_->ScannedFileCount(std::numeric_limits<int32_t>::max());
  scan_->EventStartingLocation("x", ScanTypeFiles);
  EXPECT_EQ(scan_->ScannedFileCount(), std::numeric_limits<int32_t>::max());
  auto lines = ErrorLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("6::ln ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(":Scan:EventStartingLocation::"), std::string::npos) << lines[0];
}

TEST_F(ScanTest, TotalScanTime) {
  struct Case {
    int seconds;
    const char* text;
  };
  // Units move up only past a whole one, as the expected texts show: 3600 seconds reads as 60 mins
  // and 60 as 60 secs. 3725 is 1 h 2 m 5 s. Zero or negative spans give empty text.
  const Case kCases[] = {
      {3725, "1 hrs 2 mins 5 secs "},
      {3600, "60 mins "},
      {60, "60 secs "},
      {0, ""},
      {-5, ""},
      {90061, "1 days 1 hrs 1 mins 1 secs "},
  };
  Date start = Date::FromParts(2026, 12, 12, 10, 0, 0);
  for (const Case& c : kCases) {
    scan_->StartDate(start);
    // Date values count days, so seconds are divided by 86400.
    scan_->EndDate(Date(start.Value() + c.seconds / 86400.0));
    EXPECT_EQ(scan_->TotalScanTime(), c.text) << c.seconds;
  }
  // Before completion the end date is unset.
  scan_->EndDate(Date());
  EXPECT_EQ(scan_->TotalScanTime(), "");
}

// MD5 and site compare ignoring case, and the later of two matches wins. An unknown MD5 or threat
// id gives empty text.
TEST_F(ScanTest, FilePathLookUpsTakeTheLastMatchIgnoringCase) {
  scan_->AddDetectedThreatFile(ScanTypeFiles, 10, "abc", "C:\\evil\\bar.dll");
  scan_->AddDetectedThreatFile(ScanTypeFiles, 10, "ABC", "C:\\evil\\other.exe");
  scan_->AddDetectedThreatCookie(ScanTypeCookies, 10, "site", "C:\\one.txt");
  scan_->AddDetectedThreatCookie(ScanTypeCookies, 10, "SITE", "C:\\two.txt");
  EXPECT_EQ(scan_->GetFilePathFromDetectedFile(10, "abc"), "C:\\evil\\other.exe");
  EXPECT_EQ(scan_->GetFilePathFromDetectedFile(10, "zzz"), "");
  EXPECT_EQ(scan_->GetFilePathFromDetectedFile(99, "abc"), "");
  EXPECT_EQ(scan_->GetFilePathFromDetectedCookie(10, "Site"), "C:\\two.txt");
  EXPECT_EQ(scan_->GetFilePathFromDetectedCookie(99, "site"), "");
}

// Dates print as month/day/year with a 12-hour clock and AM or PM, and lines end in CR LF.
TEST_F(ScanTest, EmptyScanReportHasOnlyTheFrame) {
  scan_->StartDate(Date::FromParts(2026, 12, 12, 13, 32, 55));
  scan_->EndDate(Date::FromParts(2026, 12, 12, 13, 40, 0));
  EXPECT_EQ(scan_->GetScanResultsXML(),
            "<ScanResultsXML startdate=\"12/12/2026 1:32:55 PM\" enddate=\"12/12/2026 1:40:00 "
            "PM\">\r\n<Threats>\r\n</Threats>\r\n</ScanResultsXML>");
}

// Threats appear in filing order. Each threat has all four sections, even empty ones, while custom
// locations are not written. Text content starts with a space, the file's nam and pub are empty,
// and the hive is printed signed (0x80000002 as -2147483646). The double quotes in the value data
// are dropped. T30 has no type or level, so they print 0, and its desc is the escaped display
// description.
TEST_F(ScanTest, ReportWritesEveryLocationLineByLine) {
  scan_->StartDate(Date::FromParts(2026, 12, 12, 13, 32, 55));
  scan_->EndDate(Date::FromParts(2026, 12, 12, 13, 40, 0));
  scan_->AddDetectedThreatFile(ScanTypeFiles, 10, "0123abcd", "C:\\evil\\bar.dll");
  scan_->AddDetectedThreatFolder(ScanTypeFiles, 10, "C:\\evil");
  scan_->AddDetectedThreatRegKey(ScanTypeRegistry, 10, static_cast<int32_t>(0x80000002u),
                                 "Software\\Evil", "Run", "\"C:\\evil\\bar.exe\" -q");
  scan_->AddDetectedThreatCookie(ScanTypeCookies, 10, "ad&co", "C:\\c\\u@ad[1].txt");
  scan_->AddDetectedThreatCustom(ScanTypeFiles, 10, std::make_shared<ThreatLocationCustom>());
  scan_->AddDetectedThreatFolder(ScanTypeFiles, 30, "C:\\plain");
  EXPECT_EQ(scan_->GetScanResultsXML(),
            "<ScanResultsXML startdate=\"12/12/2026 1:32:55 PM\" enddate=\"12/12/2026 1:40:00 "
            "PM\">\r\n"
            "<Threats>\r\n"
            "<Threat threatid=\"10\" nam=\"Evil Toolbar\" category=\"Toolbar\" threattype=\"3\" "
            "threatlevel=\"4\" desc=\"Shows ads\">\r\n"
            "<Files>\r\n"
            "<File nam=\"\" md5=\"0123abcd\" pub=\"\"> C:\\evil\\bar.dll</File>\r\n"
            "</Files>\r\n"
            "<Folders>\r\n"
            "<Folder> C:\\evil</Folder>\r\n"
            "</Folders>\r\n"
            "<RegKeys>\r\n"
            "<RegKey reghive=\"-2147483646\" regkey=\"Software\\Evil\" regvaluename=\"Run\" "
            "regvaluedata=\"C:\\evil\\bar.exe -q\"></RegKey>\r\n"
            "</RegKeys>\r\n"
            "<Cookies>\r\n"
            "<Cookie nam=\"ad&amp;co\"> C:\\c\\u@ad[1].txt</Cookie>\r\n"
            "</Cookies>\r\n"
            "</Threat>\r\n"
            "<Threat threatid=\"30\" nam=\"Plain\" category=\"adware\" threattype=\"0\" "
            "threatlevel=\"0\" desc=\"" +
                EscapeXml(Detection(30)->Threat()->GetDescriptionDisplay()) +
                "\">\r\n"
                "<Files>\r\n</Files>\r\n<Folders>\r\n<Folder> C:\\plain</Folder>\r\n</Folders>\r\n"
                "<RegKeys>\r\n</RegKeys>\r\n<Cookies>\r\n</Cookies>\r\n</Threat>\r\n"
                "</Threats>\r\n"
                "</ScanResultsXML>");
}

// Escaping covers the threat's attributes, folder text and every registry attribute. The quotes in
// the value data are dropped before the ampersand is escaped.
TEST_F(ScanTest, ReportEscapesMarkupEverywhere) {
  scan_->AddDetectedThreatFolder(ScanTypeFiles, 20, "C:\\a&b");
  scan_->AddDetectedThreatRegKey(ScanTypeRegistry, 20, 1, "Key<1>", "n'v", "d&\"x\"");
  std::string xml = scan_->GetScanResultsXML();
  EXPECT_NE(xml.find("<Threat threatid=\"20\" nam=\"a&lt;b &amp; &quot;c&quot;\" "
                     "category=\"Ad&lt;ware&gt;\" threattype=\"-1\" threatlevel=\"0\" "
                     "desc=\"It&apos;s &quot;bad&quot;\">\r\n"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<Folder> C:\\a&amp;b</Folder>\r\n"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<RegKey reghive=\"1\" regkey=\"Key&lt;1&gt;\" regvaluename=\"n&apos;v\" "
                     "regvaluedata=\"d&amp;x\"></RegKey>\r\n"),
            std::string::npos)
      << xml;
}

// Because the ampersand is replaced first, text already holding an entity is escaped again rather
// than kept.
TEST_F(ScanTest, EscapeXmlReplacesTheAmpersandFirst) {
  EXPECT_EQ(EscapeXml("&lt;"), "&amp;lt;");
  EXPECT_EQ(EscapeXml("<a href='x'>\"&\"</a>"),
            "&lt;a href=&apos;x&apos;&gt;&quot;&amp;&quot;&lt;/a&gt;");
}

// The detection is filed without a catalog record. The report for the whole scan is then empty,
// and one error line is logged for GetScanResultsXML.
TEST_F(ScanTest, ReportOfAThreatMissingFromTheCatalogIsEmpty) {
  scan_->AddDetectedThreatFolder(ScanTypeFiles, 99, "C:\\x");
  ASSERT_TRUE(Detection(99));
  EXPECT_FALSE(Detection(99)->Threat());
  EXPECT_EQ(scan_->GetScanResultsXML(), "");
  auto lines = ErrorLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(":Scan:GetScanResultsXML::"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace vornex
