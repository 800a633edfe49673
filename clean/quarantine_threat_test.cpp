// The threat quarantine procedure with its file and folder removal, on machine images: a
// scanned threat cleaned end to end, the hand-over paths, and the records that keep every
// removed file restorable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "clean/clean_test_fixture.h"
#include "clean/reboot_handoff.h"
#include "engine/product.h"
#include "history/scan_history.h"
#include "history/settings.h"
#include "platform/md5.h"
#include "platform/registry.h"
#include "quarantine/quarantine.h"
#include "scan/scan.h"
#include "scan/scanner.h"

namespace vornex::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Tests for the cleaner's QuarantineThreat and DestroyThreat, run against an emulated machine that
// the fixture builds. Each test plants files, processes and registry data, then either writes
// definitions and scans or adds detections by hand, and starts a clean. It then checks what is
// left on the machine and what the quarantine store recorded. It also checks what reached
// cleaner.log, the event sink and the registry lists read by the restart-time cleaner. The fixture
// helpers read those records back, and NoMoves with NoMovesPlatform makes every file move fail so
// the copy-then-delete path runs.
constexpr char kProgram[] = "C:\\WINDOWS\\system32\\evil.exe";
constexpr char kLibrary[] = "C:\\WINDOWS\\system32\\evil.dll";
constexpr char kFolder[] = "C:\\Program Files\\Evil Co";
constexpr char kCookie[] = "C:\\Documents and Settings\\user\\Cookies\\user@evil[1].txt";
constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kHandOver[] = "Special cleaner required to remove threat on restart, reason: ";

// Lines holding each wanted text (ignoring case) come in the order given.
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  // next counts how many wanted texts have been matched so far, and each line can advance it by at
  // most one, so two wanted texts need two separate lines. Example: lines {"a","x","b"} with
  // wanted {"a","b"} ends with next 2 and passes. Wanted {"b","a"} only reaches 1, because no line
  // after "b" holds "a", so it fails.
  std::size_t next = 0;
  for (const auto& line : lines) {
    if (next < wanted.size() && Contains(line, wanted[next], Compare::Text)) ++next;
  }
  // An empty wanted list always passes, since next already equals its size of zero.
  return next == wanted.size();
}

// Shorthand for reading a registry value as text; the tests compare the result with the exact text
// they expect.
std::string RegValue(int32_t hive, std::string_view key, std::string_view name) {
  return modRegistry::RegistryGetValueText(hive, key, name);
}

// Adds readers over the quarantine store, cleaner.log and the emulated machine state; machine_,
// sink_ and detections_ come from CleanTest.
class QuarantineThreatTest : public CleanTest {
 protected:
  // The stored record of the threat, read back through the store.
  std::shared_ptr<QuarantineThreat> Record(int32_t threatID) {
    // A new Quarantine object is made on every call, so each lookup goes through the store after
    // whatever clean ran last.
    return Quarantine().GetQuarantineThreatByThreatID(threatID);
  }
  // Original path (lower case) -> the bytes of its quarantined copy.
  std::map<std::string, std::string> Copies(const QuarantineThreat& q) {
    // Files and cookies share one map keyed by the lower-cased original path, so a test can
    // compare all restorable content with a single map. A file and a cookie with the same path
    // would collapse into one entry.
    std::map<std::string, std::string> copies;
    for (const auto& f : *q.QThreatLocationFiles()) {
      // The copy's path is QuarantinePath joined to the stored file name with no separator added.
      copies[LCase(f->OriginalFilePath())] = ReadFile(q.QuarantinePath() + f->QuarantineFileName());
    }
    for (const auto& c : *q.QThreatLocationCookies()) {
      copies[LCase(c->OriginalFilePath())] = ReadFile(q.QuarantinePath() + c->QuarantineFileName());
    }
    return copies;
  }
  std::vector<std::string> HandOverReasons() {
    std::vector<std::string> reasons;
    for (const auto& line : CleanerLogLines()) {
      // rfind at position 0 is a prefix test: only lines that begin with kHandOver count, and the
      // prefix is cut off so tests compare the bare reason.
      if (line.rfind(kHandOver, 0) == 0) reasons.push_back(line.substr(std::strlen(kHandOver)));
    }
    return reasons;
  }
  bool PendingDelete(std::string_view path) {
    std::string pending =
        RegValue(kHiveLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                 "PendingFileRenameOperations");
    return Contains(pending, std::string("\\??\\") + std::string(path), Compare::Text);
  }
  void SetModules(uint32_t pid, std::vector<std::string> modules) {
    // Every process with the pid gets the new module list; an unknown pid changes nothing. Each
    // test here calls it after Open, once the machine state exists, so that a baseline process
    // such as 1400 or 620 holds a file.
    for (auto& p : machine_->State().processes) {
      if (p.pid == pid) p.modules = std::move(modules);
    }
  }
};

TEST_F(QuarantineThreatTest, AScannedThreatIsQuarantinedWholeAndTheMachineKeepsNoneOfIt) {
  // Each planted path must leave the machine and reappear byte for byte in the quarantine.
  // settings.dat is built with an explicit length so the string keeps the bytes that follow its
  // NUL.
  const std::map<std::string, std::string> planted = {
      {kProgram, "MZ evil program"},
      {kLibrary, "MZ evil library"},
      {std::string(kFolder) + "\\readme.txt", "read me"},
      {std::string(kFolder) + "\\data\\settings.dat", std::string("\x01\x00\xff settings", 11)},
      {kCookie, "id\r\n1\r\nevil.example/\r\n"},
  };
  auto builder = BaselineBuilder();
  for (const auto& [path, bytes] : planted) builder.File(path, bytes);
  // evilchild.exe is planted but left out of planted, so its file is not checked. Process 1600
  // names 1500 as its parent, and the .reg text gives the Run key one value to remove and one to
  // keep.
  builder.File("C:\\WINDOWS\\system32\\evilchild.exe", "MZ child")
      .Process(Running(1500, kProgram, {kLibrary}))
      .Process(Running(1600, "C:\\WINDOWS\\system32\\evilchild.exe", {}, 1500))
      .RegText(R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Evil Co]
"Version"="2.1"

[HKEY_LOCAL_MACHINE\SOFTWARE\Evil Co\Settings]
"Level"=dword:00000003

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run]
"Evil"="c:\\windows\\system32\\evil.exe /silent"
"Keep"="c:\\windows\\notepad.exe"
)");
  // Open builds the machine from the builder. The MD5 hashes below read the planted files, so they
  // must come after it. Every Listed entry ties a location to threat 10 and must be added before
  // WriteDefinitions writes them out.
  Open(builder);
  Listed(kFilesMD5Key, LCase(modMD5::MD5File(kProgram)), 10);
  Listed(kFilesMD5Key, LCase(modMD5::MD5File(kLibrary)), 10);
  Listed(kFilesNameKey, "evil.exe", 10);
  Listed(kFilesNameKey, "evil.dll", 10);
  // Folder entries use the %program_files% placeholder in lower case; it must match C:\Program
  // Files\Evil Co.
  Listed(kFoldersKey, "%program_files%\\evil co", 10);
  // Registry entries are hive|key|value|data. The empty value name here removes the whole key with
  // its Settings subkey, while the Run entry below names only the value Evil.
  Listed(kRegistryKey, "HKEY_LOCAL_MACHINE|SOFTWARE\\Evil Co||", 10);
  Listed(kRegistryKey, "HKEY_CURRENT_USER|" + std::string(kRunKey) + "|Evil|", 10);
  Listed(kCookiesKey, "evil", 10);
  WriteDefinitions();

  Scanner scanner;
  ASSERT_TRUE(scanner.InitializeScan());
  scanner.RunQuickScan();
  std::shared_ptr<vornex::Scan> scan = scanner.Scan();
  std::shared_ptr<DetectedThreat> detection = scan->DetectedThreats()->Find(DetectionKey(10));
  ASSERT_NE(detection, nullptr);

  auto cleaner = StartClean(scan->ScanID(), scan->DetectedThreats());
  std::string quarantineThreatID;
  // The second argument is the force flag (true is marked forced later); quarantineThreatID
  // receives the ID of the stored record.
  EXPECT_EQ(cleaner->QuarantineThreat(10, false, quarantineThreatID), errNone);
  // Uninitializing before the checks writes the closing log line that the order check at 208
  // expects.
  cleaner->UninitializeClean();

  // The machine holds none of it; the process and its child are gone.
  for (const auto& [path, bytes] : planted) EXPECT_FALSE(FileExists(path)) << path;
  EXPECT_FALSE(FolderExists(kFolder));
  EXPECT_FALSE(modRegistry::RegistryKeyExists(kHiveLocalMachine, "SOFTWARE\\Evil Co"));
  EXPECT_FALSE(modRegistry::RegistryValueExists(kHiveCurrentUser, kRunKey, "Evil"));
  // Only the detected value goes: Keep, in the same Run key, stays.
  EXPECT_TRUE(modRegistry::RegistryValueExists(kHiveCurrentUser, kRunKey, "Keep"));
  EXPECT_FALSE(ProcessRuns(1500));
  EXPECT_FALSE(ProcessRuns(1600));
  // Process 1400 belongs to the baseline machine and must survive.
  EXPECT_TRUE(ProcessRuns(1400));
  // The journal must note process 1500 before recording its end with exit code 0.
  EXPECT_TRUE(InOrder(JournalLines(), {" of process 1500 evil.exe",
                                       "process ended by kvASThreatAuditpk.exe 1500 evil.exe "
                                       "exit code 0"}))
      << ::testing::PrintToString(JournalLines());

  // The quarantine folder holds every moved file byte for byte.
  std::shared_ptr<QuarantineThreat> q = Quarantine().GetQuarantineThreat(quarantineThreatID);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->ThreatID(), 10);
  EXPECT_EQ(q->ThreatName(), "Evil Program");
  EXPECT_EQ(q->ScanID(), scan->ScanID());
  EXPECT_TRUE(Date::Parse(q->QuarantineDate()).has_value());
  // The record's own folder lies inside the cleaner's quarantine path.
  EXPECT_THAT(q->QuarantinePath(), ::testing::StartsWith(cleaner->QuarantinePath()));
  std::map<std::string, std::string> expected;
  for (const auto& [path, bytes] : planted) expected[LCase(path)] = bytes;
  EXPECT_EQ(Copies(*q), expected);
  // ElementsAre fixes the order: the inner data folder is recorded before Evil Co itself.
  std::vector<std::string> folders;
  for (const auto& f : *q->QThreatLocationFolders())
    folders.push_back(LCase(f->OriginalFolderPath()));
  EXPECT_THAT(folders,
              ElementsAre("c:\\program files\\evil co\\data", "c:\\program files\\evil co"));
  std::vector<std::string> keys;
  // Each record is rendered as hive\key[name=data:type]. Type 1 is a string and 4 a dword held as
  // "003". An empty name and data with type 0 is the record of a key itself. The Settings subkey
  // gets records although only its parent was listed.
  for (const auto& k : *q->QThreatLocationRegKeys()) {
    keys.push_back(modHelper::GetRegistryHiveNameFromHive(k->RegHive()) + "\\" + k->Regkey() + "[" +
                   k->RegValueName() + "=" + k->RegValueData() + ":" +
                   std::to_string(k->RegValueDataType()) + "]");
  }
  // Unordered, since only the set of records is fixed here.
  EXPECT_THAT(keys, UnorderedElementsAreArray(std::vector<std::string>{
                        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Evil Co\\Settings[Level=003:4]",
                        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Evil Co\\Settings[=:0]",
                        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Evil Co[Version=2.1:1]",
                        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Evil Co[=:0]",
                        // as the common tactics detected it
                        "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"
                        "[Evil=c:\\windows\\system32\\evil.exe /silent:1]"}));

  // The quarantine file holds the record in its stored layout.
  auto stored = ReadDataFile(kQuarantineDataFileName)->Child(kQuarantineRoot);
  ASSERT_NE(stored, nullptr);
  auto record = stored->Child(quarantineThreatID);
  ASSERT_NE(record, nullptr);
  std::vector<std::string> entries;
  for (const auto& e : *record) entries.push_back(e.key);
  // The top-level fields of a record must be stored in exactly this order.
  EXPECT_THAT(
      entries,
      ElementsAre("QuarantineThreatID", "ThreatID", "ThreatName", "ScanID", "QuarantineDate",
                  "QuarantinePath", "ThreatLite", "QThreatLocationCookies", "QThreatLocationFiles",
                  "QThreatLocationFolders", "QThreatLocationRegKeys", "QThreatLocationSpecials"));
  auto files = record->Child(kQThreatLocationFilesKey);
  ASSERT_NE(files, nullptr);
  ASSERT_GT(files->Count(), 0);
  std::vector<std::string> fileEntries;
  // The fields of the file entry picked through Keys(1) must appear in this order.
  for (const auto& e : *files->Child(files->Keys(1))) fileEntries.push_back(e.key);
  EXPECT_THAT(fileEntries, ElementsAre("ActionRegisterFile", "OriginalFilePath",
                                       "QuarantineFileName", "RestoreOrder", "ThreatFileType"));

  // The history marks the threat quarantined, and so does the pass's detection.
  auto detail = ScanHistory().GetScanHistoryDetail(scan->ScanID());
  ASSERT_NE(detail, nullptr);
  // The scan history lists threat 10 as the only quarantined threat of this scan.
  EXPECT_THAT(detail->QuarantinedThreats()->Items(), ElementsAre(10));
  EXPECT_EQ(detection->DetectedThreatAction(), DetectedThreatActionQuarantined);

  // cleaner.log and the events tell every stage.
  std::vector<std::string> log = CleanerLogLines();
  // Every stage must appear in cleaner.log in this order, from initializing with the scan ID to
  // uninitializing.
  EXPECT_TRUE(InOrder(log, {"Initializing Clean - (ScanID: " + scan->ScanID() + ")",
                            "Clean Threat Evil Program (ID:10)",
                            "Suspending 2 process thread(s) for " + std::string(kProgram),
                            "Terminating process " + std::string(kProgram),
                            "Clean Threat Evil Program (ID:10) Complete", "Unititializing Clean"}))
      << ::testing::PrintToString(log);
  // Start and finish events frame the clean, and the verbose stages in between must keep the order
  // below.
  EXPECT_EQ(sink_->events.front(), "start:Evil Program");
  EXPECT_EQ(sink_->events.back(), "finish:Evil Program");
  EXPECT_TRUE(InOrder(
      sink_->events,
      {"verbose:Terminating spyware processes...", "verbose:Removing application files...",
       "verbose:Removing application memory files...", "verbose:Removing additional files...",
       "verbose:Removing folders...", "verbose:Removing registry entries...",
       "verbose:Removing cookies...", "verbose:Cleaning polymorphic locations...",
       "verbose:Storing clean data...", "verbose:Finalizing Quarantine..."}));
  // A full clean with every location removed leaves the error log empty.
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

TEST_F(QuarantineThreatTest, AnUnknownThreatRemovesAndStoresNothing) {
  auto builder = BaselineBuilder();
  builder.File(kProgram, "MZ evil");
  Open(builder);
  WriteDefinitions();
  // The detection names threat 99, which no definition lists, so the cleaner cannot locate it.
  auto d = Detect(99);
  AddFile(*d, kProgram, ThreatFileTypeExe);
  auto cleaner = StartClean("S", detections_);
  std::string quarantineThreatID;
  EXPECT_EQ(cleaner->QuarantineThreat(99, false, quarantineThreatID), errCouldNotLocateThreat);
  // On that failure nothing is removed or stored, no finish event is sent and no completion line
  // is logged.
  EXPECT_TRUE(FileExists(kProgram));
  EXPECT_EQ(Quarantine().Count(), 0);
  EXPECT_EQ(sink_->Count("finish:"), 0);
  EXPECT_FALSE(LoggedStartingWith("Clean Threat  (ID:99) Complete"));
  std::vector<std::string> folders;
  // The quarantine path must hold no entry other than . and .., so a failed clean leaves no empty
  // threat folder behind.
  machine_->Files().Find(cleaner->QuarantinePath() + "*", [&](const os::FindData& f) {
    if (f.name != "." && f.name != "..") folders.push_back(f.name);
    return true;
  });
  EXPECT_THAT(folders, IsEmpty());
}

// Destroying a threat the definitions no longer hold fails and files nothing: its earlier record
// stays, and neither the history nor the detection call it deleted.
TEST_F(QuarantineThreatTest, DestroyingAThreatTheDefinitionsLackFailsAndFilesNothing) {
  auto builder = BaselineBuilder();
  builder.File("C:\\evil\\a.exe", "MZ a");
  Open(builder);
  // This first part quarantines threat 10 from a real scan so a record exists before the
  // definitions change.
  Listed(kFilesPathKey, "c:\\evil\\a.exe", 10);
  WriteDefinitions();
  Scanner scanner;
  ASSERT_TRUE(scanner.InitializeScan());
  scanner.ScanKnownLocations();
  scanner.SetScanComplete();
  const std::string scanID = scanner.Scan()->ScanID();
  auto detections = scanner.Scan()->DetectedThreats();
  // With both defaults, the call quarantines without force and without asking for the record's ID.
  ASSERT_EQ(StartClean(scanID, detections)->QuarantineThreat(10), errNone);
  ASSERT_NE(Record(10), nullptr);

  // The threat data file is replaced with definitions that hold another threat only, so threat 10
  // is no longer known.
  WriteDataFile(kThreatDataFileName, *Tree(R"({"Version": "1.0", "Threats": {
    "T20": {"TN": "Evil Helper", "C": "bho", "CQ": true}}})"));
  // A fresh cleaner is started after the replacement.
  auto cleaner = StartClean(scanID, detections);
  EXPECT_EQ(cleaner->DestroyThreat(10), errCouldNotLocateThreat);
  auto record = Record(10);
  ASSERT_NE(record, nullptr);
  // The earlier record still holds its one copy.
  EXPECT_EQ(Copies(*record), (std::map<std::string, std::string>{{"c:\\evil\\a.exe", "MZ a"}}));
  EXPECT_THAT(ScanHistory().GetScanHistoryDetail(scanID)->DeletedThreats()->Items(), IsEmpty());
  // Collections are 1-based here: Item(1) is the single detection, still marked quarantined from
  // the first clean.
  EXPECT_EQ(detections->Item(1)->DetectedThreatAction(), DetectedThreatActionQuarantined);
  EXPECT_FALSE(LoggedStartingWith("Remove Threat (ID:10) Complete"));
}

TEST_F(QuarantineThreatTest, DestroyModeStoresTheRecordButLeavesTheHistoryAlone) {
  auto builder = BaselineBuilder();
  builder.File("C:\\evil\\a.exe", "MZ a").File("C:\\evil\\b.exe", "MZ b");
  Open(builder);
  Listed(kFilesPathKey, "c:\\evil\\a.exe", 10);
  Listed(kFilesPathKey, "c:\\evil\\b.exe", 30);
  WriteDefinitions();
  Scanner scanner;
  ASSERT_TRUE(scanner.InitializeScan());
  scanner.ScanKnownLocations();
  scanner.SetScanComplete();
  std::string scanID = scanner.Scan()->ScanID();
  auto detections = scanner.Scan()->DetectedThreats();
  ASSERT_EQ(detections->Count(), 2);

  auto cleaner = StartClean(scanID, detections);
  // Both calls succeed and both files leave the machine.
  EXPECT_EQ(cleaner->QuarantineThreat(10, true), errNone);  // forced
  EXPECT_EQ(cleaner->QuarantineThreat(30), errNone);        // may not be quarantined
  EXPECT_FALSE(FileExists("C:\\evil\\a.exe"));
  EXPECT_FALSE(FileExists("C:\\evil\\b.exe"));
  EXPECT_NE(Record(10), nullptr);
  EXPECT_NE(Record(30), nullptr);
  // Records are stored for both threats, yet the history lists no quarantined threat and each
  // detection keeps DetectedThreatActionNone.
  EXPECT_THAT(ScanHistory().GetScanHistoryDetail(scanID)->QuarantinedThreats()->Items(), IsEmpty());
  for (const auto& d : *detections) EXPECT_EQ(d->DetectedThreatAction(), DetectedThreatActionNone);
}

TEST_F(QuarantineThreatTest, RegistryEntriesAreRemovedOnlyAsDetectedAndRecordedAsTheyWere) {
  auto builder = BaselineBuilder();
  builder.RegText(R"(
[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run]
"Evil"="c:\\evil\\evil.exe"
"Changed"="c:\\other\\good.exe"

[HKEY_LOCAL_MACHINE\SOFTWARE\Evil Co]
@="default text"
"Blob"=hex:01,02,ff

[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\EvilBar.Toolbar]
@="Evil Bar"
)");
  Open(builder);
  WriteDefinitions();
  auto d = Detect(10);
  AddKey(*d, kHiveCurrentUser, kRunKey, "Evil");                          // no data given
  AddKey(*d, kHiveCurrentUser, kRunKey, "Changed", "c:\\evil\\bad.exe");  // data no longer there
  AddKey(*d, kHiveLocalMachine, "SOFTWARE\\Evil Co");
  AddKey(*d, kHiveLocalMachine, "SOFTWARE\\Classes");  // protected
  AddKey(*d, kHiveLocalMachine, "SOFTWARE\\Classes\\EvilBar.Toolbar");
  // A hive of 0 yields no record at all; the expected list below has none.
  AddKey(*d, 0, "SOFTWARE\\Ignored");
  // An empty scan ID is enough when the detections are passed in directly.
  auto cleaner = StartClean("", detections_);
  EXPECT_EQ(cleaner->QuarantineThreat(10), errNone);

  EXPECT_FALSE(modRegistry::RegistryValueExists(kHiveCurrentUser, kRunKey, "Evil"));
  // Changed stays because its data differs from the data the detection gave.
  EXPECT_EQ(RegValue(kHiveCurrentUser, kRunKey, "Changed"), "c:\\other\\good.exe");
  EXPECT_FALSE(modRegistry::RegistryKeyExists(kHiveLocalMachine, "SOFTWARE\\Evil Co"));
  // The protected Classes key survives and leaves no record, while its EvilBar.Toolbar subkey is
  // removed.
  EXPECT_TRUE(modRegistry::RegistryKeyExists(kHiveLocalMachine, "SOFTWARE\\Classes"));
  EXPECT_FALSE(
      modRegistry::RegistryKeyExists(kHiveLocalMachine, "SOFTWARE\\Classes\\EvilBar.Toolbar"));

  auto q = Record(10);
  ASSERT_NE(q, nullptr);
  std::vector<std::string> keys;
  // Records follow the detection order, and within a key its values come before the key's own
  // record. The binary Blob is kept as upper-case hex "0102FF" with type 3.
  for (const auto& k : *q->QThreatLocationRegKeys()) {
    keys.push_back(k->Regkey() + "[" + k->RegValueName() + "=" + k->RegValueData() + ":" +
                   std::to_string(k->RegValueDataType()) + "]");
  }
  // The value removed without given data keeps the data it held; the default value keeps its
  // type, which tells it from the record of the key itself.
  EXPECT_THAT(
      keys, ElementsAre(std::string(kRunKey) + "[Evil=c:\\evil\\evil.exe:1]",
                        "SOFTWARE\\Evil Co[=default text:1]", "SOFTWARE\\Evil Co[Blob=0102FF:3]",
                        "SOFTWARE\\Evil Co[=:0]", "SOFTWARE\\Classes\\EvilBar.Toolbar[=Evil Bar:1]",
                        "SOFTWARE\\Classes\\EvilBar.Toolbar[=:0]"));
  // The log shows the data read from the value, since the detection gave none.
  EXPECT_TRUE(Logged("Delete registry value HKEY_CURRENT_USER\\" + std::string(kRunKey) +
                     " [Evil=c:\\evil\\evil.exe]"));
  // An autostart value is listed again for removal at restart.
  EXPECT_EQ(RegValue(kHiveLocalMachine,
                     modCleanerHelper::CleanerListKey(modCleanerHelper::kDelRegValuesKey),
                     "1 HKEY_CURRENT_USER\\" + std::string(kRunKey)),
            "Evil");
}

TEST_F(QuarantineThreatTest, ALibraryACoreProgramHoldsIsCopiedAndHandedOver) {
  const std::string library = "C:\\WINDOWS\\system32\\hook.dll";
  auto builder = BaselineBuilder();
  builder.File(library, "MZ hook library");
  Open(builder);
  SetModules(1400, {library});  // explorer.exe has it loaded
  WriteDefinitions();
  // Threat 20 is a library that explorer.exe, a core process, has loaded.
  AddFile(*Detect(20), library, ThreatFileTypeDll);
  auto cleaner = StartClean("SCAN-7", detections_);
  EXPECT_EQ(cleaner->QuarantineThreat(20), errNone);

  EXPECT_TRUE(ProcessRuns(1400));
  EXPECT_EQ(sink_->Count("kill:"), 0);  // the user is never asked about explorer
  EXPECT_TRUE(FileExists(library));
  // The library cannot move while it is held, so it stays and is scheduled for deletion at
  // restart, which makes a reboot required.
  EXPECT_TRUE(PendingDelete(library));
  EXPECT_TRUE(cleaner->IsRebootRequired());
  // Two hand-over reasons, in this order: the holding process was not ended, then the move failed.
  EXPECT_THAT(
      HandOverReasons(),
      ElementsAre("Should not kill parent process (C:\\WINDOWS\\explorer.exe) of " + library,
                  "Could not quarantine file " + library + ", unknown error moving file."));
  EXPECT_TRUE(Logged("Did not terminate parent process C:\\WINDOWS\\explorer.exe of " + library +
                     " becuase process is core"));
  // The restart-time cleaner is armed and told about the threat and the file.
  EXPECT_EQ(
      RegValue(kHiveLocalMachine, modCleanerHelper::kRunOnceKey, modCleanerHelper::kRunOnceValue),
      std::string(kTestEngineFolder) + "\\zelASCleaner.exe");
  // The cleaner list maps threat ID "20" to its scan ID, so the restart run knows the threat.
  EXPECT_EQ(RegValue(kHiveLocalMachine,
                     modCleanerHelper::CleanerListKey(modCleanerHelper::kCleanerExeKey), "20"),
            "SCAN-7");
  // The file list holds the library's path with value "1".
  EXPECT_EQ(RegValue(kHiveLocalMachine,
                     modCleanerHelper::CleanerListKey(modCleanerHelper::kDelFilesKey), library),
            "1");
  // Its copy is kept and recorded, so that it can be restored after the restart.
  auto q = Record(20);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(Copies(*q), (std::map<std::string, std::string>{{LCase(library), "MZ hook library"}}));
}

TEST_F(QuarantineThreatTest, TheUserIsAskedToCloseAProgramThatHoldsALibrary) {
  const std::string library = "C:\\WINDOWS\\system32\\hook.dll";
  const std::string viewer = "C:\\Program Files\\Viewer\\viewer.exe";
  // Both answers are tried on a freshly opened machine.
  for (bool userCloses : {true, false}) {
    // Failures are labelled with the case that produced them.
    SCOPED_TRACE(userCloses);
    auto builder = BaselineBuilder();
    builder.File(library, "MZ hook")
        .File(viewer, "MZ viewer")
        .Process(Running(1700, viewer, {library}));
    Open(builder);
    WriteDefinitions();
    // detections_ and sink_ are replaced on each pass so the second pass sees no detections or
    // events from the first.
    detections_ = std::make_shared<DetectedThreatCollection>();
    AddFile(*Detect(20), library, ThreatFileTypeDll);
    sink_ = std::make_shared<CleanerEventSink>();
    if (userCloses)
      sink_->onKill = [&](const std::string&) { machine_->EndProcess(1700, 0, "closed"); };
    auto cleaner = StartClean("", detections_);
    cleaner->QuarantineThreat(20);

    // The request carries the threat ID and the program's path, and a verbose event says the
    // cleaner is waiting on it.
    EXPECT_TRUE(sink_->Saw("kill:20:" + viewer));
    EXPECT_TRUE(
        sink_->Saw("verbose:Removing file " + library + ", waiting to close " + viewer + "..."));
    // The library is gone only when the user closed the program.
    EXPECT_EQ(FileExists(library), !userCloses);
    if (userCloses) {
      EXPECT_THAT(HandOverReasons(), IsEmpty());
    } else {
      EXPECT_TRUE(Logged("User did not Terminiate parent process " + viewer + " of " + library));
      // Refusal is logged and handed over as the first reason.
      EXPECT_EQ(HandOverReasons().front(),
                "User did not kill parent process (" + viewer + ") of " + library);
    }
    // A copy is recorded in both cases, even when the library stayed in place.
    EXPECT_EQ(Copies(*Record(20)).size(), 1u);
  }
}

TEST_F(QuarantineThreatTest, AMovedFileStaysInTheRecordWhateverWasHandedOverForIt) {
  // A second copy of the program, without the library, still runs after the user closed the
  // first: the library is handed over, but it was free to move, so its copy is recorded.
  const std::string library = "C:\\WINDOWS\\system32\\hook.dll";
  const std::string viewer = "C:\\Program Files\\Viewer\\viewer.exe";
  auto builder = BaselineBuilder();
  builder.File(library, "MZ hook")
      .File(viewer, "MZ viewer")
      .Process(Running(1700, viewer, {library}))
      .Process(Running(1701, viewer));
  Open(builder);
  WriteDefinitions();
  AddFile(*Detect(20), library, ThreatFileTypeDll);
  // Only 1700 is ended when the user is asked.
  sink_->onKill = [&](const std::string&) { machine_->EndProcess(1700, 0, "closed"); };
  StartClean("", detections_)->QuarantineThreat(20);

  EXPECT_FALSE(FileExists(library));
  // The second copy of the program is still running, so the hand-over reason is still written
  // although the library moved.
  EXPECT_THAT(HandOverReasons(),
              ElementsAre("User did not kill parent process (" + viewer + ") of " + library));
  EXPECT_EQ(Copies(*Record(20)), (std::map<std::string, std::string>{{LCase(library), "MZ hook"}}));
}

TEST_F(QuarantineThreatTest, ParentProcessesAreEndedOnlyWhenFewAndWithoutAsking) {
  const std::string library = "C:\\WINDOWS\\system32\\hook.dll";
  // Three holding processes are ended; with four, none is, and the library stays.
  for (int parents : {3, 4}) {
    SCOPED_TRACE(parents);
    auto builder = BaselineBuilder();
    builder.File(library, "MZ hook");
    for (int i = 0; i < parents; ++i) {
      std::string program = "C:\\apps\\app" + std::to_string(i) + ".exe";
      builder.File(program, "MZ app " + std::to_string(i))
          .Process(Running(3000 + i, program, {library}));
    }
    Open(builder);
    WriteDefinitions();
    // Fresh detections and sink for each pass.
    detections_ = std::make_shared<DetectedThreatCollection>();
    AddFile(*Detect(20), library, ThreatFileTypeDll);
    sink_ = std::make_shared<CleanerEventSink>();
    auto cleaner = StartClean("", detections_);
    // The clean acts as the restart-time cleaner, which changes what a hand-over does.
    cleaner->IsCleanerRunning(true);
    cleaner->QuarantineThreat(20);

    // In neither case is the user asked.
    EXPECT_EQ(sink_->Count("kill:"), 0);
    bool few = parents < 4;
    for (int i = 0; i < parents; ++i) EXPECT_EQ(ProcessRuns(3000 + i), !few);
    EXPECT_EQ(FileExists(library), !few);
    if (!few) {
      EXPECT_TRUE(Logged("To many parent processes to kill (4) of " + library));
      // With the cleaner running at restart, the hand-over only logs: the threat is not
      // handed to another restart.
      EXPECT_TRUE(Logged(std::string(kHandOver) + "To many parent processes to kill (4) of " +
                         library + " (CLEANER RUNNING)"));
      // An empty value for "20" shows the threat was not listed for another restart.
      EXPECT_EQ(RegValue(kHiveLocalMachine,
                         modCleanerHelper::CleanerListKey(modCleanerHelper::kCleanerExeKey), "20"),
                "");
    }
  }
}

TEST_F(QuarantineThreatTest, AProgramThatCannotBeEndedStaysWithItsCopyRecorded) {
  auto builder = BaselineBuilder();
  builder.File(kProgram, "MZ evil");
  auto process = Running(1500, kProgram);
  // A protected process cannot be ended.
  process.isProtected = true;
  builder.Process(process);
  Open(builder);
  WriteDefinitions();
  AddFile(*Detect(10), kProgram, ThreatFileTypeExe);
  auto cleaner = StartClean("", detections_);
  cleaner->QuarantineThreat(10);

  EXPECT_TRUE(ProcessRuns(1500));
  EXPECT_TRUE(FileExists(kProgram));
  EXPECT_TRUE(Logged("Could not terminate running process " + std::string(kProgram)));
  // The file stays and the failed end is handed over, but its copy is still recorded for a
  // restore.
  EXPECT_THAT(HandOverReasons(),
              ElementsAre("Could not kill running process " + std::string(kProgram)));
  EXPECT_EQ(Copies(*Record(10)),
            (std::map<std::string, std::string>{{LCase(kProgram), "MZ evil"}}));
}

TEST_F(QuarantineThreatTest, AProgramIsTakenOffTheLogonListAndItsSharedCounter) {
  const std::string winlogon = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
  const std::string shared = "software\\microsoft\\windows\\currentversion\\shareddlls";
  // Runs once without and once with a saved Userinit.
  for (bool saved : {false, true}) {
    SCOPED_TRACE(saved);
    auto builder = BaselineBuilder();
    // Userinit lists the threat after userinit.exe, and the shared DLL counter for it stands at 2.
    builder.File("C:\\evil\\evil.exe", "MZ evil")
        .String("HKEY_LOCAL_MACHINE\\" + winlogon, "Userinit",
                "C:\\WINDOWS\\system32\\userinit.exe,C:\\evil\\evil.exe,")
        .Dword("HKEY_LOCAL_MACHINE\\" + shared, "C:\\evil\\evil.exe", 2);
    Open(builder);
    WriteDefinitions();
    if (saved) {
      // Saved under the key path, a space, then the value name. When present, the cleaner writes
      // this saved text back instead of cutting out the threat's entry.
      modSettings::Save(
          "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon Userinit",
          "c:\\windows\\system32\\userinit.exe,c:\\tools\\mine.exe,");
    }
    detections_ = std::make_shared<DetectedThreatCollection>();
    AddFile(*Detect(10), "C:\\evil\\evil.exe", ThreatFileTypeExe);
    StartClean("", detections_)->QuarantineThreat(10);

    EXPECT_TRUE(Logged("Cleaning Winlogon Userinit for C:\\evil\\evil.exe"));
    // Without a saved text, only the threat's entry is cut: "...userinit.exe,C:\evil\evil.exe,"
    // becomes "...userinit.exe,".
    EXPECT_EQ(RegValue(kHiveLocalMachine, winlogon, "Userinit"),
              saved ? "c:\\windows\\system32\\userinit.exe,c:\\tools\\mine.exe,"
                    : "C:\\WINDOWS\\system32\\userinit.exe,");
    EXPECT_FALSE(modRegistry::RegistryValueExists(kHiveLocalMachine, shared, "C:\\evil\\evil.exe"));
    auto q = Record(10);
    // Only the counter is recorded; the Userinit change leaves no registry record.
    ASSERT_EQ(q->QThreatLocationRegKeys()->Count(), 1);
    const auto& counter = q->QThreatLocationRegKeys()->Item(1);
    EXPECT_EQ(counter->Regkey(), shared);
    EXPECT_EQ(counter->RegValueName(), "C:\\evil\\evil.exe");
    // The counter is recorded as it stood, and a restore gives that count back.
    EXPECT_EQ(counter->RegValueData(), "002");
    // Type 4 is a dword, kept as the text "002".
    EXPECT_EQ(counter->RegValueDataType(), 4);
    Quarantine quarantine;
    // A restore through a new store object writes the dword 2 back.
    ASSERT_EQ(quarantine.RestoreThreat(q->QuarantineThreatID()), errNone);
    EXPECT_EQ(
        modRegistry::RegistryGetValue(kHiveLocalMachine, shared, "C:\\evil\\evil.exe").AsLong(), 2);
  }
}

// A file system on which no file can be moved, as when the quarantine lies on another volume.
class NoMoves : public os::FileSystem {
 public:
  // Keeps only a reference, so the wrapped file system must outlive this object; NoMovesPlatform
  // ensures that by holding the machine.
  explicit NoMoves(os::FileSystem& inner) : inner_(inner) {}
  uint32_t Find(std::string_view p, const std::function<bool(const os::FindData&)>& v) override {
    return inner_.Find(p, v);
  }
  uint32_t GetAttributes(std::string_view p, uint32_t& a) override {
    return inner_.GetAttributes(p, a);
  }
  uint32_t SetAttributes(std::string_view p, uint32_t a) override {
    return inner_.SetAttributes(p, a);
  }
  uint32_t GetLength(std::string_view p, uint64_t& l) override { return inner_.GetLength(p, l); }
  // Every move fails with the not-same-device error; every other call is passed through unchanged.
  uint32_t MoveFile(std::string_view, std::string_view) override { return os::kErrorNotSameDevice; }
  uint32_t CopyFile(std::string_view s, std::string_view d, bool f) override {
    return inner_.CopyFile(s, d, f);
  }
  uint32_t DeleteFile(std::string_view p) override { return inner_.DeleteFile(p); }
  uint32_t CreateDirectory(std::string_view p) override { return inner_.CreateDirectory(p); }
  uint32_t RemoveDirectory(std::string_view p) override { return inner_.RemoveDirectory(p); }
  uint32_t ShellDeleteTree(std::string_view p) override { return inner_.ShellDeleteTree(p); }
  uint32_t DeleteAtRestart(std::string_view p) override { return inner_.DeleteAtRestart(p); }
  std::unique_ptr<os::FileReader> OpenRead(std::string_view p, uint32_t& e) override {
    return inner_.OpenRead(p, e);
  }
  uint32_t ReadFile(std::string_view p, std::string& c) override { return inner_.ReadFile(p, c); }
  uint32_t WriteFile(std::string_view p, std::string_view d, bool a) override {
    return inner_.WriteFile(p, d, a);
  }
  uint32_t WriteFileAtomic(std::string_view p, std::string_view d) override {
    return inner_.WriteFileAtomic(p, d);
  }
  uint32_t GetLongPathName(std::string_view p, std::string& o) override {
    return inner_.GetLongPathName(p, o);
  }
  uint32_t GetShortPathName(std::string_view p, std::string& o) override {
    return inner_.GetShortPathName(p, o);
  }

 private:
  os::FileSystem& inner_;
};

// Shares the whole machine and swaps in only the file system.
class NoMovesPlatform : public os::Platform {
 public:
  // m_ is declared before files_, so it is set first and m_->Files() is valid in files_'s
  // initializer. Swapping the two members would dereference an empty pointer.
  explicit NoMovesPlatform(std::shared_ptr<emulated::Machine> m)
      : m_(std::move(m)), files_(m_->Files()) {}
  os::FileSystem& Files() override { return files_; }
  os::Registry& Reg() override { return m_->Reg(); }
  os::Processes& Procs() override { return m_->Procs(); }
  os::Services& Svc() override { return m_->Svc(); }
  os::Shell& Sh() override { return m_->Sh(); }
  os::Network& Net() override { return m_->Net(); }
  void Flush() override { m_->Flush(); }

 private:
  std::shared_ptr<emulated::Machine> m_;
  NoMoves files_;
};

TEST_F(QuarantineThreatTest, AFileThatCannotBeMovedIsCopiedThenDeleted) {
  auto builder = BaselineBuilder();
  builder.File("C:\\evil\\notes.txt", "notes").File(kCookie, "cookie");
  Open(builder);
  WriteDefinitions();
  // Installed after Open, so the machine is built normally and only the clean meets failing moves.
  os::UsePlatform(std::make_shared<NoMovesPlatform>(machine_));
  auto d = Detect(10);
  AddFile(*d, "C:\\evil\\notes.txt");
  AddCookie(*d, "evil", kCookie);
  auto cleaner = StartClean("", detections_);
  cleaner->QuarantineThreat(10);

  EXPECT_FALSE(FileExists("C:\\evil\\notes.txt"));
  EXPECT_FALSE(FileExists(kCookie));
  // Each file is copied into the quarantine and then deleted, so nothing is handed over and both
  // copies are recorded.
  EXPECT_TRUE(Logged("File completely deleted C:\\evil\\notes.txt"));
  EXPECT_THAT(HandOverReasons(), IsEmpty());
  EXPECT_EQ(Copies(*Record(10)),
            (std::map<std::string, std::string>{{"c:\\evil\\notes.txt", "notes"},
                                                {LCase(kCookie), "cookie"}}));
}

TEST_F(QuarantineThreatTest, AReadableFileWhoseCopyCannotBeKeptStaysInPlace) {
  // A file where the quarantine folder should be: no copy can be kept there.
  auto builder = Builder();
  builder.File("C:\\evil\\notes.txt", "notes")
      .File(std::string(kTestEngineFolder) + "\\Quarantine", "in the way");
  Open(builder);
  WriteDefinitions();
  AddFile(*Detect(10), "C:\\evil\\notes.txt");
  auto cleaner = StartClean("", detections_);
  cleaner->QuarantineThreat(10);

  // No copy can be kept, so the file is left in place and is neither deleted nor recorded. The
  // threat still gets a record with no files.
  EXPECT_TRUE(FileExists("C:\\evil\\notes.txt"));
  EXPECT_TRUE(Logged("Could not quarantine file C:\\evil\\notes.txt, unknown error moving file."));
  EXPECT_FALSE(LoggedStartingWith("File completely deleted"));
  EXPECT_THAT(Record(10)->QThreatLocationFiles()->Items(), IsEmpty());
}

TEST_F(QuarantineThreatTest, ALockedCookieIsCopiedAndHandedOverAndTheNextOneMoves) {
  const std::string second = "C:\\Documents and Settings\\user\\Cookies\\user@evil[2].txt";
  auto builder = BaselineBuilder();
  builder.File(kCookie, "locked cookie").File(second, "free cookie");
  Open(builder);
  // The protected process holding the cookie cannot be ended, so that cookie cannot move.
  SetModules(620, {kCookie});  // held open by a protected system process
  WriteDefinitions();
  auto d = Detect(10);
  AddCookie(*d, "evil", kCookie);
  AddCookie(*d, "evil", second);
  auto cleaner = StartClean("", detections_);
  cleaner->QuarantineThreat(10);

  EXPECT_TRUE(FileExists(kCookie));
  EXPECT_FALSE(FileExists(second));
  // The locked cookie is copied and handed over, while the second one moves normally; both are
  // recorded.
  EXPECT_THAT(HandOverReasons(), ElementsAre("Could not quarantine cookie " + std::string(kCookie) +
                                             ", moving cookie failed."));
  auto q = Record(10);
  ASSERT_EQ(q->QThreatLocationCookies()->Count(), 2);
  EXPECT_EQ(Copies(*q), (std::map<std::string, std::string>{{LCase(kCookie), "locked cookie"},
                                                            {LCase(second), "free cookie"}}));
}

TEST_F(QuarantineThreatTest, QuarantiningAThreatAgainKeepsOneRecordWithEveryCopy) {
  auto builder = BaselineBuilder();
  builder.File("C:\\evil\\first.txt", "first").File("C:\\evil\\second.txt", "second");
  Open(builder);
  WriteDefinitions();
  auto d = Detect(10);
  AddFile(*d, "C:\\evil\\first.txt");
  auto cleaner = StartClean("", detections_);
  std::string firstID;
  cleaner->QuarantineThreat(10, false, firstID);
  // The first clean's folder is saved to show it is removed by the second.
  std::string firstFolder = Record(10)->QuarantinePath();

  // The same detection gains a second file before the threat is quarantined again.
  AddFile(*d, "C:\\evil\\second.txt");
  std::string secondID;
  cleaner->QuarantineThreat(10, false, secondID);

  Quarantine store;
  // One record with the same ID remains, in a new folder, holding the copies from both cleans.
  EXPECT_EQ(store.Count(), 1);
  EXPECT_EQ(secondID, firstID);
  auto q = store.GetQuarantineThreat(secondID);
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q->QuarantinePath(), firstFolder);
  EXPECT_FALSE(FolderExists(firstFolder));
  EXPECT_EQ(q->QThreatLocationFiles()->Count(), 2);
  EXPECT_EQ(Copies(*q), (std::map<std::string, std::string>{{"c:\\evil\\first.txt", "first"},
                                                            {"c:\\evil\\second.txt", "second"}}));
}

TEST_F(QuarantineThreatTest, WithoutADetectionTheThreatIsFoundFromTheScanLocations) {
  auto builder = BaselineBuilder();
  builder.File("C:\\Program Files\\Evil Co\\x.txt", "x")
      .File(kCookie, "cookie")
      .File("C:\\Documents and Settings\\user\\Cookies\\user@good[1].txt", "good")
      .RegText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Evil Co]\r\n\"A\"=\"1\"\r\n");
  Open(builder);
  Listed(kFoldersKey, "%program_files%\\evil co", 10);
  // Spaces and leading or trailing backslashes around hive and key still find SOFTWARE\Evil Co.
  Listed(kRegistryKey, " HKEY_LOCAL_MACHINE |\\SOFTWARE\\Evil Co\\||", 10);
  // An entry for a key the machine lacks must not stop the clean.
  Listed(kRegistryKey, "HKEY_LOCAL_MACHINE|SOFTWARE\\Short", 10);
  // The cookie name matches regardless of case, and a cookie listed for threat 20 stays.
  Listed(kCookiesKey, "EVIL", 10);
  Listed(kCookiesKey, "good", 20);
  WriteDefinitions();
  // With no detections passed in, the cleaner finds the threat from the definitions' locations.
  auto cleaner = StartClean();
  EXPECT_EQ(cleaner->QuarantineThreat(10), errNone);

  EXPECT_FALSE(FolderExists("C:\\Program Files\\Evil Co"));
  EXPECT_FALSE(modRegistry::RegistryKeyExists(kHiveLocalMachine, "SOFTWARE\\Evil Co"));
  EXPECT_FALSE(FileExists(kCookie));
  EXPECT_TRUE(FileExists("C:\\Documents and Settings\\user\\Cookies\\user@good[1].txt"));
  // Scan data loaded for this is not left initialized after the clean.
  EXPECT_FALSE(modDataManager::IsInitializedScanData());
}

TEST_F(QuarantineThreatTest, DestroyingRemovesTheThreatWithoutKeepingACopy) {
  auto builder = BaselineBuilder();
  builder.File("C:\\evil\\notes.txt", "notes");
  Open(builder);
  WriteDefinitions();
  AddFile(*Detect(10), "C:\\evil\\notes.txt");
  auto cleaner = StartClean("", detections_);
  EXPECT_EQ(cleaner->DestroyThreat(10), errNone);
  EXPECT_FALSE(FileExists("C:\\evil\\notes.txt"));
  // Destroying keeps no record and marks the detection deleted.
  EXPECT_EQ(Quarantine().Count(), 0);
  EXPECT_EQ(detections_->Item(1)->DetectedThreatAction(), DetectedThreatActionDeleted);
  EXPECT_TRUE(
      InOrder(CleanerLogLines(), {"Remove Threat (ID:10)", "Remove Threat (ID:10) Complete"}));
}

TEST_F(QuarantineThreatTest, DestroyingAThreatThatWasHandedOverKeepsItsRecord) {
  const std::string library = "C:\\WINDOWS\\system32\\hook.dll";
  auto builder = BaselineBuilder();
  builder.File(library, "MZ hook");
  Open(builder);
  // explorer.exe holds the library, so its removal is handed over.
  SetModules(1400, {library});
  WriteDefinitions();
  AddFile(*Detect(20), library, ThreatFileTypeDll);
  auto cleaner = StartClean("SCAN-9", detections_);
  // The record is kept, and the destroy list maps threat ID "20" to the scan ID for the restart
  // run.
  cleaner->DestroyThreat(20);
  EXPECT_NE(Record(20), nullptr);
  EXPECT_EQ(RegValue(kHiveLocalMachine,
                     modCleanerHelper::CleanerListKey(modCleanerHelper::kDestroyKey), "20"),
            "SCAN-9");
  EXPECT_TRUE(cleaner->IsRebootRequired());
}

}  // namespace
}  // namespace vornex::testing
