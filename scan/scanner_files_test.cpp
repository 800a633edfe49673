// File and folder detection: the file test's size window, quick and full forms and the engine's
// own storage; the known locations, files and folders; folder walks; and the relations a
// detected DLL or EXE pulls in.
#include "scan/scanner_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clean/cleaner.h"
#include "history/ignored_threats.h"
#include "platform/file_explorer.h"
#include "platform/os/platform.h"
#include "platform/registry.h"
#include "platform/shell_link_fixture.h"
#include "quarantine/quarantine.h"
#include "scan/scanner_test_fixture.h"
#include "store/update_library.h"

namespace vornex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ScannerTest;

// Install folder of the engine; the full-form test builds its Quarantine and DeactivatedItems
// paths from it, so those files sit inside the engine's own storage.
constexpr char kEngine[] = "C:\\Program Files\\Tessaly Software\\Vornex";

// The window is 1 to kMaxTestedFileSize bytes inclusive: 2,500,000 bytes is exactly the limit and
// is tested, 2,500,001 is one byte over, and the empty file's 0 bytes fall below the lower bound.
TEST_F(ScannerTest, FileTestKeepsToTheSizeWindow) {
  auto builder = BaselineBuilder();
  builder.File("C:\\big\\fits.bin", std::string(2'500'000, 'a'))
      .File("C:\\big\\over.bin", std::string(2'500'001, 'b'))
      .File("C:\\big\\empty.bin", "");
  Open(builder);
  // Each file is listed both by digest (ID 10) and by lowercased path (ID 20), so any 0 below can
  // only come from the size window, which guards the path stage as well as the digest stage.
  for (const char* path : {"C:\\big\\fits.bin", "C:\\big\\over.bin", "C:\\big\\empty.bin"}) {
    Listed(kFilesMD5Key, Digest(path), 10);
    Listed(kFilesPathKey, LCase(path), 20);
  }
  Start();
  struct Case {
    const char* path;
    int32_t full;
    int32_t quick;
  } cases[] = {
      {"c:\\big\\fits.bin", 10, 20}, {"c:\\big\\over.bin", 0, 0}, {"c:\\big\\empty.bin", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // fits.bin answers 10 in the full form, where the digest stage runs first. In the quick form
    // its name is not on the "FilesName" list, so the digest is skipped and the path stage answers
    // 20.
    EXPECT_EQ(scanner_->FileTestIsThreat(c.path), c.full);
    EXPECT_EQ(modScannerFiles::IsFileThreat(c.path, false, false, false, ""), c.quick);
  }
  // Skipping a file outside the window is a plain 0, not an error, so the error trap logs nothing.
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

TEST_F(ScannerTest, QuickFormDigestsOnlyListedNamesAndFallsBackToThePath) {
  auto builder = BaselineBuilder();
  builder.File("C:\\x\\renamed.exe", "evil program")
      .File("C:\\x\\evil.exe", "evil program")
      .File("C:\\y\\renamed.exe", "evil program")
      .File("C:\\x\\wildcard.exe", "evil program");
  Open(builder);
  Listed(kFilesMD5Key, Digest("C:\\x\\evil.exe"), 10);
  // Only this name is on the "FilesName" list, so in the quick form only files called evil.exe are
  // digested at all.
  Listed(kFilesNameKey, "evil.exe", 10);
  // Lists the copy in the other folder by path, with its own ID 30, to show the path stage
  // answering when the digest stage never runs.
  Listed(kFilesPathKey, "c:\\y\\renamed.exe", 30);
  Start();
  // full selects blnFullCheck. The other flags stay false and MD5 is "", so the routine computes
  // the digest itself whenever the digest stage runs.
  struct Case {
    const char* path;
    bool full;
    int32_t expected;
  } cases[] = {
      {"c:\\x\\evil.exe", false, 10},     // listed name, listed digest
      {"c:\\x\\renamed.exe", false, 0},   // listed digest under a name no threat carries
      {"c:\\x\\renamed.exe", true, 10},   // the full form digests every file
      {"c:\\y\\renamed.exe", false, 30},  // found by its listed path instead
      {"c:\\x\\wild?ard.exe", true, 10},  // a wildcard names its first match
      {"", true, 0},
      {"c:\\x\\missing.exe", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(modScannerFiles::IsFileThreat(c.path, false, false, c.full, ""), c.expected);
  }
}

// The same bytes sit in a quarantine subfolder, in the deactivated-items folder and at the drive
// root; only the copy outside the engine's storage may count.
TEST_F(ScannerTest, FullFormIgnoresDigestHitsInTheEnginesOwnStorage) {
  std::string quarantined = std::string(kEngine) + "\\Quarantine\\Q1\\evil.exe";
  std::string deactivated = std::string(kEngine) + "\\DeactivatedItems\\evil.exe";
  auto builder = BaselineBuilder();
  builder.File(quarantined, "evil").File(deactivated, "evil").File("C:\\evil.exe", "evil");
  Open(builder);
  Listed(kFilesMD5Key, Digest("C:\\evil.exe"), 10);
  Start();
  // Passing the lowercased quarantine path shows that the storage exclusion does not depend on the
  // letter case of the path.
  EXPECT_EQ(scanner_->FileTestIsThreat(LCase(quarantined)), 0);
  EXPECT_EQ(scanner_->FileTestIsThreat(deactivated), 0);
  // The identical digest outside the engine's folder still answers its ID 10, so the exclusion
  // follows the location and not the digest.
  EXPECT_EQ(scanner_->FileTestIsThreat("c:\\evil.exe"), 10);
}

TEST_F(ScannerTest, KnownLocationsAreHitsByPresenceAlone) {
  auto builder = BaselineBuilder();
  builder.File("C:\\WINDOWS\\evil.exe", "any bytes at all")
      .File("C:\\WINDOWS\\wild1.dll", "w")
      .File("C:\\WINDOWS\\ignored.exe", "i");
  Open(builder);
  // The "%windows%" variable form is translated through the current scan's folder table, giving
  // the filed path c:\windows\evil.exe.
  Listed(kFilesPathKey, "%windows%\\evil.exe", 10);
  Listed(kFilesPathKey, "%windows%\\missing.exe", 20);
  // The wildcard entry matches wild1.dll, and the real matching path is what gets filed, not the
  // pattern.
  Listed(kFilesPathKey, "%windows%\\wild?.dll", 30);
  Listed(kFilesPathKey, "%windows%\\ignored.exe", 40);
  Listed(kFilesPathKey, "%windows%\\zero.exe", 0);
  Start();
  // Added after Start but before the walk, so entry 40 is skipped even though its file exists.
  IgnoredThreats().AddIgnoredThreat(40);
  scanner_->ScanKnownLocations();
  EXPECT_THAT(Files(10), ElementsAre("c:\\windows\\evil.exe"));
  EXPECT_FALSE(Detection(20));
  EXPECT_THAT(Files(30), ElementsAre("c:\\windows\\wild1.dll"));
  EXPECT_FALSE(Detection(40));
  // After the step the scanner is back in the Ready state, even though some entries were missing
  // or skipped.
  EXPECT_EQ(scanner_->ScannerState(), ScannerStateReady);
  // Ignored and zero entries are not even announced.
  EXPECT_EQ(CurrentScan()->ScannedFileCount(), 3);
  // The first announcement already carries the translated, lowercased path, not the "%windows%"
  // form of the list.
  EXPECT_EQ(sink_->events.front(), "start:c:\\windows\\evil.exe:2");
}

TEST_F(ScannerTest, DetectedFolderFilesEverythingBelowIt) {
  auto builder = BaselineBuilder();
  builder.File("C:\\Program Files\\Evil Co\\a.txt", "a")
      .File("C:\\Program Files\\Evil Co\\sub\\b.txt", "b")
      .File("C:\\Program Files\\Evil Co\\sub\\deeper\\c.dat", "c");
  Open(builder);
  Listed(kFoldersKey, "%program_files%\\evil co", 30);
  // A listed folder that does not exist gives no detection at all.
  Listed(kFoldersKey, "%program_files%\\gone", 40);
  Start();
  scanner_->ScanKnownFolders();
  // The listed folder itself and every subfolder below it are filed as folders of threat 30, top
  // first.
  EXPECT_THAT(Folders(30),
              ElementsAre("c:\\program files\\evil co", "c:\\program files\\evil co\\sub",
                          "c:\\program files\\evil co\\sub\\deeper"));
  EXPECT_THAT(Files(30), ElementsAre("c:\\program files\\evil co\\a.txt",
                                     "c:\\program files\\evil co\\sub\\b.txt",
                                     "c:\\program files\\evil co\\sub\\deeper\\c.dat"));
  EXPECT_FALSE(Detection(40));
  // Six detected entries: three folders (the folder itself, sub and deeper) plus three files.
  EXPECT_EQ(CurrentScan()->DetectedFileCount(), 6);
}

TEST_F(ScannerTest, FolderWalkFilesFoldersAndFiles) {
  auto builder = BaselineBuilder();
  builder.File("C:\\scanme\\top.exe", "evil program")
      .File("C:\\scanme\\inner\\deep.exe", "evil program")
      .File("C:\\scanme\\inner\\clean.exe", "clean program")
      .File("C:\\scanme\\badfolder\\x.ini", "x");
  Open(builder);
  Listed(kFilesMD5Key, Digest("C:\\scanme\\top.exe"), 10);
  // A plain path with no variable works as a "Folders" entry too.
  Listed(kFoldersKey, "c:\\scanme\\badfolder", 30);
  Start();

  // The folder's own files only: the flat listing's names are taken in their folder.
  scanner_->ScanFolder("C:\\scanme", false, false, false);
  EXPECT_THAT(Files(10), ElementsAre("c:\\scanme\\top.exe"));
  EXPECT_FALSE(Detection(30));
  EXPECT_EQ(scanner_->ScannerState(), ScannerStateReady);

  // The second walk tests top.exe again, yet Files(10) still holds it once, so filing a path that
  // is already filed adds no second entry.
  scanner_->ScanFolder("C:\\scanme", true, true, false);
  EXPECT_THAT(Files(10), ElementsAre("c:\\scanme\\top.exe", "c:\\scanme\\inner\\deep.exe"));
  // A listed folder is filed as a folder, with its contents.
  EXPECT_THAT(Folders(30), ElementsAre("c:\\scanme\\badfolder"));
  EXPECT_THAT(Files(30), ElementsAre("c:\\scanme\\badfolder\\x.ini"));
  // Announcements keep the path's case as it is on the machine, while the filed paths are
  // lowercased.
  EXPECT_TRUE(sink_->Saw("start:C:\\scanme\\inner\\clean.exe:2"));
}

// Quarantines a threat of the current scan through a clean pass over its detections, and
// answers the original paths (as on the machine) of the files its quarantine record holds.
std::vector<std::string> CleanAndListMovedFiles(const std::shared_ptr<vornex::Scan>& scan,
                                                int32_t threatID) {
  // The clean pass is bound to the scan's ID and its detected threats; UninitializeClean ends the
  // pass before the quarantine record is read.
  Cleaner cleaner;
  cleaner.InitializeClean(scan->ScanID(), scan->DetectedThreats());
  EXPECT_EQ(cleaner.QuarantineThreat(threatID), errNone);
  cleaner.UninitializeClean();
  std::vector<std::string> moved;
  // If no quarantine record exists the list stays empty, so a failed quarantine also shows up as
  // an empty result.
  if (auto record = Quarantine().GetQuarantineThreatByThreatID(threatID)) {
    for (const auto& file : *record->QThreatLocationFiles()) {
      // OriginalFilePath keeps the machine's case (for example "C:\scanme\evilprog"), unlike the
      // lowercase paths the scan files.
      moved.push_back(file->OriginalFilePath());
    }
  }
  return moved;
}

// A hit is filed as what the entry is, whatever its name looks like: a folder with a dot as a
// folder with its contents, a file without one as a file, which the clean then really moves.
TEST_F(ScannerTest, FolderWalkFilesEachHitAsWhatTheEntryIs) {
  auto builder = BaselineBuilder();
  // evil.co is a folder whose name has a dot, and evilprog is a file with no extension; each
  // reverses what its name suggests.
  builder.File("C:\\scanme\\evil.co\\x.ini", "x").File("C:\\scanme\\evilprog", "evil program");
  Open(builder);
  Listed(kFoldersKey, "c:\\scanme\\evil.co", 30);
  Listed(kFilesMD5Key, Digest("C:\\scanme\\evilprog"), 10);
  Start();
  scanner_->ScanFolder("C:\\scanme", true, true, false);
  EXPECT_THAT(Folders(30), ElementsAre("c:\\scanme\\evil.co"));
  EXPECT_THAT(Files(30), ElementsAre("c:\\scanme\\evil.co\\x.ini"));
  EXPECT_THAT(Files(10), ElementsAre("c:\\scanme\\evilprog"));
  // The extensionless file is not filed as a folder of threat 10.
  EXPECT_THAT(Folders(10), IsEmpty());

  EXPECT_THAT(CleanAndListMovedFiles(CurrentScan(), 10), ElementsAre("C:\\scanme\\evilprog"));
  // The file really leaves its place, so the clean handled the entry as a file.
  EXPECT_FALSE(modKVFileExplorer::FileExists("C:\\scanme\\evilprog"));
  // Quarantining folder threat 30 moves the file filed inside the folder.
  EXPECT_THAT(CleanAndListMovedFiles(CurrentScan(), 30), ElementsAre("C:\\scanme\\evil.co\\x.ini"));
  EXPECT_FALSE(modKVFileExplorer::FileExists("C:\\scanme\\evil.co\\x.ini"));
}

// A path with "?" or "*" (a file to scan, a program an autostart value runs) stands for every
// file it matches: each match that is a threat is filed under its own path, and the clean
// moves those files.
TEST_F(ScannerTest, AWildcardPathFilesTheRealPathOfEveryMatchingThreat) {
  auto builder = BaselineBuilder();
  builder.File("C:\\scanme\\evil1.exe", "evil program")
      .File("C:\\scanme\\evil2.exe", "evil program")
      .File("C:\\scanme\\evilx.exe", "clean program")
      .File("C:\\WINDOWS\\system32\\evil3.exe", "evil program")
      .String("HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Evil",
              "C:\\WINDOWS\\system32\\ev?l*.exe -s");
  Open(builder);
  // Every candidate name is listed, so the quick form digests all of them. evilx.exe has other
  // bytes, so its digest misses.
  for (const char* name : {"evil1.exe", "evil2.exe", "evilx.exe", "evil3.exe"}) {
    Listed(kFilesNameKey, name, 10);
  }
  Listed(kFilesMD5Key, Digest("C:\\scanme\\evil1.exe"), 10);
  Start();
  // The pattern ev?l*.exe matches evil1, evil2 and evilx; only the two whose digest hits are
  // filed, each under its own lowercased path.
  scanner_->ScanFile("C:\\scanme\\ev?l*.exe");
  EXPECT_THAT(Files(10), ElementsAre("c:\\scanme\\evil1.exe", "c:\\scanme\\evil2.exe"));
  // The Run value's command "ev?l*.exe -s" is reduced to its program pattern, which here matches
  // evil3.exe in system32; the earlier files stay filed ahead of it.
  scanner_->ScanCommonTactics();
  EXPECT_THAT(Files(10), ElementsAre("c:\\scanme\\evil1.exe", "c:\\scanme\\evil2.exe",
                                     "c:\\windows\\system32\\evil3.exe"));

  EXPECT_THAT(CleanAndListMovedFiles(CurrentScan(), 10),
              ElementsAre("C:\\scanme\\evil1.exe", "C:\\scanme\\evil2.exe",
                          "C:\\WINDOWS\\system32\\evil3.exe"));
  for (const char* path :
       {"C:\\scanme\\evil1.exe", "C:\\scanme\\evil2.exe", "C:\\WINDOWS\\system32\\evil3.exe"}) {
    EXPECT_FALSE(modKVFileExplorer::FileExists(path)) << path;
  }
  // The non-matching evilx.exe was never filed, so the clean leaves it in place.
  EXPECT_TRUE(modKVFileExplorer::FileExists("C:\\scanme\\evilx.exe"));
}

TEST_F(ScannerTest, FolderWalkStopsWhenTheCallerAsksToAbort) {
  auto builder = BaselineBuilder();
  builder.File("C:\\scanme\\a.exe", "evil")
      .File("C:\\scanme\\b.exe", "clean")
      .File("C:\\scanme\\c.exe", "evil");
  Open(builder);
  Listed(kFilesMD5Key, Digest("C:\\scanme\\a.exe"), 10);
  Start();
  // The sink raises the engine's abort flag once it has answered one announcement.
  sink_->abortAfterStarts = 1;
  scanner_->ScanFolder("C:\\scanme", true, true, false);
  // The answer comes when the second entry is announced: that entry is neither announced nor
  // counted, and the walk ends before the third.
  EXPECT_THAT(Files(10), ElementsAre("c:\\scanme\\a.exe"));
  EXPECT_EQ(CurrentScan()->ScannedFileCount(), 1);
  // The abort flag stays set after the walk has returned; the walk does not clear it.
  EXPECT_TRUE(CurrentEngineState().abortScan);
  // Aborting still ends the step in the Ready state.
  EXPECT_EQ(scanner_->ScannerState(), ScannerStateReady);
}

TEST_F(ScannerTest, KnownFilesWalkKeepsToTheFilterAndLeavesOutTemporaryInternetFiles) {
  auto builder = BaselineBuilder();
  // evil.txt is digest-listed and name-listed but falls outside kKnownFilesFilter, so it is never
  // tested.
  builder.File("C:\\kf\\evil.exe", "evil")
      .File("C:\\kf\\sub\\evil.exe", "evil")
      .File("C:\\kf\\evil.txt", "evil")
      .File("C:\\kf\\Temporary Internet Files\\evil.exe", "evil")
      .File("C:\\kf\\temporary internet\\evil.exe", "evil");
  Open(builder);
  Listed(kFilesMD5Key, Digest("C:\\kf\\evil.exe"), 10);
  Listed(kFilesNameKey, "evil.exe", 10);
  Listed(kFilesNameKey, "evil.txt", 10);
  Start();
  modScannerFiles::ScanKnownFiles("C:\\kf");
  // The lowercase folder "temporary internet" is walked: the check for kTemporaryInternetExclusion
  // matches letter case, so only "Temporary Internet Files" is left out.
  EXPECT_THAT(Files(10), ElementsAre("c:\\kf\\evil.exe", "c:\\kf\\sub\\evil.exe",
                                     "c:\\kf\\temporary internet\\evil.exe"));
  // The walk opens with an announcement that it is loading the folder's details and closes with
  // one that it is generating scanned data.
  EXPECT_EQ(sink_->events.front(), "start:Loading C:\\kf details...:2");
  EXPECT_EQ(sink_->events.back(), "start:Generating scanned data...:2");
  // The excluded folder is announced, but nothing below it is entered.
  EXPECT_TRUE(sink_->Saw("start:C:\\kf\\Temporary Internet Files:2"));
}

TEST_F(ScannerTest, DetectedProgramPullsInItsShortcutsAndAutostartValues) {
  testing::LinkShape link;
  link.ansiPath = "C:\\WINDOWS\\evil.exe";
  testing::LinkShape other;
  other.ansiPath = "C:\\WINDOWS\\notepad.exe";
  const std::string startup =
      "C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Startup";
  auto builder = BaselineBuilder();
  // Each of the two startup shortcuts targets one program; only the one aimed at the detected file
  // may be filed.
  builder.File("C:\\WINDOWS\\evil.exe", "evil program")
      .File("C:\\WINDOWS\\notepad.exe", "notepad")
      .File(startup + "\\Evil.lnk", testing::MakeLink(link))
      .File(startup + "\\Notepad.lnk", testing::MakeLink(other))
      .String("HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Evil",
              "\"C:\\WINDOWS\\evil.exe\" /background")
      .String("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
              "EvilAgain", "%WINDIR%\\EVIL.EXE")
      .String("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Notepad",
              "C:\\WINDOWS\\notepad.exe");
  Open(builder);
  Listed(kFilesPathKey, "%windows%\\evil.exe", 10);
  Start();
  scanner_->ScanKnownLocations();
  // The shortcut is filed as a file of the threat, after the program itself.
  EXPECT_THAT(Files(10), ElementsAre("c:\\windows\\evil.exe", startup + "\\Evil.lnk"));
  // Filed values take the form "abbreviated hive\key|value name". The expected order puts the HKLM
  // RunOnce value ahead of the HKCU Run value.
  EXPECT_THAT(RegKeys(10),
              ElementsAre("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce|EvilAgain",
                          "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run|Evil"));
  for (const auto& k : *Detection(10)->ThreatLocationRegKeys()) {
    // Autostart values are filed with empty data.
    EXPECT_EQ(k->RegValueData(), "");
  }
  EXPECT_TRUE(
      sink_->Saw("detected:HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\"
                 "CurrentVersion\\Run:3:10"));
  // The two autostart values are the only registry detections; the shortcut counts among the
  // files.
  EXPECT_EQ(CurrentScan()->DetectedRegistryCount(), 2);
}

TEST_F(ScannerTest, DetectedLibraryPullsInItsComAndBrowserEntries) {
  const std::string clsid = "{5C2B1E8A-3F0D-4B7A-9E21-6D4C8A1F0B35}";
  const std::string hklm = "HKEY_LOCAL_MACHINE\\";
  const std::string hkcu = "HKEY_CURRENT_USER\\";
  auto builder = BaselineBuilder();
  // The CLSID's InprocServer32 default value names the DLL, which ties the CLSID to the file; the
  // other keys then reference that CLSID.
  builder.File("C:\\WINDOWS\\system32\\evil.dll", "evil library")
      .String(hklm + "SOFTWARE\\Classes\\CLSID\\" + clsid + "\\InprocServer32", "",
              "C:\\WINDOWS\\system32\\evil.dll")
      .String(hklm + "SOFTWARE\\Classes\\CLSID\\" + clsid + "\\ProgID", "", "Evil.Helper.1")
      .Key(hklm + "SOFTWARE\\Classes\\Evil.Helper.1")
      .String(hklm + "SOFTWARE\\Classes\\PROTOCOLS\\Filter\\text/evil", "CLSID", LCase(clsid))
      .String(hklm + "SOFTWARE\\Classes\\PROTOCOLS\\Filter\\text/other", "CLSID", "{other}")
      .Key(hklm +
           "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper "
           "Objects\\" +
           clsid)
      .String(hkcu + "SOFTWARE\\Microsoft\\Internet Explorer\\Extensions\\" + clsid, "CLSID", "x")
      .String(hkcu + "SOFTWARE\\Microsoft\\Internet Explorer\\Extensions\\" + clsid, "BandCLSID",
              "x")
      .String(hklm + "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar", clsid, "")
      .String(hkcu + "Software\\Microsoft\\Internet Explorer\\URLSearchHooks", clsid, "")
      .Key(hklm + "SOFTWARE\\Microsoft\\Code Store Database\\Distribution Units\\" + clsid)
      .String(hklm + "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellExecuteHooks",
              clsid, "");
  Open(builder);
  Listed(kFilesPathKey, "%windows%\\system32\\evil.dll", 20);
  Start();
  scanner_->ScanKnownLocations();
  // Whole keys end in "|". The Toolbar, URLSearchHooks and ShellExecuteHooks entries are values
  // named by the CLSID. The ProgID and the filter are filed under both HKCR and
  // HKLM\SOFTWARE\Classes, and the Extensions key is filed once although it holds two values.
  EXPECT_THAT(
      RegKeys(20),
      ElementsAre(
          "HKLM\\SOFTWARE\\Classes\\CLSID\\" + clsid + "|", "HKCR\\Evil.Helper.1|",
          "HKLM\\SOFTWARE\\Classes\\Evil.Helper.1|",
          "HKLM\\SOFTWARE\\Classes\\PROTOCOLS\\Filter\\text/evil|",
          "HKCR\\PROTOCOLS\\Filter\\text/evil|",
          "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\" +
              clsid + "|",
          "HKCU\\SOFTWARE\\Microsoft\\Internet Explorer\\Extensions\\" + clsid + "|",
          "HKLM\\SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar|" + clsid,
          "HKCU\\Software\\Microsoft\\Internet Explorer\\URLSearchHooks|" + clsid,
          "HKLM\\SOFTWARE\\Microsoft\\Code Store Database\\Distribution Units\\" + clsid + "|",
          "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellExecuteHooks|" +
              clsid));
  for (const auto& k : *Detection(20)->ThreatLocationRegKeys()) {
    EXPECT_EQ(k->RegValueData(), "");
  }
}

TEST_F(ScannerTest, RelationsAndFolderContentsSkipIgnoredThreats) {
  auto builder = BaselineBuilder();
  builder.File("C:\\WINDOWS\\evil.exe", "evil")
      .File("C:\\evil dir\\a.txt", "a")
      .String("HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Evil",
              "C:\\WINDOWS\\evil.exe");
  Open(builder);
  Start();
  // With threat 10 ignored, neither relation routine files anything, even though the Run value and
  // the folder's file exist.
  IgnoredThreats().AddIgnoredThreat(10);
  modScannerFiles::AddDetectedThreatFileRelations(10, "c:\\windows\\evil.exe");
  modScannerFiles::AddDetectedThreatFolderContents(10, "c:\\evil dir", false);
  EXPECT_EQ(CurrentScan()->DetectedThreats()->Count(), 0);
  // No announcement is made either; the ignored check comes before any work.
  EXPECT_THAT(sink_->events, IsEmpty());
}

TEST_F(ScannerTest, FolderTestNeedsAListedExistingFolder) {
  auto builder = BaselineBuilder();
  builder.Folder("C:\\Program Files\\Evil Co");
  Open(builder);
  Listed(kFoldersKey, "%program_files%\\evil co", 30);
  Listed(kFoldersKey, "%program_files%\\gone", 40);
  Start();
  // The match ignores case: the uppercase path hits the lowercase "%program_files%" entry.
  EXPECT_EQ(modScannerFiles::IsFolderThreat("C:\\PROGRAM FILES\\Evil Co", nullptr), 30);
  // Listed but absent on disk, so the answer is 0.
  EXPECT_EQ(modScannerFiles::IsFolderThreat("c:\\program files\\gone", nullptr), 0);
  EXPECT_EQ(modScannerFiles::IsFolderThreat("c:\\program files\\other", nullptr), 0);
}

// The variant report goes to the update library's ReportFile, only with the user's opt-in.
class ReportRecorder : public os::AutomationObject {
 public:
  // Holds a reference to the caller's vector, which must outlive the recorder.
  explicit ReportRecorder(std::vector<std::vector<std::string>>& calls) : calls_(calls) {}
  // Records the method name followed by each argument as a string, then answers an empty Variant.
  Variant Invoke(std::string_view method, std::vector<Variant>& args) override {
    std::vector<std::string> call{std::string(method)};
    for (const auto& arg : args) call.push_back(arg.AsString());
    calls_.push_back(std::move(call));
    return Variant();
  }

 private:
  std::vector<std::vector<std::string>>& calls_;
};

TEST_F(ScannerTest, VariantReportOnlyWithTheUsersOptIn) {
  auto builder = BaselineBuilder();
  builder.File("C:\\WINDOWS\\evil.exe", "a new variant");
  Open(builder);
  std::vector<std::vector<std::string>> calls;
  // Any object created under the update library's ProgID during this test is a recorder writing
  // into calls.
  machine_->Sh().RegisterClass(std::string(kUpdateLibraryProgId),
                               [&calls] { return std::make_shared<ReportRecorder>(calls); });
  Listed(kFilesPathKey, "%windows%\\evil.exe", 10);
  // The same name is also listed under ID 11; the report carries that ID, while the answer stays
  // the path stage's 10.
  Listed(kFilesNameKey, "evil.exe", 11);
  Start();
  // With the flags every caller passes, a report needs a digest not taken yet: the name
  // pre-check is skipped only by blnNoQuickDigest.
  EXPECT_EQ(modScannerFiles::IsFileThreat("c:\\windows\\evil.exe", false, true, false, ""), 10);
  // Without the opt-in value no automation call is made at all.
  EXPECT_THAT(calls, IsEmpty());

  // The opt-in is the string "1" in SystemFeedback under the engine's HKLM key.
  modRegistry::RegistrySetValue(kHiveLocalMachine, "SOFTWARE\\Tessaly Software\\Vornex",
                                "SystemFeedback", Variant("1"), kRegTypeString);
  EXPECT_EQ(modScannerFiles::IsFileThreat("c:\\windows\\evil.exe", false, true, false, ""), 10);
  ASSERT_EQ(calls.size(), 2u);
  // The AuthCode call comes before ReportFile.
  EXPECT_EQ(calls[0][0], "AuthCode");
  std::string digest = Digest("C:\\WINDOWS\\evil.exe");
  // "13" is the file's size: "a new variant" is 13 bytes. "11" is the ID from the "FilesName"
  // list, and the digest is the one the routine computed.
  EXPECT_THAT(calls[1], ElementsAre("ReportFile", "evil.exe", "c:\\windows\\evil.exe", "evil.exe",
                                    "", "", "13", "11", digest, "0"));
}

}  // namespace
}  // namespace vornex
