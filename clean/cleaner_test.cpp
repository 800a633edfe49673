// The clean pass (state, events, cleaner.log, restore point), the protection tests and process
// termination, on machine images.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "clean/clean_test_fixture.h"
#include "clean/process_termination.h"
#include "clean/processes.h"
#include "clean/protection.h"
#include "engine/state.h"
#include "platform/folder_paths.h"
#include "platform/md5.h"
#include "platform/registry.h"

namespace vornex::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kHyphens[] = "------------------------------------------------------------------";

// Reads a test-data file whole, in binary mode; a missing file yields an empty string, which the
// callers check before going on.
std::string Fixture(std::string_view name) {
  std::ifstream in(std::string(VORNEX_CLEAN_TESTDATA) + "/" + std::string(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// ----- The clean pass ---------------------------------------------------------------------------

TEST_F(CleanTest, CreatingTheCleanerMakesItsQuarantineFolder) {
  // Constructing the cleaner alone creates the quarantine folder below the test engine folder; the
  // state stays NotReady until a pass is opened.
  Cleaner cleaner;
  EXPECT_EQ(cleaner.QuarantinePath(), std::string(kTestEngineFolder) + "\\Quarantine\\");
  EXPECT_TRUE(FolderExists(cleaner.QuarantinePath()));
  EXPECT_EQ(cleaner.CleanerState(), CleanerStateNotReady);
  EXPECT_FALSE(cleaner.IsRebootRequired());
  // The first DetectedThreats call creates an empty collection, so the count is 0 rather than a
  // null dereference.
  EXPECT_EQ(cleaner.DetectedThreats()->Count(), 0);
}

TEST_F(CleanTest, APassIsOpenedAndClosedWithItsLogLines) {
  WriteDefinitions();
  Cleaner cleaner;
  // InitializeClean returns errNone whatever happens inside, so success here is shown by the
  // state, the loaded data and the non-null cache and folder paths.
  EXPECT_EQ(cleaner.InitializeClean("SCAN-1"), errNone);
  EXPECT_EQ(cleaner.CleanerState(), CleanerStateReady);
  EXPECT_TRUE(modDataManager::IsInitializedThreatData());
  ASSERT_NE(CurrentEngineState().parentProcessCache, nullptr);
  ASSERT_NE(cleaner.FolderPaths(), nullptr);
  cleaner.UninitializeClean();
  EXPECT_FALSE(modDataManager::IsInitializedThreatData());
  EXPECT_EQ(CurrentEngineState().parentProcessCache, nullptr);
  // UninitializeClean releases the data and the cache but does not reset cleanerState_, so the
  // cleaner still reports Ready.
  EXPECT_EQ(cleaner.CleanerState(), CleanerStateReady);
  // The log holds exactly four lines: the rule and the opening line from InitializeClean, then the
  // closing line and the rule from UninitializeClean.
  EXPECT_THAT(CleanerLogLines(), ElementsAre(kHyphens, "Initializing Clean - (ScanID: SCAN-1)",
                                             "Unititializing Clean", kHyphens));
}

TEST_F(CleanTest, TheCallersDetectionsAreSharedAndAnEmptyListKeepsThePrevious) {
  WriteDefinitions();
  Cleaner cleaner;
  auto first = std::make_shared<DetectedThreatCollection>();
  auto d = std::make_shared<DetectedThreat>();
  d->ThreatID(10);
  first->Add(d);
  cleaner.InitializeClean("S", first);
  // Pointer equality shows the caller's collection itself is held, not a copy.
  EXPECT_EQ(cleaner.DetectedThreats(), first);
  // Changes the caller makes later are seen by the cleaner.
  auto later = std::make_shared<DetectedThreat>();
  later->ThreatID(20);
  first->Add(later);
  EXPECT_EQ(cleaner.DetectedThreats()->Count(), 2);

  // An empty collection fails the Count() > 0 test in InitializeClean, and so does a call without
  // one, so both calls keep the collection from the first pass.
  cleaner.InitializeClean("S", std::make_shared<DetectedThreatCollection>());
  EXPECT_EQ(cleaner.DetectedThreats(), first);
  cleaner.InitializeClean("S");
  EXPECT_EQ(cleaner.DetectedThreats(), first);
}

TEST_F(CleanTest, ACallbackSetBeforeThePassHearsNothing) {
  WriteDefinitions();
  Cleaner cleaner;
  auto own = std::make_shared<CleanerCallback>();
  auto ownSink = std::make_shared<CleanerEventSink>();
  own->Connect(ownSink);
  cleaner.Callback(own);
  cleaner.InitializeClean("S");
  // InitializeClean replaces any callback set beforehand, so a sink must connect to the new
  // callback after the pass is opened.
  EXPECT_NE(cleaner.Callback(), own);
  cleaner.Callback()->Connect(sink_);
  cleaner.QuarantineThreat(10);
  EXPECT_THAT(ownSink->events, IsEmpty());
  EXPECT_TRUE(sink_->Saw("start:Evil Program"));
}

TEST_F(CleanTest, TheRestorePointIsMadeOnlyOnWindowsXP) {
  Cleaner cleaner;
  EXPECT_EQ(cleaner.SetWindowsXPRestorePoint("Before cleaning"), errNone);
  EXPECT_TRUE(Journaled("restore point created \"Before cleaning\" type 0 event 100"));
  // Without an argument the description defaults to the prefix plus the date and time, so only its
  // start is compared.
  EXPECT_EQ(cleaner.SetWindowsXPRestorePoint(), errNone);
  EXPECT_THAT(JournalLines(), Contains(::testing::StartsWith("restore point created \"Vornex - ")));

  auto builder = Builder();
  // The image reports another system version, so the method stops at the version check and never
  // reaches System Restore.
  builder.Os({5, 0, 2195, 2, "Service Pack 4"});
  Open(builder);
  Cleaner on2000;
  EXPECT_EQ(on2000.SetWindowsXPRestorePoint("x"), errXPRestoreCannotSetRestorePointNotXP);
  EXPECT_THAT(JournalLines(), IsEmpty());  // System Restore was not asked
}

// A restore point that could not be made is a failure, whether the service is missing or
// answers an error.
class FailingRestore : public os::AutomationObject {
 public:
  // Any nonzero answer counts as failure; 5 is only a nonzero value.
  Variant Invoke(std::string_view, std::vector<Variant>&) override { return Variant(int32_t{5}); }
};

TEST_F(CleanTest, ARestorePointThatIsNotMadeIsReportedAsFailed) {
  Cleaner cleaner;
  machine_->Sh().RegisterClass(std::string(os::kSystemRestoreProgId),
                               [] { return std::make_shared<FailingRestore>(); });
  // The first call gets a nonzero answer and logs nothing. The second cannot create the object,
  // throws, and Trap logs that error, so the error log ends up with exactly one line.
  EXPECT_EQ(cleaner.SetWindowsXPRestorePoint("x"), errXPRestoreCannotSetRestorePointFailed);
  machine_->Sh().RegisterClass(std::string(os::kSystemRestoreProgId), [] { return nullptr; });
  EXPECT_EQ(cleaner.SetWindowsXPRestorePoint("x"), errXPRestoreCannotSetRestorePointFailed);
  EXPECT_EQ(ErrorLogLines().size(), 1u);
}

// Pins each constant to a fixed number, so changing a value fails here; errInvalidThreatID and
// errRestoreRebootRequired repeat 100 and 200 from the other list.
TEST_F(CleanTest, TheErrorEnumerationsKeepTheirValues) {
  EXPECT_EQ(static_cast<int32_t>(static_cast<enCleanerErrors>(errNone)), 0);
  EXPECT_EQ(static_cast<int32_t>(static_cast<enQuarantineErrors>(errNone)), 0);
  EXPECT_EQ(errCleanerStateNotReady, 1);
  EXPECT_EQ(errCleanerDetectedThreatsNull, 100);
  EXPECT_EQ(errCleanerDetectedThreatsCountZero, 101);
  EXPECT_EQ(errCouldNotLocateThreat, 200);
  EXPECT_EQ(errCannotQuarantineThreat, 300);
  EXPECT_EQ(errXPRestoreCannotSetRestorePointNotXP, 400);
  EXPECT_EQ(errXPRestoreCannotSetRestorePointFailed, 401);
  EXPECT_EQ(errNoLocationsQuarantined, 500);
  EXPECT_EQ(errLSPRemovedSuccess, 800);
  EXPECT_EQ(errLSPRemovedFailed, 801);
  EXPECT_EQ(errLSPRemovedFailedCouldNotFindLSP, 802);
  EXPECT_EQ(errLSPRemovedFailedLSPFoundNoMD5Match, 803);
  EXPECT_EQ(errCustomScriptFailedDownloadURLBlank, 1001);
  EXPECT_EQ(errCustomScriptFailedDownloadDataBlank, 1002);
  EXPECT_EQ(errCustomScriptFailedScriptBlank, 1003);
  EXPECT_EQ(errInvalidThreatID, 100);
  EXPECT_EQ(errRestoreRebootRequired, 200);
}

// ----- Protection tests --------------------------------------------------------------------------

TEST_F(CleanTest, SystemFoldersAreProtectedWithOrWithoutTheirBackslash) {
  auto builder = BaselineBuilder();
  Open(builder);
  struct Case {
    const char* path;
    bool restricted;
  } cases[] = {
      {"C:\\WINDOWS\\system32\\", true},
      {"c:\\windows\\system32", true},
      {"C:\\WINDOWS", true},
      {"C:\\Program Files\\", true},
      {"c:\\documents and settings\\user", true},
      {"C:\\Documents and Settings\\user\\Local Settings", true},
      {"C:\\Documents and Settings\\user\\Local Settings\\Temp", true},
      {"c:\\windows\\prefetch", true},
      {"C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Startup", true},
      {"C:\\Program Files\\Evil Co", false},
      {"C:\\WINDOWS\\system32\\drivers", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modCleanerHelper::RestrictRemoveFolder(c.path), c.restricted) << c.path;
  }
}

// A listed key is protected only as a whole path, compared without regard to case; a subkey of a
// listed key, or an unlisted value under a listed key, may be removed.
TEST_F(CleanTest, OnlyTheListedRegistryKeysAndValuesAreProtected) {
  using modCleanerHelper::RestrictRemoveRegistryKey;
  using modCleanerHelper::RestrictRemoveRegistryValue;
  EXPECT_TRUE(RestrictRemoveRegistryKey(kHiveLocalMachine, "SOFTWARE\\Classes"));
  EXPECT_TRUE(RestrictRemoveRegistryKey(kHiveCurrentUser, "software\\classes"));
  EXPECT_TRUE(RestrictRemoveRegistryKey(kHiveUsers, "SYSTEM\\CurrentControlSet"));
  EXPECT_FALSE(RestrictRemoveRegistryKey(kHiveLocalMachine, "SOFTWARE\\Classes\\EvilBar.Toolbar"));
  EXPECT_FALSE(RestrictRemoveRegistryKey(kHiveLocalMachine, "SOFTWARE\\Evil Co"));
  EXPECT_TRUE(RestrictRemoveRegistryValue(
      kHiveCurrentUser, "Software\\Microsoft\\Internet Explorer\\Main", "Use FormSuggest"));
  EXPECT_TRUE(RestrictRemoveRegistryValue(
      kHiveLocalMachine, "software\\microsoft\\internet explorer\\main", "autosearch"));
  EXPECT_FALSE(RestrictRemoveRegistryValue(
      kHiveCurrentUser, "Software\\Microsoft\\Internet Explorer\\Main", "Start Page"));
}

// The two copies of the same library differ only in folder: the one inside a folder the
// definitions list as a threat location may be removed, the other is protected. A file without the
// library's version data is not protected, and the two system paths are protected whatever their
// content.
TEST_F(CleanTest, AMicrosoftFileIsProtectedOutsideTheListedThreatFolders) {
  std::string library = Fixture("microsoft.dll");
  ASSERT_FALSE(library.empty());
  auto builder = BaselineBuilder();
  builder.File("C:\\Program Files\\Evil Co\\msvcfoo.dll", library)
      .File("C:\\Program Files\\Other\\msvcfoo.dll", library)
      .File("C:\\Program Files\\Other\\plain.dll", "MZ no version");
  Open(builder);
  WriteDefinitions(R"({"Version": "1.0", "ScanLocations": {"FilesMD5": {}, "FilesName": {},
      "FilesPath": {}, "Folders": {"%program_files%\\evil co": 30}, "Registry": {},
      "Cookies": {}}})");
  using modCleanerHelper::RestrictRemoveFile;
  EXPECT_FALSE(RestrictRemoveFile("C:\\Program Files\\Evil Co\\msvcfoo.dll"));
  EXPECT_TRUE(RestrictRemoveFile("C:\\Program Files\\Other\\msvcfoo.dll"));
  EXPECT_FALSE(RestrictRemoveFile("C:\\Program Files\\Other\\plain.dll"));
  EXPECT_TRUE(RestrictRemoveFile("C:\\WINDOWS\\WININIT.INI"));
  EXPECT_TRUE(RestrictRemoveFile("C:\\WINDOWS\\LastGood\\INF\\x.inf"));
  // The question loads the scan locations for itself and lets them go again.
  EXPECT_FALSE(modDataManager::IsInitializedScanData());
}

// The extension check ignores case, and a bare "exe" is classed as general, so three matching
// characters alone are not enough.
TEST_F(CleanTest, FileKindsComeFromTheLastThreeCharacters) {
  using modCleanerHelper::GetThreatFileType;
  EXPECT_EQ(GetThreatFileType("c:\\a\\evil.EXE"), ThreatFileTypeExe);
  EXPECT_EQ(GetThreatFileType("c:\\a\\evil.dll"), ThreatFileTypeDll);
  EXPECT_EQ(GetThreatFileType("c:\\a\\evil.Ocx"), ThreatFileTypeOCX);
  EXPECT_EQ(GetThreatFileType("c:\\a\\readme.txt"), ThreatFileTypeGeneral);
  EXPECT_EQ(GetThreatFileType("exe"), ThreatFileTypeGeneral);
}

// ----- Process termination ----------------------------------------------------------------------

class ProcessTest : public CleanTest {
 protected:
  // Builds one image for every process test: 1500 runs evil.exe and is the parent of 1600, which
  // is the parent of 1700. 1800 runs a byte-identical copy of evil.exe under another name and
  // loads evil.dll.
  void SetUp() override {
    CleanTest::SetUp();
    auto builder = BaselineBuilder();
    builder.File("C:\\WINDOWS\\system32\\evil.exe", "MZ evil")
        .File("C:\\Temp\\copy of evil.exe", "MZ evil")
        .File("C:\\WINDOWS\\system32\\child.exe", "MZ child")
        .File("C:\\WINDOWS\\system32\\grandchild.exe", "MZ grandchild")
        .File("C:\\WINDOWS\\system32\\evil.dll", "MZ evil library")
        .Process(Running(1500, "C:\\WINDOWS\\system32\\evil.exe"))
        .Process(Running(1600, "C:\\WINDOWS\\system32\\child.exe", {}, 1500))
        .Process(Running(1700, "C:\\WINDOWS\\system32\\grandchild.exe", {}, 1600))
        .Process(Running(1800, "C:\\Temp\\copy of evil.exe", {"C:\\WINDOWS\\system32\\evil.dll"}));
    Open(builder);
  }
};

TEST_F(ProcessTest, ProcessesAreFoundByTheDigestOfTheirProgram) {
  uint32_t pid = 0;
  // The search compares program digests, so it returns pid 1500 and ignores case in the path.
  EXPECT_TRUE(modCleanerHelper::IsRunningProcess("C:\\WINDOWS\\system32\\evil.exe", pid));
  EXPECT_EQ(pid, 1500u);
  EXPECT_EQ(modCleanerHelper::GetRunningProcessID("c:\\windows\\system32\\notepad.exe"), 0u);
  EXPECT_TRUE(modCleanerHelper::IsProcessRunning("C:\\WINDOWS\\SYSTEM32\\CHILD.EXE"));
  EXPECT_FALSE(modCleanerHelper::IsProcessRunning("C:\\WINDOWS\\system32\\notepad.exe"));

  // A copy under another name is terminated too, since the digest is the same; the snapshot
  // lists it by bare name, so its program is found through its image path.
  EXPECT_EQ(modCleanerHelper::KillRunningProcess("C:\\WINDOWS\\system32\\evil.exe"), 0);
  // 1500 and its identical copy 1800 end, but the child 1600 survives, because this call does not
  // follow descendants.
  EXPECT_FALSE(ProcessRuns(1500));
  EXPECT_FALSE(ProcessRuns(1800));
  EXPECT_TRUE(ProcessRuns(1600));
}

// All three termination routes, by path, by bare name and by tree, return 0 yet leave the engine's
// own process 2000 running.
TEST_F(ProcessTest, TheEngineNeverEndsItsOwnProcess) {
  auto builder = BaselineBuilder();
  builder.File("C:\\Program Files\\Tessaly Software\\Vornex\\host.exe", "MZ host")
      .Process(Running(2000, "C:\\Program Files\\Tessaly Software\\Vornex\\host.exe"));
  Open(builder);
  const std::string host = "C:\\Program Files\\Tessaly Software\\Vornex\\host.exe";
  EXPECT_EQ(modCleanerHelper::KillRunningProcess(host), 0);
  EXPECT_EQ(modCleanerHelper::KillRunningProcessName("host.exe"), 0);
  EXPECT_EQ(modCleanerHelper::KillRunningProcessTree(host), 0);
  EXPECT_TRUE(ProcessRuns(2000));
}

TEST_F(ProcessTest, TheTreeTerminatorEndsTheProgramAndItsDescendants) {
  EXPECT_EQ(modCleanerHelper::KillRunningProcessTree("C:\\WINDOWS\\system32\\evil.exe"), 0);
  // Tree termination is done by starting a helper program with the root process ID, 1500, as its
  // argument, as the journal line shows.
  EXPECT_TRUE(
      Journaled("program started open \"C:\\Program Files\\Tessaly Software\\Vornex\\"
                "kvASThreatAuditpk.exe\" 1500"));
  EXPECT_FALSE(ProcessRuns(1500));
  EXPECT_FALSE(ProcessRuns(1600));
  EXPECT_FALSE(ProcessRuns(1700));
  // 1800 survives because it is not a descendant of 1500, even though it runs the same program;
  // 1400 comes from the baseline image and is untouched.
  EXPECT_TRUE(ProcessRuns(1800));
  EXPECT_TRUE(ProcessRuns(1400));
}

TEST_F(ProcessTest, CoreProgramsAreNeverHandedToTheTreeTerminator) {
  using modCleanerHelper::ShouldUIKill;
  EXPECT_FALSE(ShouldUIKill("C:\\WINDOWS\\Explorer.EXE"));
  EXPECT_FALSE(ShouldUIKill("c:\\windows\\system32\\svchost.exe"));
  EXPECT_FALSE(ShouldUIKill("c:\\windows\\system32\\dllhost.exe"));
  // Only programs directly in the engine folder are spared; the same file name one folder deeper
  // may be handed over.
  EXPECT_FALSE(ShouldUIKill("c:\\program files\\tessaly software\\vornex\\helper.exe"));
  EXPECT_TRUE(ShouldUIKill("c:\\program files\\tessaly software\\vornex\\sub\\helper.exe"));
  EXPECT_TRUE(ShouldUIKill("C:\\WINDOWS\\system32\\evil.exe"));

  // Asking to end explorer returns 0 but ends nothing: neither the baseline process 1400 nor the
  // unrelated 1500 stops.
  EXPECT_EQ(modCleanerHelper::KillRunningProcessTree("C:\\WINDOWS\\explorer.exe"), 0);
  EXPECT_TRUE(ProcessRuns(1400));
  EXPECT_TRUE(ProcessRuns(1500));
}

TEST_F(ProcessTest, AProtectedProcessGivesCode300AndAnErrorLine) {
  // Both a protected process (620) and a process ID that does not exist (9999) give 300, and each
  // writes one error line naming the helper and the open failure.
  EXPECT_EQ(modCleanerHelper::HelperKillRunningProcessLocal(620), 300);
  EXPECT_EQ(modCleanerHelper::HelperKillRunningProcessLocal(9999), 300);
  ASSERT_EQ(ErrorLogLines().size(), 2u);
  EXPECT_THAT(ErrorLogLines()[0], ::testing::HasSubstr("::HelperKillRunningProcessLocal Error: "
                                                       "errProcessCannotOpenProcessFailed"));
  EXPECT_THAT(ErrorLogLines()[0], ::testing::HasSubstr(":modCleanerHelper:"
                                                       "HelperKillRunningProcessLocal::"));
  EXPECT_EQ(modCleanerHelper::HelperKillRunningProcessLocal(1500), 0);
  EXPECT_FALSE(ProcessRuns(1500));
}

TEST_F(ProcessTest, TerminationByNameSparesAProgramOfTheSameNameElsewhere) {
  // With a path given, a process is ended only when both its name and its program path match. No
  // evil.exe runs under c:\temp, so 1500 survives the first call and ends on the second.
  EXPECT_EQ(modCleanerHelper::KillRunningProcessName("evil.exe", "c:\\temp\\evil.exe"), 0);
  EXPECT_TRUE(ProcessRuns(1500));
  EXPECT_EQ(modCleanerHelper::KillRunningProcessName("evil.exe", "c:\\windows\\system32\\evil.exe"),
            0);
  EXPECT_FALSE(ProcessRuns(1500));
}

TEST_F(ProcessTest, ThreadsAreSuspendedAndEndedWithTheChildren) {
  int32_t count = 0;
  // SuspendThreads reports 1500's two threads through count, and the journal shows one suspend
  // line for each of them.
  modProcesses::SuspendThreads(1500, count);
  EXPECT_EQ(count, 2);
  int suspended = 0;
  for (const auto& line : JournalLines()) {
    suspended += line.find(" of process 1500 evil.exe") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(suspended, 2);
  // Only direct children are listed: 1600, not the grandchild 1700.
  EXPECT_THAT(modProcesses::GetProcessChildren(1500).Items(), ElementsAre(1600u));

  // With process ID 0 the call touches nothing. With 1500 and the flag set, it ends 1500 and its
  // whole descendant line, while the unrelated 1800 keeps running.
  modProcesses::ResumeThreads(0, true);
  EXPECT_TRUE(ProcessRuns(1500));
  modProcesses::ResumeThreads(1500, true);
  EXPECT_FALSE(ProcessRuns(1500));
  EXPECT_FALSE(ProcessRuns(1600));
  EXPECT_FALSE(ProcessRuns(1700));
  EXPECT_TRUE(ProcessRuns(1800));
}

TEST_F(ProcessTest, ParentProcessesAreTheProgramsThatLoadALibrary) {
  const std::string library = "C:\\WINDOWS\\system32\\evil.dll";
  std::string digest = LCase(modMD5::MD5File(library));
  // The search is keyed by the library's lower-case digest and returns the program of each process
  // that has the library loaded, here only the copy run as 1800.
  auto parents = modCleanerHelper::FindParentProcesses(library, digest);
  ASSERT_NE(parents, nullptr);
  EXPECT_THAT(parents->Items(), ElementsAre("C:\\Temp\\copy of evil.exe"));
  // An empty path or an empty digest returns nullptr instead of an empty list.
  EXPECT_EQ(modCleanerHelper::FindParentProcesses("", digest), nullptr);
  EXPECT_EQ(modCleanerHelper::FindParentProcesses(library, ""), nullptr);
  // The cache is not refreshed while it holds entries: a process started later is not seen.
  machine_->State().processes.push_back(Running(1900, "C:\\WINDOWS\\notepad.exe", {library}));
  EXPECT_EQ(modCleanerHelper::FindParentProcesses(library, digest)->Count(), 1);
}

}  // namespace
}  // namespace vornex::testing
