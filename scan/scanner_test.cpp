// The scanner driver: preparing and completing a scan, the states of the steps, the quick and
// exhaustive compositions with their abort rules, the common locations, the one-object tests
// of ScannerSingle, and the callback's connections.
#include "scan/scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "history/scan_history.h"
#include "platform/folder_paths.h"
#include "scan/scanner_test_fixture.h"

namespace vornex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordingSink;
using testing::ScannerTest;

// A machine with one threat of each kind the file detection finds: a program by digest and
// name, a library by path with a COM registration, a folder, and the program's autostart.
class PlantedMachineTest : public ScannerTest {
 protected:
  // Plants three threat files and their registrations on top of the baseline machine, then lists
  // them in the definitions: threat 10 by digest and by name, 20 by path, and 30 as a folder.
  void SetUp() override {
    ScannerTest::SetUp();
    auto builder = BaselineBuilder();
    builder.File("C:\\WINDOWS\\system32\\evil.exe", "evil program")
        .File("C:\\WINDOWS\\system32\\evil.dll", "evil library")
        .File("C:\\Program Files\\Evil Co\\readme.txt", "r")
        .String("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\" + std::string(kClsid) +
                    "\\InprocServer32",
                "", "C:\\WINDOWS\\system32\\evil.dll")
        .String("HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Evil",
                "C:\\WINDOWS\\system32\\evil.exe -s");
    Open(builder);
    // Threat 10 is listed twice, by digest and by name, yet ExpectEverythingFound requires its
    // file to be filed once.
    Listed(kFilesMD5Key, Digest("C:\\WINDOWS\\system32\\evil.exe"), 10);
    Listed(kFilesNameKey, "evil.exe", 10);
    Listed(kFilesPathKey, "%windows%\\system32\\evil.dll", 20);
    Listed(kFoldersKey, "%program_files%\\evil co", 30);
  }

  // Expectations shared by both scan kinds: each threat's files and registry entries, with paths
  // in lowercase.
  void ExpectEverythingFound() {
    EXPECT_THAT(Files(10), ElementsAre("c:\\windows\\system32\\evil.exe"));
    // A registry hit is filed as the key path and value name joined by "|", with the hive
    // shortened to HKCU or HKLM.
    EXPECT_THAT(RegKeys(10),
                ElementsAre("HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run|Evil"));
    EXPECT_THAT(Files(20), ElementsAre("c:\\windows\\system32\\evil.dll"));
    // The COM registration is filed as the CLSID key, with an empty value name after "|".
    EXPECT_THAT(RegKeys(20),
                ElementsAre("HKLM\\SOFTWARE\\Classes\\CLSID\\" + std::string(kClsid) + "|"));
    EXPECT_THAT(Folders(30), ElementsAre("c:\\program files\\evil co"));
    // Files inside the listed folder are filed under the folder's threat as well.
    EXPECT_THAT(Files(30), ElementsAre("c:\\program files\\evil co\\readme.txt"));
  }

  // Class ID under whose InprocServer32 key the planted library is registered.
  static constexpr char kClsid[] = "{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}";
};

TEST_F(PlantedMachineTest, QuickScanFindsEveryKindAndIsFiled) {
  Start();
  auto scan = scanner_->Scan();
  // RunQuickScan runs the steps and then completes the scan, so the end date is set and the scan
  // is filed in history.
  scanner_->RunQuickScan();
  ExpectEverythingFound();
  EXPECT_EQ(scanner_->ScannerState(), ScannerStateComplete);
  EXPECT_GT(scan->EndDate(), Date());
  // Filed, and the definitions released until the next scan.
  ScanHistory history;
  EXPECT_EQ(history.GetLastScanID(), scan->ScanID());
  auto detail = history.GetScanHistoryDetail(scan->ScanID());
  ASSERT_TRUE(detail);
  // Three distinct threats are filed, 10, 20 and 30, even though some have more than one location.
  EXPECT_EQ(detail->DetectedThreats()->Count(), 3);
  // Completion releases both definition sets; the next InitializeScan loads them again.
  EXPECT_FALSE(modDataManager::IsInitializedScanData());
  EXPECT_FALSE(modDataManager::IsInitializedThreatData());
  EXPECT_TRUE(sink_->Saw("start:Loading drive details...:2"));
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

TEST_F(PlantedMachineTest, ExhaustiveScanFindsEveryKindOnEveryFixedDrive) {
  Start();
  scanner_->RunExhaustiveScan();
  ExpectEverythingFound();
  EXPECT_EQ(scanner_->ScannerState(), ScannerStateComplete);
  // The exhaustive scan announces the folders of the fixed drive, C:\\WINDOWS among them.
  EXPECT_TRUE(sink_->Saw("start:C:\\WINDOWS:2"));
  EXPECT_EQ(ScanHistory().Count(), 1);
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

TEST_F(PlantedMachineTest, AbortDuringKnownLocationsSkipsTheRestAndStillFiles) {
  // An extra known-location entry whose file is absent; the step is expected to stop before
  // announcing it.
  Listed(kFilesPathKey, "%windows%\\not there.exe", 40);
  Start();
  // The processes step announces the seven programs the machine runs; known locations then
  // stops at its second entry, and no later step announces anything.
  sink_->abortAfterStarts = 8;
  scanner_->RunQuickScan();
  EXPECT_EQ(sink_->abortRequests, 9);
  EXPECT_TRUE(sink_->Saw("start:c:\\windows\\system32\\evil.dll:2"));
  EXPECT_FALSE(sink_->Saw("start:c:\\windows\\not there.exe"));
  EXPECT_FALSE(sink_->Saw("start:Loading drive details"));
  // The folder threat is never found, because no later step runs after the abort.
  EXPECT_FALSE(Detection(30));
  // The abort flag is still set after the scan ends; InitializeScan is what clears it.
  EXPECT_TRUE(CurrentEngineState().abortScan);
  // Even an aborted quick scan completes and is filed as the last scan.
  EXPECT_EQ(scanner_->ScannerState(), ScannerStateComplete);
  EXPECT_EQ(ScanHistory().GetLastScanID(), scanner_->Scan()->ScanID());
}

// A handler that calls AbortScan on its second item, as a user interface's Stop button does.
class AbortingSink : public RecordingSink {
 public:
  explicit AbortingSink(Scanner& scanner) : scanner_(scanner) {}
  // Counts starts through the base sink, then on the second start aborts and records the state the
  // scanner reports at that moment.
  void StartingLocation(const std::string& szLocation, enScanType ScanType) override {
    RecordingSink::StartingLocation(szLocation, ScanType);
    if (starts == 2) {
      scanner_.AbortScan("");
      stateInHandler = scanner_.ScannerState();
    }
  }
  Scanner& scanner_;
  enScannerState stateInHandler = ScannerStateNotReady;
};

TEST_F(PlantedMachineTest, AbortScanFromAHandlerStopsTheStepAndKeepsTheReason) {
  Start();
  // Each case names a step, runs it on a freshly initialized scan, and gives the state expected
  // once the step returns.
  struct Case {
    const char* step;
    std::function<void(Scanner&)> run;
    enScannerState after;
  } cases[] = {
      // A single step ends in Ready even after an abort; the two common steps keep Abort.
      {"ScanFolder", [](Scanner& s) { s.ScanFolder("C:\\WINDOWS", true, true, false); },
       ScannerStateReady},
      {"ScanCommonLocations", [](Scanner& s) { s.ScanCommonLocations(false); }, ScannerStateAbort},
      {"ScanKnownFilesCommon", [](Scanner& s) { s.ScanKnownFilesCommon(); }, ScannerStateAbort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    // A new scan for each case, so the abort of one case does not carry into the next.
    ASSERT_TRUE(scanner_->InitializeScan());
    auto sink = std::make_shared<AbortingSink>(*scanner_);
    scanner_->Scan()->Callback()->Connect(sink);
    c.run(*scanner_);
    EXPECT_EQ(sink->stateInHandler, ScannerStateAbort);
    // No further location is announced after the abort within the same step.
    EXPECT_EQ(sink->starts, 2);
    EXPECT_EQ(scanner_->Scan()->AbortReason(), "User aborted spyware scan");
    // The event carries the reason as given; the scan keeps the default one.
    EXPECT_THAT(sink->events, ::testing::Contains("aborted:"));
    EXPECT_EQ(scanner_->ScannerState(), c.after);
  }
}

// The scheduled mark is read at completion. Set before SetScanComplete, it sticks; set after, it
// changes neither the scan nor its history entry.
TEST_F(PlantedMachineTest, ScheduledMarkCountsOnlyBeforeCompletion) {
  Start();
  scanner_->IsScheduledScan(true);
  scanner_->SetScanComplete();
  EXPECT_TRUE(scanner_->Scan()->IsScheduledScan());

  scanner_->IsScheduledScan(false);
  ASSERT_TRUE(scanner_->InitializeScan());
  scanner_->SetScanComplete();
  scanner_->IsScheduledScan(true);
  EXPECT_FALSE(scanner_->Scan()->IsScheduledScan());
  auto detail = ScanHistory().GetLastScanHistoryDetail();
  ASSERT_TRUE(detail);
  EXPECT_FALSE(detail->IsScheduledScan());
}

// After SetScanComplete releases the definitions, each test answers 0 and logs one error, three in
// all. InitializeScan loads the definitions again, and the file test matches once more.
TEST_F(PlantedMachineTest, TestsAnswerZeroOnceTheDefinitionsAreReleased) {
  Start();
  ScannerSingle single;
  const char* program = "c:\\windows\\system32\\evil.exe";
  EXPECT_EQ(scanner_->FileTestIsThreat(program), 10);
  EXPECT_EQ(single.IsFileThreat(program), 10);
  EXPECT_EQ(single.IsFolderThreat("C:\\Program Files\\Evil Co"), 30);
  scanner_->SetScanComplete();
  EXPECT_EQ(scanner_->FileTestIsThreat(program), 0);
  EXPECT_EQ(single.IsFileThreat(program), 0);
  EXPECT_EQ(single.IsFolderThreat("C:\\Program Files\\Evil Co"), 0);
  EXPECT_EQ(ErrorLogLines().size(), 3u);
  ASSERT_TRUE(scanner_->InitializeScan());
  EXPECT_EQ(single.IsFileThreat(program), 10);
}

// FileTestIsThreat only answers the ID: it adds no detection, raises no event and leaves the state
// ready.
TEST_F(PlantedMachineTest, FileTestFilesNothingAndRaisesNothing) {
  Start();
  EXPECT_EQ(scanner_->FileTestIsThreat("c:\\windows\\system32\\evil.exe"), 10);
  EXPECT_EQ(scanner_->Scan()->DetectedThreats()->Count(), 0);
  EXPECT_THAT(sink_->events, IsEmpty());
  EXPECT_EQ(scanner_->ScannerState(), ScannerStateReady);
}

// There is no Start here, so no scan exists; only the scan data file is written, and ScannerSingle
// still resolves the listed %windows% path.
TEST_F(PlantedMachineTest, SingleWithoutAScanUsesItsOwnFolderTable) {
  WriteDataFile(kScanDataFileName, *locations_);
  ScannerSingle single;
  EXPECT_EQ(single.IsFileThreat("c:\\windows\\system32\\evil.dll"), 20);
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

TEST_F(ScannerTest, InitializeScanPreparesAFreshScan) {
  auto builder = BaselineBuilder();
  Open(builder);
  Start();
  auto first = scanner_->Scan();
  ASSERT_TRUE(first);
  EXPECT_EQ(scanner_->ScannerState(), ScannerStateReady);
  EXPECT_EQ(scanner_->LastError(), "");
  EXPECT_EQ(scanner_->LastErrorCode(), 0);
  EXPECT_GT(first->StartDate(), Date());
  ASSERT_TRUE(first->Callback());
  ASSERT_TRUE(first->FolderPaths());
  // Folder paths are lowercase, and the Windows folder ends in a backslash.
  EXPECT_EQ(first->FolderPaths()->PathWindows(), "c:\\windows\\");

  // InitializeScan clears an abort flag left over from an earlier scan and builds a new scan with
  // a new ID.
  CurrentEngineState().abortScan = true;
  ASSERT_TRUE(scanner_->InitializeScan());
  EXPECT_NE(scanner_->Scan(), first);
  EXPECT_NE(scanner_->Scan()->ScanID(), first->ScanID());
  EXPECT_FALSE(CurrentEngineState().abortScan);
}

TEST_F(ScannerTest, InitializeScanWithoutScanLocationsIsNotReady) {
  // Something that is no data file stands where the scan locations belong.
  auto builder = Builder();
  // A folder at the scan data file's path makes the locations unreadable, while the threat data is
  // written normally.
  builder.Folder(EnginePath(kScanDataFileName));
  Open(builder);
  CurrentEngineState().currentVersionType = VersionTypeServer;
  WriteDataFile(kThreatDataFileName, *Tree(testing::kTestCatalog));
  Scanner scanner;
  EXPECT_EQ(scanner.ScannerState(), ScannerStateNotReady);
  EXPECT_FALSE(scanner.Scan());
  EXPECT_FALSE(scanner.InitializeScan());
  EXPECT_EQ(scanner.ScannerState(), ScannerStateNotReady);
  // The threat data is loaded even though the scanner stays not ready.
  EXPECT_TRUE(modDataManager::IsInitializedThreatData());
}

// Steps run without InitializeScan each log one error, three calls giving three lines, and nothing
// reaches history.
TEST_F(ScannerTest, StepsBeforeInitializeScanFailAndAreLogged) {
  Scanner scanner;
  scanner.ScanKnownLocations();
  scanner.ScanFolder("C:\\");
  scanner.SetScanComplete();
  EXPECT_EQ(ErrorLogLines().size(), 3u);
  EXPECT_EQ(ScanHistory().Count(), 0);
}

TEST_F(ScannerTest, ExhaustiveScanWithoutFixedDrivesGoesStraightOn) {
  auto builder = Builder();
  // The only drive is removable, so the exhaustive step has no folder to announce, yet the scan
  // still completes and is filed.
  builder.Drive('C', "removable");
  Open(builder);
  Start();
  scanner_->RunExhaustiveScan();
  EXPECT_FALSE(sink_->Saw("start:"));
  EXPECT_EQ(scanner_->ScannerState(), ScannerStateComplete);
  EXPECT_EQ(ScanHistory().Count(), 1);
}

TEST_F(ScannerTest, CommonLocationsScanTheDesktopsOwnFilesOnly) {
  // A desktop outside the profile, which is scanned in full.
  auto builder = BaselineBuilder();
  // All three files have the same content, so the digest listed for one matches every copy; even
  // so, the copy in the desktop's subfolder is not filed.
  builder.ShellFolder(0x10, "C:\\Desk")
      .File("C:\\Desk\\evil.exe", "evil")
      .File("C:\\Desk\\sub\\evil.exe", "evil")
      .File("C:\\Program Files\\x\\evil.exe", "evil");
  Open(builder);
  Listed(kFilesMD5Key, Digest("C:\\Desk\\evil.exe"), 10);
  Start();
  scanner_->ScanCommonLocations(false);
  // The Program Files hit comes before the desktop one, and the desktop's subfolder contributes
  // nothing.
  EXPECT_THAT(Files(10), ElementsAre("c:\\program files\\x\\evil.exe", "c:\\desk\\evil.exe"));
  EXPECT_EQ(scanner_->ScannerState(), ScannerStateReady);
}

TEST_F(ScannerTest, KnownFilesCommonWalksTheCommonFolders) {
  auto builder = BaselineBuilder();
  // Both files match by digest and by name, but only the one in a common folder is found;
  // C:\\elsewhere is not walked.
  builder.File("C:\\Program Files\\x\\evil.exe", "evil").File("C:\\elsewhere\\evil.exe", "evil");
  Open(builder);
  Listed(kFilesMD5Key, Digest("C:\\elsewhere\\evil.exe"), 10);
  Listed(kFilesNameKey, "evil.exe", 10);
  Start();
  scanner_->ScanKnownFilesCommon();
  EXPECT_THAT(Files(10), ElementsAre("c:\\program files\\x\\evil.exe"));
  EXPECT_EQ(scanner_->ScannerState(), ScannerStateReady);
}

TEST_F(ScannerTest, CookieTestTakesTheSiteBetweenAtAndBracket) {
  // The site is listed in lowercase and compared with the site part of the name without regard to
  // case, as AdServer shows.
  Listed(kCookiesKey, "adserver", 40);
  Start();
  ScannerSingle single;
  EXPECT_EQ(single.IsCookieThreat("user@AdServer[2].txt"), 40);
  // No "@", an "@" after the bracket, and an unlisted site: each of these yields 0.
  for (const char* name : {"adserver[2].txt", "user[2]@adserver.txt", "user@other[1].txt"}) {
    EXPECT_EQ(single.IsCookieThreat(name), 0) << name;
  }
  // A registry key that no definition lists yields 0 without logging an error.
  EXPECT_EQ(single.IsRegKeyThreat(static_cast<int32_t>(0x80000002u), "SOFTWARE\\Evil"), 0);
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

TEST(PendingScanStepsTest, EveryDetectionModuleIsBuiltIn) {
  // PendingScanSteps returns an empty list.
  EXPECT_THAT(PendingScanSteps(), IsEmpty());
}

// Connections of the event source.
class CountingSink : public __ScannerCallback {
 public:
  // Writes its name into a shared log on each start and each abort request; the log is held by
  // reference and must outlive the sink.
  explicit CountingSink(std::vector<std::string>& log, std::string name)
      : log_(log), name_(std::move(name)) {}
  void StartingLocation(const std::string&, enScanType) override {
    log_.push_back(name_);
    if (onStart) onStart();
  }
  void ThreatDetected(const std::string&, enScanType, int32_t) override {}
  void ScanAborted(const std::string&) override {}
  // Logs the flag as it arrives, then may set it; it never clears a flag set by an earlier sink.
  void RequestScanAbort(bool& blnAbort) override {
    log_.push_back(name_ + (blnAbort ? ":true" : ":false"));
    if (setAbort) blnAbort = true;
  }
  std::function<void()> onStart;
  bool setAbort = false;

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

TEST(ScannerCallbackTest, RaisesInConnectionOrderAndHonoursDisconnectsDuringAnEvent) {
  std::vector<std::string> log;
  ScannerCallback callback;
  auto a = std::make_shared<CountingSink>(log, "a");
  auto b = std::make_shared<CountingSink>(log, "b");
  auto c = std::make_shared<CountingSink>(log, "c");
  uint32_t cookieA = callback.Connect(a);
  uint32_t cookieB = callback.Connect(b);
  callback.Connect(c);
  // A null sink is refused with cookie 0 and is not counted.
  EXPECT_EQ(callback.Connect(nullptr), 0u);
  // a disconnects b while the event is being raised: b hears nothing more, c still does.
  a->onStart = [&] { callback.Disconnect(cookieB); };
  callback.EventStartingLocation("x", ScanTypeFiles);
  EXPECT_THAT(log, ElementsAre("a", "c"));
  EXPECT_EQ(callback.ConnectionCount(), 2);
  // A cookie that is already disconnected yields false.
  EXPECT_FALSE(callback.Disconnect(cookieB));

  log.clear();
  a->onStart = nullptr;
  a->setAbort = true;
  bool abort = false;
  callback.EventRequestScanAbort(abort);
  // Later sinks see the answer given so far.
  EXPECT_THAT(log, ElementsAre("a:false", "c:true"));
  EXPECT_TRUE(abort);
  EXPECT_TRUE(callback.Disconnect(cookieA));
  EXPECT_EQ(callback.ConnectionCount(), 1);
}

}  // namespace
}  // namespace vornex
