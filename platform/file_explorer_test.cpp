/*
 * Checks the file helpers against a simulated machine that each test builds. A test describes
 * files, folders, read-only flags and running processes with the fixture's builder, installs them
 * with Use, then calls the helpers and compares names, paths, result codes and log entries. The
 * deep walks report through the scan hook, so the fixture installs ScanSide for each test and
 * restores the previous hook afterwards. ScanSide both records the announced locations and can
 * request an abort after a chosen number of them. Because of this, the tests can check both the
 * order of announcements and how far a walk gets before it stops.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/text.h"
#include "platform/file_explorer.h"
#include "platform/machine_fixture.h"
#include "platform/shell_link_fixture.h"
#include "store/kv_array.h"

namespace vornex {
namespace {

using testing::PlatformMachineTest;
using namespace modKVFileExplorer;

// Flattens a KVArray into its items' string forms, keeping item order, so listings can be compared
// with a plain vector.
std::vector<std::string> Strings(const KVArray& list) {
  std::vector<std::string> out;
  for (const auto& v : list.Items()) out.push_back(v.AsString());
  return out;
}
// Copies a Collection in iteration order, so it can be compared the same way as a KVArray.
std::vector<std::string> Strings(const Collection<std::string>& list) {
  return {list.begin(), list.end()};
}

// The running scan's side of a walk, as the scanner installs it.
struct ScanSide {
  // The hook holds plain function pointers with no context, so the recorded state has to be
  // static. SetUp resets it because it would otherwise carry over from one test to the next.
  static inline std::vector<std::string> announced;
  static inline int abortAfter = -1;  // abort once this many announcements were made
  // Once abortAfter is set, this reports an abort as soon as that many locations are recorded.
  // With 3, the walk sees the abort after its third announcement. With 0, it sees it at its first
  // check.
  static bool Aborted() { return abortAfter >= 0 && int(announced.size()) >= abortAfter; }
  static void Announce(const std::string& location) { announced.push_back(location); }
};

class FileExplorerTest : public PlatformMachineTest {
 protected:
  // The base machine is set up first, then the static state is reset, and only then is the hook
  // installed, so no announcement from an earlier test leaks in.
  void SetUp() override {
    PlatformMachineTest::SetUp();
    ScanSide::announced.clear();
    ScanSide::abortAfter = -1;
    // The previous hook is kept so that TearDown can put back whatever the calling thread had
    // before.
    previousHook_ = SetScanProgressHook({&ScanSide::Aborted, &ScanSide::Announce});
  }
  void TearDown() override {
    // The hook is restored before the base teardown runs, so nothing left over from the test can
    // reach ScanSide's function pointers.
    SetScanProgressHook(previousHook_);
    PlatformMachineTest::TearDown();
  }
  // C:\t holds a.txt, b.exe, and sub\ (c.dll, deep\ (d.ini, deeper\ (e.txt))).
  void UseTree() {
    // Each file holds a single byte, which is what the FileLength check in ExistenceRules relies
    // on.
    auto builder = Builder();
    builder.Baseline()
        .File("C:\\t\\a.txt", "a")
        .File("C:\\t\\b.exe", "b")
        .File("C:\\t\\sub\\c.dll", "c")
        .File("C:\\t\\sub\\deep\\d.ini", "d")
        .File("C:\\t\\sub\\deep\\deeper\\e.txt", "e");
    Use(builder);
  }

 private:
  ScanProgressHook previousHook_;
};

TEST_F(FileExplorerTest, ExistenceRules) {
  UseTree();
  struct Case {
    const char* path;
    bool file, folder;
  } cases[] = {
      {"C:\\t\\a.txt", true, false},
      {"c:/t/a.txt", true, false},
      {"C:\\t\\*.exe", true, false},  // wildcards: the first match counts
      {"C:\\t\\*.zip", false, false},
      {"C:\\t", false, true},
      {"C:\\t\\", false, true},
      {"  C:\\t\\sub  ", false, true},
      {"C:\\t\\missing", false, false},
      {"c:", false, true},
      {"C:\\", false, true},
      {"q:\\", false, false},  // no such drive
      {"\\", false, false},
      {"a.txt", false, false},  // no folder separator
      {"", false, false},
  };
  // Each path goes through both tests. A trailing separator, surrounding spaces and "/" are
  // accepted. A lone "\" fails the two-character rule for files and is not taken as a drive.
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(c.path), c.file) << c.path;
    EXPECT_EQ(FolderExists(c.path), c.folder) << c.path;
  }
  EXPECT_TRUE(IsDirectory("C:\\t\\sub"));
  EXPECT_FALSE(IsDirectory("C:\\t\\a.txt"));
  // "a" is one byte long. A missing file reports 0 rather than an error.
  EXPECT_EQ(FileLength("C:\\t\\a.txt"), 1);
  EXPECT_EQ(FileLength("C:\\t\\nothing"), 0);
}

TEST_F(FileExplorerTest, ShallowListings) {
  UseTree();
  // Folders are listed next to files here, which is why "sub" appears. The trailing backslash on
  // the next call gives the same folder.
  EXPECT_EQ(Strings(FilesListShallow("C:\\t", "*.*")),
            (std::vector<std::string>{"a.txt", "b.exe", "sub"}));
  EXPECT_EQ(Strings(FilesListShallow("C:\\t\\", "*.exe")), (std::vector<std::string>{"b.exe"}));
  EXPECT_EQ(Strings(*FilesListShallowKVArray("C:\\t", "*.*")),
            (std::vector<std::string>{"a.txt", "b.exe", "sub"}));
  EXPECT_EQ(Strings(FoldersList("C:\\t")), (std::vector<std::string>{"sub"}));
  EXPECT_EQ(FilesCountShallow("C:\\t", "*.*"), 3);
  // The deepest folder holds only e.txt, so the count is 1.
  EXPECT_EQ(FilesCountShallow("C:\\t\\sub\\deep\\deeper", "*.*"), 1);
  EXPECT_EQ(FilesListShallow("C:\\missing", "*.*").Count(), 0);
  EXPECT_EQ(FilePathFromFileSearch("C:\\t\\*.exe"), "C:\\t\\b.exe");
  // "s*" first matches the folder "sub", and a folder match gives "" rather than a path.
  EXPECT_EQ(FilePathFromFileSearch("C:\\t\\s*"), "");  // a plain folder
  EXPECT_EQ(FilePathFromFileSearch("C:\\t\\*.zip"), "");
  // Name matching ignores case, so "*.EXE" picks up b.exe. The results come back as full paths in
  // enumeration order.
  EXPECT_EQ(Strings(*GetFileInformation("C:\\t", "*.txt;*.EXE", false)),
            (std::vector<std::string>{"C:\\t\\a.txt", "C:\\t\\b.exe"}));
}

TEST_F(FileExplorerTest, DeepListings) {
  UseTree();
  const std::vector<std::string> withFolders = {"C:\\t\\a.txt",
                                                "C:\\t\\b.exe",
                                                "C:\\t\\sub",
                                                "C:\\t\\sub\\c.dll",
                                                "C:\\t\\sub\\deep",
                                                "C:\\t\\sub\\deep\\d.ini",
                                                "C:\\t\\sub\\deep\\deeper",
                                                "C:\\t\\sub\\deep\\deeper\\e.txt"};
  // With folders included, each subfolder's path comes just before its contents, depth-first.
  EXPECT_EQ(Strings(*FilesListDeep("C:\\t", true, false)), withFolders);
  // Without folders the walk reaches the entries of the first-level subfolders only.
  EXPECT_EQ(Strings(*FilesListDeep("C:\\t\\", false, false)),
            (std::vector<std::string>{"C:\\t\\a.txt", "C:\\t\\b.exe", "C:\\t\\sub",
                                      "C:\\t\\sub\\c.dll", "C:\\t\\sub\\deep"}));
  EXPECT_EQ(
      Strings(*FileTreeBuilder("C:\\t\\sub", true, false)),
      (std::vector<std::string>{"C:\\t\\sub\\c.dll", "C:\\t\\sub\\deep", "C:\\t\\sub\\deep\\d.ini",
                                "C:\\t\\sub\\deep\\deeper", "C:\\t\\sub\\deep\\deeper\\e.txt"}));
  // All the walks above ran with report false, so the hook was never called to announce anything.
  EXPECT_TRUE(ScanSide::announced.empty());
  EXPECT_EQ(FilesListDeep("C:\\missing", true, false)->Count(), 0);
}

TEST_F(FileExplorerTest, DeepListingReportsAndAborts) {
  UseTree();
  // 10 announcements for 8 entries: "sub\deep" and "sub\deep\deeper" are announced once while the
  // subfolder is being walked and again when its paths are taken over into the result.
  auto list = FilesListDeep("C:\\t", true, true);
  EXPECT_EQ(list->Count(), 8);
  // Own entries, then the descents during the subfolder's walk, then each path taken over.
  EXPECT_EQ(
      ScanSide::announced,
      (std::vector<std::string>{"C:\\t\\a.txt", "C:\\t\\b.exe", "C:\\t\\sub", "C:\\t\\sub\\deep",
                                "C:\\t\\sub\\deep\\deeper", "C:\\t\\sub\\c.dll", "C:\\t\\sub\\deep",
                                "C:\\t\\sub\\deep\\d.ini", "C:\\t\\sub\\deep\\deeper",
                                "C:\\t\\sub\\deep\\deeper\\e.txt"}));

  // Each stop point falls at a different stage of the walk. The announced count equals stopAt
  // exactly, so the walk stops right after the announcement that triggers the abort.
  for (int stopAt : {1, 3, 5, 7}) {
    ScanSide::announced.clear();
    ScanSide::abortAfter = stopAt;
    auto partial = FilesListDeep("C:\\t", true, true);
    EXPECT_LT(partial->Count(), 8) << stopAt;
    EXPECT_EQ(int(ScanSide::announced.size()), stopAt);
  }
  ScanSide::announced.clear();
  ScanSide::abortAfter = 0;
  // With abortAfter 0 the hook reports an abort from the start. The single entry therefore shows
  // that the abort is consulted even when report is false.
  EXPECT_EQ(FilesListDeep("C:\\t", true, false)->Count(), 1);  // aborted after the first entry
}

TEST_F(FileExplorerTest, SearchingWalk) {
  auto builder = Builder();
  builder.Baseline()
      .File("C:\\s\\one.exe", "1")
      .File("C:\\s\\skip.txt", "2")
      .File("C:\\s\\a\\two.DLL", "3")
      .File("C:\\s\\Temporary Internet Files\\three.exe", "4")
      .File("C:\\s\\a\\b\\four.js", "5");
  Use(builder);
  std::vector<std::string> tested;
  // The patterns are separated by ";" and matched without regard to case, so two.DLL and four.js
  // are tested while skip.txt is not. The exclusion is matched against folder paths in exact case.
  FilesListSearch("C:\\s", "*.exe;*.dll;*.JS", true, "Temporary Internet",
                  [&](const std::string& path) { tested.push_back(path); });
  EXPECT_EQ(tested, (std::vector<std::string>{"C:\\s\\one.exe", "C:\\s\\a\\two.DLL",
                                              "C:\\s\\a\\b\\four.js"}));
  // Only descents are announced, not files. The excluded folder is still announced, but three.exe
  // never reaches testFile.
  EXPECT_EQ(ScanSide::announced, (std::vector<std::string>{"C:\\s\\a", "C:\\s\\a\\b",
                                                           "C:\\s\\Temporary Internet Files"}));

  tested.clear();
  ScanSide::announced.clear();
  // The first descent announcement triggers the abort. The root's own files have already been
  // tested by then, but nothing below them is.
  ScanSide::abortAfter = 1;
  FilesListSearch("C:\\s\\", "*.*", true, "", [&](const std::string& p) { tested.push_back(p); });
  EXPECT_EQ(tested, (std::vector<std::string>{"C:\\s\\one.exe", "C:\\s\\skip.txt"}));
}

TEST_F(FileExplorerTest, MoveCodes) {
  auto builder = Builder();
  builder.Baseline()
      .File("C:\\m\\src.txt", "s", /*readOnly=*/true)
      .File("C:\\m\\other.txt", "o")
      .File("C:\\m\\dst.txt", "d")
      .File("C:\\WINDOWS\\system32\\evil.exe", "MZ")
      .Process({.pid = 1500,
                .parentPid = 4,
                .exe = "evil.exe",
                .image = "C:\\WINDOWS\\system32\\evil.exe"});
  Use(builder);
  // The source is read-only, and it still moves because attributes are cleared before the move.
  EXPECT_EQ(FileMove("C:\\m\\src.txt", "C:\\m\\moved.txt"), kFileMoveDone);
  EXPECT_TRUE(FileExists("C:\\m\\moved.txt"));
  // After the first move the source no longer exists.
  EXPECT_EQ(FileMove("C:\\m\\src.txt", "C:\\m\\again.txt"), kFileMoveNotFound);
  // An existing destination is not overwritten. Both files remain as they were.
  EXPECT_EQ(FileMove("C:\\m\\other.txt", "C:\\m\\dst.txt"), kFileMoveFailed);
  EXPECT_TRUE(FileExists("C:\\m\\other.txt"));
  EXPECT_TRUE(FileExists("C:\\m\\dst.txt"));
  // The file is the image of a running process, so it is reported as in use rather than as a plain
  // failure.
  EXPECT_EQ(FileMove("C:\\WINDOWS\\system32\\evil.exe", "C:\\m\\evil.exe"), kFileMoveInUse);
}

TEST_F(FileExplorerTest, DeleteCodes) {
  auto builder = Builder();
  builder.Baseline()
      .File("C:\\d\\plain.txt", "p")
      .File("C:\\d\\readonly.txt", "r", /*readOnly=*/true)
      .File("C:\\WINDOWS\\system32\\evil.exe", "MZ")
      .Process({.pid = 1500,
                .parentPid = 4,
                .exe = "evil.exe",
                .image = "C:\\WINDOWS\\system32\\evil.exe"});
  Use(builder);
  EXPECT_EQ(FileDelete("C:\\d\\plain.txt"), kFileDeleteDone);
  EXPECT_EQ(FileDelete("C:\\d\\plain.txt"), kFileDeleteNotFound);
  // Read-only files are deleted because their attributes are cleared first.
  EXPECT_EQ(FileDelete("C:\\d\\readonly.txt"), kFileDeleteDone);
  EXPECT_FALSE(FileExists("C:\\d\\readonly.txt"));
  EXPECT_EQ(FileDelete("C:\\WINDOWS\\system32\\evil.exe"), kFileDeleteInUse);
  // A folder given to FileDelete fails and stays in place.
  EXPECT_EQ(FileDelete("C:\\d"), kFileDeleteFailed);
  EXPECT_TRUE(FolderExists("C:\\d"));
}

TEST_F(FileExplorerTest, DeleteAtRestart) {
  auto builder = Builder();
  builder.Baseline().File("C:\\x\\stuck.dll", "s");
  Use(builder);
  // On this machine the request ends up in the registry's pending rename list, and the test finds
  // it there by file name.
  EXPECT_TRUE(FileDeleteReboot("C:\\x\\stuck.dll"));
  os::RegValue pending;
  ASSERT_EQ(machine_->Reg().QueryValue(os::kHkeyLocalMachine,
                                       "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                                       "PendingFileRenameOperations", pending),
            0u);
  EXPECT_NE(pending.data.find("stuck.dll"), std::string::npos);

  // Windows 98 and ME take the request through WININIT.INI: written, then appended.
  testing::TempDir dir;
  testing::MachineBuilder b98(dir.Path());
  // Replaces the machine for the rest of the test. The temporary folder holds the second machine
  // and is removed when the test ends.
  b98.Os({4, 10, 2222, 1, ""}).Baseline().File("C:\\x\\a.dll", "a").File("C:\\x\\b.dll", "b");
  os::UsePlatform(b98.Open());
  EXPECT_TRUE(FileDeleteReboot("C:\\x\\a.dll"));
  EXPECT_TRUE(FileDeleteReboot("C:\\x\\b.dll"));
  // The second call appends rather than replaces, so both requests survive, each under its own
  // "[rename]" header.
  EXPECT_EQ(TextFileRead("C:\\WINDOWS\\WININIT.INI", true),
            "[rename]\r\nNUL=C:\\x\\a.dll\r\n[rename]\r\nNUL=C:\\x\\b.dll\r\n");
}

TEST_F(FileExplorerTest, FolderRemoval) {
  auto builder = Builder();
  builder.Baseline()
      .Folder("C:\\r\\empty")
      .File("C:\\r\\full\\a.txt", "a")
      .File("C:\\r\\full\\inner\\b.txt", "b", /*readOnly=*/true)
      .File("C:\\r\\forced\\x\\y\\z.txt", "z", /*readOnly=*/true)
      .Folder("C:\\r\\forced\\emptysub")
      .File("C:\\r\\locked\\evil.exe", "MZ")
      .Process(
          {.pid = 1500, .parentPid = 4, .exe = "evil.exe", .image = "C:\\r\\locked\\evil.exe"});
  Use(builder);
  EXPECT_EQ(FolderRemove("C:\\r\\missing", false), kFolderRemoveNotFound);
  // "C" is neither a folder nor a drive, so it is not found.
  EXPECT_EQ(FolderRemove("C", false), kFolderRemoveNotFound);
  // A trailing backslash is accepted. An empty folder is removed without force.
  EXPECT_EQ(FolderRemove("C:\\r\\empty\\", false), kFolderRemoveDone);
  EXPECT_FALSE(FolderExists("C:\\r\\empty"));
  EXPECT_EQ(FolderRemove("C:\\r\\full", false), kFolderRemoveDone);  // through the shell's delete
  EXPECT_FALSE(FolderExists("C:\\r\\full"));
  // With force, the read-only file at the bottom of a nested folder and an empty subfolder are
  // removed along with the rest.
  EXPECT_EQ(FolderRemove("C:\\r\\forced", true), kFolderRemoveDone);
  EXPECT_FALSE(FolderExists("C:\\r\\forced"));
  // A folder holding a running program stays, and says so.
  EXPECT_EQ(FolderRemove("C:\\r\\locked", false), kFolderRemoveFailed);
  EXPECT_EQ(FolderRemove("C:\\r\\locked", true), kFolderRemoveFailed);
  EXPECT_TRUE(FileExists("C:\\r\\locked\\evil.exe"));
  // A whole drive is never removed.
  EXPECT_EQ(FolderRemove("C:\\", true), kFolderRemoveFailed);
  EXPECT_TRUE(FileExists("C:\\WINDOWS\\notepad.exe"));
  // Clearing the contents of a drive root leaves the system files in place, just as FolderRemove
  // refuses the root.
  RemoveDirectoryAllContents("C:\\");
  EXPECT_TRUE(FileExists("C:\\WINDOWS\\notepad.exe"));
}

TEST_F(FileExplorerTest, FolderCreation) {
  auto builder = Builder();
  builder.Baseline().Folder("C:\\a").File("C:\\blocked", "a file where a folder should go");
  Use(builder);
  // Each missing intermediate folder is created along the way.
  EXPECT_EQ(FolderCreatePath("C:\\a\\b\\c"), kFolderCreateDone);
  EXPECT_TRUE(FolderExists("C:\\a\\b"));
  EXPECT_TRUE(FolderExists("C:\\a\\b\\c"));
  // An existing path, with or without a trailing backslash, still reports success.
  EXPECT_EQ(FolderCreatePath("C:\\a\\b\\c\\"), kFolderCreateDone);
  EXPECT_EQ(FolderCreatePath("C:\\new\\one\\"), kFolderCreateDone);
  EXPECT_TRUE(FolderExists("C:\\new\\one"));
  // A file that stands where a folder is needed makes creation fail.
  EXPECT_EQ(FolderCreatePath("C:\\blocked\\below"), kFolderCreateFailed);
  // An empty path has nothing to create and reports success.
  EXPECT_EQ(FolderCreatePath(""), kFolderCreateDone);
}

TEST_F(FileExplorerTest, TextFiles) {
  auto builder = Builder();
  builder.Baseline().File("C:\\txt\\mixed.txt", "one\r\ntwo\nthree\rfour");
  Use(builder);
  // CR LF, LF and a lone CR each end a line. The last line gets CR LF even though the file has
  // none after it.
  EXPECT_EQ(TextFileRead("C:\\txt\\mixed.txt", true), "one\r\ntwo\r\nthree\r\nfour\r\n");
  EXPECT_EQ(TextFileRead("C:\\txt\\mixed.txt", false), "onetwothreefour");
  EXPECT_EQ(TextFileRead("C:\\txt\\none.txt", true), "");

  EXPECT_TRUE(TextFileWrite("first", "C:\\txt\\out.txt"));
  EXPECT_TRUE(TextFileAppend("second", "C:\\txt\\out.txt"));
  // Each write and each append adds CR LF after its text.
  EXPECT_EQ(TextFileRead("C:\\txt\\out.txt", true), "first\r\nsecond\r\n");
  EXPECT_TRUE(TextFileWrite("replaced", "C:\\txt\\out.txt"));
  EXPECT_EQ(TextFileRead("C:\\txt\\out.txt", true), "replaced\r\n");
  // Missing folders are not created on the way, so the write fails.
  EXPECT_FALSE(TextFileWrite("x", "C:\\no\\such\\folder\\f.txt"));
}

TEST_F(FileExplorerTest, LongShortNamesAndShortcuts) {
  auto builder = Builder();
  testing::LinkShape xp;
  testing::LinkShape network;
  network.localPath = false;
  builder.Baseline()
      .File("C:\\Program Files\\Long Folder Name\\tool.exe", "x")
      .File("C:\\links\\notepad.lnk", testing::MakeLink(xp))
      .File("C:\\links\\share.lnk", testing::MakeLink(network))
      .File("C:\\links\\text.lnk", "not a link at all");
  Use(builder);
  // The '~' check confirms that a real 8.3 form was produced, which makes the round trip below
  // meaningful.
  std::string shortName = GetShortFileName("C:\\Program Files\\Long Folder Name\\tool.exe");
  ASSERT_NE(shortName.find('~'), std::string::npos) << shortName;
  // The long form may differ in case from what was written, so the comparison ignores case.
  EXPECT_TRUE(
      EqualsNoCase(GetLongFileName(shortName), "C:\\Program Files\\Long Folder Name\\tool.exe"));
  // For a missing path, the long form falls back to the input while the short form falls back to
  // "".
  EXPECT_EQ(GetLongFileName("C:\\does\\not\\exist"), "C:\\does\\not\\exist");
  EXPECT_EQ(GetShortFileName("C:\\does\\not\\exist"), "");

  EXPECT_EQ(GetShortcutTarget("C:\\links\\notepad.lnk"), "C:\\WINDOWS\\notepad.exe");
  // A link whose target is not a local path gives "", as do a file that is not a link and a
  // missing file.
  EXPECT_EQ(GetShortcutTarget("C:\\links\\share.lnk"), "");
  EXPECT_EQ(GetShortcutTarget("C:\\links\\text.lnk"), "");
  EXPECT_EQ(GetShortcutTarget("C:\\links\\missing.lnk"), "");
}

TEST_F(FileExplorerTest, EverySpellingOfAPathHasOneCanonicalForm) {
  auto builder = Builder();
  builder.Baseline().File("C:\\Program Files\\Long Folder Name\\tool.exe", "x");
  Use(builder);
  // The 8.3 spelling is taken from the machine itself, so the cases that use it also test the
  // long-form step of CanonicalPath.
  std::string shortFolder = GetShortFileName("C:\\Program Files\\Long Folder Name");
  ASSERT_NE(shortFolder.find('~'), std::string::npos) << shortFolder;
  const std::string folder = "c:\\program files\\long folder name";
  struct Case {
    std::string given;
    std::string canonical;
  } cases[] = {
      {"C:\\Program Files\\Long Folder Name", folder},
      {"C:\\Program Files\\Long Folder Name\\", folder},
      {"c:/program files/long folder name/", folder},
      {"C:\\\\Program Files\\\\Long Folder Name\\\\", folder},
      {"C:\\.\\Program Files\\.\\Long Folder Name\\.", folder},
      {"C:\\WINDOWS\\..\\Program Files\\x\\..\\Long Folder Name", folder},
      {"C:\\..\\..\\Program Files\\Long Folder Name", folder},  // never above the root
      {shortFolder, folder},
      {shortFolder + "\\TOOL.EXE", folder + "\\tool.exe"},
      {"\\\\?\\" + shortFolder, folder},
      // A tail that does not exist is settled from the text; the head still takes its long form.
      {shortFolder + "\\New\\.\\Sub\\..\\File.TXT", folder + "\\new\\file.txt"},
      {"C:\\No Such\\..\\Place\\", "c:\\place"},
      {"C:\\", "c:\\"},
      {"c:", "c:\\"},
      {"C:\\WINDOWS\\..", "c:\\"},
      {"C:/", "c:\\"},
      {"", ""},
  };
  // Every spelling must reduce to the same lower-case long form. A root, or ".." that climbs past
  // it, settles on "c:\".
  for (const auto& c : cases) EXPECT_EQ(CanonicalPath(c.given), c.canonical) << c.given;
}

TEST_F(FileExplorerTest, FailuresAreLoggedUnderTheirProcedure) {
  // Without a platform every call fails inside: each logs once and returns its default.
  struct Case {
    const char* procedure;
    std::function<bool()> returnsDefault;
  } cases[] = {
      {"FileExists", [] { return !FileExists("C:\\x\\y"); }},
      {"FolderExists", [] { return !FolderExists("C:\\x"); }},
      {"FileIsReadOnlyAtt", [] { return !FileIsReadOnlyAtt("C:\\x"); }},
      {"FilesListShallow", [] { return FilesListShallow("C:\\x", "*.*").Count() == 0; }},
      {"FilesListDeep", [] { return FilesListDeep("C:\\x", true, true)->Count() == 0; }},
      {"FileTreeBuilder", [] { return FileTreeBuilder("C:\\x", true, true)->Count() == 0; }},
      {"FilesCountShallow", [] { return FilesCountShallow("C:\\x", "*.*") == 0; }},
      {"FoldersList", [] { return FoldersList("C:\\x").Count() == 0; }},
      {"FilePathFromFileSearch", [] { return FilePathFromFileSearch("C:\\x\\*").empty(); }},
      {"FileMove", [] { return FileMove("C:\\a", "C:\\b") == kFileMoveFailed; }},
      {"FileDelete", [] { return FileDelete("C:\\a") == kFileDeleteFailed; }},
      {"FolderCreatePath", [] { return FolderCreatePath("C:\\a\\b") == kFolderCreateFailed; }},
  };
  for (const auto& c : cases) {
    // The log is cleared before each call, so the check sees only what that call logged.
    errors_.clear();
    EXPECT_TRUE(c.returnsDefault()) << c.procedure;
    // This is an ASSERT so that back() is never called on an empty log.
    ASSERT_FALSE(errors_.empty()) << c.procedure;
    EXPECT_EQ(errors_.back().module, "modKVFileExplorer");
    EXPECT_EQ(errors_.back().procedure, c.procedure);
  }
}

}  // namespace
}  // namespace vornex
