/*
 * Tests the emulated file system against a small machine image built by hand in a temporary
 * folder. SetUp lays out drives C and D, a process whose image and modules name files in differing
 * case, with "..", and in 8.3 form, and then creates the EmulatedFileSystem over that image. Each
 * test calls its operations with Windows paths and compares the returned Win32 codes with the host
 * folders left afterwards. Put, Slurp, Listing and PendingRenames write host files, read them
 * back, flatten a Find into "|"-joined names or "error N", and read the delete-at-restart value
 * from the registry.
 */
#include "platform/emulated/file_system.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "base/text.h"
#include "platform/emulated/registry.h"
#include "platform/os/host_posix.h"
#include "tests/temp_dir.h"

namespace vornex::emulated {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A small machine image built by hand in a temporary folder: drives C and D, a running process
// whose image and modules are locked, a read-only file, and a folder outside every drive.
class FileSystemTest : public ::testing::Test {
 protected:
  // temp_ goes through os::HostCanonical, and an error from it stops the setup before anything is
  // built, so no test runs on a half-made image.
  void SetUp() override {
    std::error_code ec;
    temp_ = os::HostCanonical(dir_.Path(), ec);
    ASSERT_FALSE(ec) << ec.message();
    root_ = temp_ / "machine";
    c_ = root_ / "drives" / "C";
    d_ = root_ / "drives" / "D";
    // Only D is made here; Put writes under C alone, so D starts empty and every file on it comes
    // from the operation under test.
    fs::create_directories(d_);
    Put("Windows/notepad.exe", "notepad");
    Put("Windows/abc.txt", "abc");
    Put("Windows/aXc.txt", "axc");
    Put("Windows/ac.txt", "ac");
    Put("Windows/README", "readme");
    Put("Windows/evil.exe", "evil");
    Put("Windows/evil.dll", "evil dll");
    Put("Windows/ro.txt", "read only");
    // Removing the owner write bit is what the file system reports as kAttrReadOnly; ro.txt drives
    // the access-denied cases.
    fs::permissions(c_ / "Windows" / "ro.txt", fs::perms::owner_write, fs::perm_options::remove);
    fs::create_directories(c_ / "Windows" / "system32");
    Put("Program Files/Tessaly Software/app.exe", "app");
    Put("Data/a.txt", "a");
    Put("Data/Sub/b.txt", "b");
    Put("Locked/locked.dll", "locked");
    // The outside folder sits beside machine/, not below drives/, so a link to it leads out of
    // every drive.
    fs::create_directories(temp_ / "outside");
    std::ofstream(temp_ / "outside" / "secret.txt") << "secret";

    // The process names the same host files in three spellings: a lower-case, slash-separated
    // image with a differently cased file name, a module path through "..", and a module path in
    // 8.3 form. Each spelling must still resolve to the locked file on disk, which the delete and
    // move cases check.
    state_.drives = {{'C', "fixed"}, {'D', "fixed"}};
    ProcessRecord evil;
    evil.pid = 1500;
    evil.exe = "evil.exe";
    evil.image = "c:/windows/EVIL.exe";
    evil.modules = {"C:\\Windows\\evil.dll", "C:\\Locked\\..\\Locked\\locked.dll",
                    "C:\\PROGRA~1\\TESSAL~1\\APP.EXE"};
    state_.processes.push_back(evil);
    // files_ keeps references to state_ and registry_, so it is made only after both are filled
    // and is declared after them, which destroys it first.
    files_ = std::make_unique<EmulatedFileSystem>(root_, state_, registry_);
  }

  // Binary mode keeps the byte count exact: "notepad" gives the 7 bytes the size checks expect.
  void Put(const std::string& relative, const std::string& content) {
    fs::path path = c_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  // Reads the whole host file in binary, so "\r\n" written through WriteFile comes back unchanged.
  static std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Names a Find visits, or the return code when it fails.
  std::string Listing(std::string_view pattern, int limit = 1000) {
    // Names are joined with "|", and the visitor returns false once limit names are seen, which
    // ends the walk; with limit 3 the Windows folder gives ".|..|abc.txt".
    std::string names;
    int visited = 0;
    uint32_t rc = files_->Find(pattern, [&](const os::FindData& data) {
      names += (names.empty() ? "" : "|") + data.name;
      return ++visited < limit;
    });
    // A failed Find yields "error " plus the code, so tables can expect "error 2" (file not found)
    // or "error 3" (path not found) beside name lists.
    return rc == os::kErrorSuccess ? names : "error " + std::to_string(rc);
  }
  // Returns "missing" when the value does not exist, else the raw REG_MULTI_SZ data: strings
  // separated by NUL with one more NUL at the end, which the tests compare with s-suffixed
  // literals so the embedded NULs count.
  std::string PendingRenames() {
    os::RegValue value;
    uint32_t rc = registry_.QueryValue(os::kHkeyLocalMachine, kSessionManagerKey,
                                       kPendingFileRenameOperations, value);
    if (rc != os::kErrorSuccess) return "missing";
    EXPECT_EQ(value.type, os::kRegMultiSz);
    return value.data;
  }

  testing::TempDir dir_;
  fs::path temp_;
  fs::path root_;
  fs::path c_;
  fs::path d_;
  MachineState state_;
  EmulatedRegistry registry_;
  std::unique_ptr<EmulatedFileSystem> files_;
};

// Listings put "." and ".." first and then order names without regard to case: "abc.txt" <
// "ac.txt" < "aXc.txt" because b < c < x, and README comes before ro.txt. A pattern without
// wildcards reports the stored name, a trailing backslash or a match-less pattern gives 2, and a
// missing folder, a file used as a folder, or an unknown drive gives 3.
TEST_F(FileSystemTest, FindPatterns) {
  struct Case {
    const char* pattern;
    const char* result;
  };
  const Case cases[] = {
      {"C:\\Windows\\*.*",
       ".|..|abc.txt|ac.txt|aXc.txt|evil.dll|evil.exe|notepad.exe|README|ro.txt|system32"},
      {"c:/windows/*",
       ".|..|abc.txt|ac.txt|aXc.txt|evil.dll|evil.exe|notepad.exe|README|ro.txt|system32"},
      {"C:\\Windows\\*.exe", "evil.exe|notepad.exe"},
      {"C:\\Windows\\*.EXE", "evil.exe|notepad.exe"},
      {"C:\\Windows\\a?c.txt", "abc.txt|aXc.txt"},
      {"C:\\Windows\\ac?.txt", "ac.txt"},  // "?" may match nothing before a dot
      {"C:\\Windows\\evil.*", "evil.dll|evil.exe"},
      {"C:\\Windows\\*.", ".|..|README|system32"},  // names without an extension
      {"C:\\WINDOWS\\NOTEPAD.EXE", "notepad.exe"},
      {"C:\\Windows\\System32", "system32"},
      {"C:\\Windows\\*.dl", "error 2"},
      {"C:\\Windows\\missing.txt", "error 2"},
      {"C:\\Windows\\", "error 2"},
      {"C:\\Nowhere\\*.*", "error 3"},
      {"C:\\Windows\\notepad.exe\\*", "error 3"},
      {"Q:\\*", "error 3"},
      {"C:\\*", "Data|Locked|Program Files|Windows"},  // no "." and ".." at a root
      {"C:\\", "error 2"},
      {"C:\\Windows\\system32\\*", ".|.."},
  };
  // The pattern is streamed with each failure so a broken row names itself.
  for (const Case& c : cases) EXPECT_EQ(Listing(c.pattern), c.result) << c.pattern;
  EXPECT_EQ(Listing("C:\\Windows\\*", 3), ".|..|abc.txt");  // the visitor stops the walk
}

// Patterns ignore the case of every letter; bytes that are not UTF-8 match only themselves.
TEST_F(FileSystemTest, FindPatternsBeyondAscii) {
  // The names are created through the file system, not Put, so they go through the same path
  // mapping the listing uses.
  ASSERT_EQ(files_->CreateDirectory("C:\\Uni"), os::kErrorSuccess);
  for (const char* name : {"\xC3\x89vil.exe", "\xC3\xA9vil.dll", "\xCE\xA3.txt"}) {
    ASSERT_EQ(files_->WriteFile(std::string("C:\\Uni\\") + name, "x", false), os::kErrorSuccess);
  }
  // The pattern differs from both stored names only in the case of their first letter, and both
  // match; the listing orders them without regard to case.
  EXPECT_EQ(Listing("C:\\uni\\\xC3\xA9VIL.*"), "\xC3\xA9vil.dll|\xC3\x89vil.exe");
  EXPECT_EQ(Listing("C:\\uni\\\xCF\x82.TXT"), "\xCE\xA3.txt");
  EXPECT_EQ(Listing("C:\\uni\\?.txt"), "\xCE\xA3.txt");  // one letter, two bytes
#ifndef _WIN32  // Windows names are UTF-16: a name that is not UTF-8 exists only on Linux
  // Only built off Windows: the stored name holds a byte that is not valid UTF-8, and the first
  // pattern matches it despite the upper-case ".TXT", while the second, differing only in that
  // byte, finds nothing.
  ASSERT_EQ(files_->WriteFile("C:\\Uni\\bad\xFF.txt", "x", false), os::kErrorSuccess);
  EXPECT_EQ(Listing("C:\\uni\\*\xFF.TXT"), "bad\xFF.txt");
  EXPECT_EQ(Listing("C:\\uni\\*\xFE.TXT"), "error 2");
#endif
}

TEST_F(FileSystemTest, FindReportsAttributesSizesAndShortNames) {
  // Both listings feed one map keyed by name, so entries of the root and of Windows can be checked
  // side by side.
  std::map<std::string, os::FindData> found;
  auto collect = [&](const os::FindData& data) {
    found[data.name] = data;
    return true;
  };
  ASSERT_EQ(files_->Find("C:\\Windows\\*", collect), os::kErrorSuccess);
  ASSERT_EQ(files_->Find("C:\\*", collect), os::kErrorSuccess);
  EXPECT_EQ(found["notepad.exe"].attributes, os::kAttrArchive);
  EXPECT_EQ(found["notepad.exe"].size, 7u);
  // notepad.exe gets no short name, while "Program Files" gets PROGRA~1 because its long name does
  // not fit 8.3.
  EXPECT_EQ(found["notepad.exe"].shortName, "");
  EXPECT_EQ(found["ro.txt"].attributes, os::kAttrArchive | os::kAttrReadOnly);
  EXPECT_EQ(found["system32"].attributes, os::kAttrDirectory);
  EXPECT_EQ(found["system32"].size, 0u);
  EXPECT_EQ(found["."].attributes, os::kAttrDirectory);
  EXPECT_EQ(found["Program Files"].attributes, os::kAttrDirectory);
  EXPECT_EQ(found["Program Files"].shortName, "PROGRA~1");

  os::FindData exact;
  // Named exactly, in another case, the folder is reported under its stored name with its short
  // name.
  files_->Find("C:\\program files", [&](const os::FindData& data) {
    exact = data;
    return true;
  });
  EXPECT_EQ(exact.name, "Program Files");
  EXPECT_EQ(exact.shortName, "PROGRA~1");
}

// The light listing must name the same entries in the same order with the same result, and
// tell folders, files and links apart exactly as the full one does: through the folder opened
// in one step (deep, exact case), the walk by component (other case, a root), and a missing one.
TEST_F(FileSystemTest, FindKindsAgreesWithFind) {
  // A deeper tree reached through two long folder names, with a long-named file and a folder
  // below, so the listing can be opened in one step or by walking each component.
  Put("Program Files/Tessaly Software/Deep/A Long Name.exe", "long");
  fs::create_directories(c_ / "Program Files" / "Tessaly Software" / "Deep" / "Inner Folder");
  // Links where the host makes them (Windows: with the privilege to; Wine: never).
  std::error_code linkError;
  // The second link is tried only when the first was made, so links is true only when both exist;
  // the link attribute check further down runs only then.
  bool links = testing::CreateHostLink(
                   "..", c_ / "Program Files" / "Tessaly Software" / "Deep" / "up", linkError) &&
               testing::CreateHostLink("Sub", c_ / "Data" / "inside", linkError);
  const char* patterns[] = {
      "C:\\Program Files\\Tessaly Software\\Deep\\*",
      "C:\\Program Files\\Tessaly Software\\Deep\\*.exe",
      "C:\\program files\\tessaly software\\deep\\*",
      "C:\\PROGRA~1\\TESSAL~1\\Deep\\*",
      "C:\\Data\\*",
      "C:\\*",
      "C:\\Windows\\notepad.exe",
      "C:\\Windows\\*.dl",
      "C:\\Nowhere\\Deeper\\*",
      "C:\\Windows\\notepad.exe\\*",
  };
  // Only the directory and reparse-point bits are compared; the light listing still must give
  // every entry nonzero attributes.
  constexpr uint32_t kKindBits = os::kAttrDirectory | os::kAttrReparsePoint;
  for (const char* pattern : patterns) {
    std::vector<std::pair<std::string, uint32_t>> full;
    std::vector<std::pair<std::string, uint32_t>> kinds;
    uint32_t fullResult = files_->Find(pattern, [&](const os::FindData& data) {
      full.emplace_back(data.name, data.attributes & kKindBits);
      return true;
    });
    uint32_t kindsResult = files_->FindKinds(pattern, [&](const os::FindData& data) {
      kinds.emplace_back(data.name, data.attributes & kKindBits);
      EXPECT_NE(data.attributes, 0u) << pattern << " " << data.name;
      return true;
    });
    // The two must agree on failures as well, such as the missing folder and the file used as a
    // folder, not only on names and order.
    EXPECT_EQ(kindsResult, fullResult) << pattern;
    EXPECT_EQ(kinds, full) << pattern;
  }

  // The full listing through the folder opened in one step still carries sizes and 8.3 names.
  std::map<std::string, os::FindData> found;
  ASSERT_EQ(files_->Find("C:\\Program Files\\Tessaly Software\\Deep\\*",
                         [&](const os::FindData& data) {
                           found[data.name] = data;
                           return true;
                         }),
            os::kErrorSuccess);
  // "long" is 4 bytes. The short name drops the spaces of "A Long Name", upper-cases them to
  // ALONGNAME, keeps the first six letters ALONGN, adds ~1 and the extension: ALONGN~1.EXE.
  EXPECT_EQ(found["A Long Name.exe"].size, 4u);
  EXPECT_EQ(found["A Long Name.exe"].shortName, "ALONGN~1.EXE");
  EXPECT_EQ(found["Inner Folder"].attributes, os::kAttrDirectory);
  if (links) {
    EXPECT_EQ(found["up"].attributes, os::kAttrReparsePoint | os::kAttrArchive);
  }
}

// Three links: one out of the machine to the outside folder, one to the sibling Sub, and one to
// the parent of Data, which would loop if a walk entered it.
TEST_F(FileSystemTest, LinksAreReparsePointsThatNoWalkEnters) {
  VORNEX_PLANT_LINK(temp_ / "outside", c_ / "Data" / "out");
  VORNEX_PLANT_LINK("Sub", c_ / "Data" / "inside");
  VORNEX_PLANT_LINK("..", c_ / "Data" / "loop");
  std::map<std::string, uint32_t> attributes;
  ASSERT_EQ(files_->Find("C:\\Data\\*",
                         [&](const os::FindData& data) {
                           attributes[data.name] = data.attributes;
                           return true;
                         }),
            os::kErrorSuccess);
  for (const char* link : {"out", "inside", "loop"}) {
    EXPECT_EQ(attributes[link], os::kAttrReparsePoint | os::kAttrArchive) << link;
  }
  uint32_t attrs = 0;
  // Even the link to a folder lacks the directory bit when asked for alone, so no caller treats it
  // as a folder to descend.
  EXPECT_EQ(files_->GetAttributes("C:\\Data\\inside", attrs), os::kErrorSuccess);
  EXPECT_EQ(attrs & os::kAttrDirectory, 0u);

  // Named explicitly, a link inside the drive is followed; one leading out is not.
  EXPECT_EQ(Listing("C:\\Data\\inside\\*.txt"), "b.txt");
  // Code 5 is access denied: a link whose target lies outside the drive is refused for listing,
  // reading and writing, and no file appears outside.
  EXPECT_EQ(Listing("C:\\Data\\out\\*"), "error 5");
  std::string content;
  EXPECT_EQ(files_->ReadFile("C:\\Data\\out\\secret.txt", content), os::kErrorAccessDenied);
  EXPECT_EQ(files_->WriteFile("C:\\Data\\out\\new.txt", "x", false), os::kErrorAccessDenied);
  EXPECT_FALSE(fs::exists(temp_ / "outside" / "new.txt"));

  // Deleting removes the links themselves, never what they point to.
  EXPECT_EQ(files_->DeleteFile("C:\\Data\\out"), os::kErrorSuccess);
  VORNEX_PLANT_LINK(temp_ / "outside", c_ / "Data" / "out");
  EXPECT_EQ(files_->ShellDeleteTree("C:\\Data"), os::kErrorSuccess);
  EXPECT_FALSE(fs::exists(c_ / "Data"));
  EXPECT_EQ(Slurp(temp_ / "outside" / "secret.txt"), "secret");
}

TEST_F(FileSystemTest, Attributes) {
  uint32_t attrs = 0;
  EXPECT_EQ(files_->GetAttributes("C:\\Windows\\notepad.exe", attrs), os::kErrorSuccess);
  EXPECT_EQ(attrs, os::kAttrArchive);
  EXPECT_EQ(files_->GetAttributes("C:\\windows", attrs), os::kErrorSuccess);
  EXPECT_EQ(attrs, os::kAttrDirectory);
  // A drive root counts as an existing folder.
  EXPECT_EQ(files_->GetAttributes("c:\\", attrs), os::kErrorSuccess);
  EXPECT_EQ(attrs, os::kAttrDirectory);
  // A missing file gives 2 and sets attrs to kInvalidAttributes; a missing parent folder gives 3
  // instead.
  EXPECT_EQ(files_->GetAttributes("C:\\Windows\\none.txt", attrs), os::kErrorFileNotFound);
  EXPECT_EQ(attrs, os::kInvalidAttributes);
  EXPECT_EQ(files_->GetAttributes("C:\\None\\none.txt", attrs), os::kErrorPathNotFound);

  // Read-only is the owner write bit; other bits are accepted and ignored.
  ASSERT_EQ(files_->SetAttributes("C:\\Windows\\notepad.exe",
                                  os::kAttrReadOnly | os::kAttrHidden | os::kAttrSystem),
            os::kErrorSuccess);
  files_->GetAttributes("C:\\Windows\\notepad.exe", attrs);
  EXPECT_EQ(attrs, os::kAttrArchive | os::kAttrReadOnly);
  // The host file really loses its owner write bit; the hidden and system bits leave no trace.
  EXPECT_EQ(fs::status(c_ / "Windows" / "notepad.exe").permissions() & fs::perms::owner_write,
            fs::perms::none);
  // Passing 0 turns the owner write bit back on, so only the archive bit remains.
  ASSERT_EQ(files_->SetAttributes("C:\\Windows\\notepad.exe", 0), os::kErrorSuccess);
  files_->GetAttributes("C:\\Windows\\notepad.exe", attrs);
  EXPECT_EQ(attrs, os::kAttrArchive);
  // A folder accepts read-only without error, yet still reports only the directory bit.
  EXPECT_EQ(files_->SetAttributes("C:\\Windows", os::kAttrReadOnly), os::kErrorSuccess);
  files_->GetAttributes("C:\\Windows", attrs);
  EXPECT_EQ(attrs, os::kAttrDirectory);
  EXPECT_EQ(files_->SetAttributes("C:\\Windows\\none", 0), os::kErrorFileNotFound);

  uint64_t length = 0;
  // Lookup ignores case; the length is that of "notepad", 7 bytes.
  EXPECT_EQ(files_->GetLength("c:\\windows\\NOTEPAD.EXE", length), os::kErrorSuccess);
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(files_->GetLength("C:\\Windows\\none", length), os::kErrorFileNotFound);
}

// One file operation against a fresh image, with its expected code and what must hold after
// (host paths below drives/, "|"-separated).
enum class Op { kDelete, kMove, kCopy, kCopyNew };
// code holds a raw Win32 number: 0 success, 2 file not found, 3 path not found, 5 access denied,
// 17 not same device, 32 sharing violation, 80 file exists, 87 invalid parameter, 183 already
// exists. present and absent list host paths below drives/, split on "|".
struct OperationCase {
  Op op;
  const char* source;
  const char* destination;
  uint32_t code;
  const char* present;
  const char* absent;
};

TEST_F(FileSystemTest, MoveDeleteAndCopyCodes) {
  // Moving onto a name that exists in another case gives 183 and replaces nothing. A read-only
  // file may move within C but not to D, where no copy is left. A folder holding a locked file
  // cannot move, and a folder moves across drives only with 17. A locked file may be copied away
  // but not overwritten, and copying a file onto itself in other case gives 32.
  const OperationCase cases[] = {
      {Op::kDelete, "C:\\Windows\\NOTEPAD.EXE", "", 0, "", "C/Windows/notepad.exe"},
      {Op::kDelete, "C:\\Windows\\gone.exe", "", 2, "", ""},
      {Op::kDelete, "C:\\Gone\\x.exe", "", 3, "", ""},
      {Op::kDelete, "C:\\Windows\\ro.txt", "", 5, "C/Windows/ro.txt", ""},
      {Op::kDelete, "C:\\Data", "", 5, "C/Data", ""},
      {Op::kDelete, "C:\\Windows\\evil.exe", "", 32, "C/Windows/evil.exe", ""},    // image
      {Op::kDelete, "C:\\Locked\\LOCKED.DLL", "", 32, "C/Locked/locked.dll", ""},  // module
      {Op::kDelete, "C:\\Program Files\\Tessaly Software\\app.exe", "", 32,        // by 8.3 path
       "C/Program Files/Tessaly Software/app.exe", ""},

      {Op::kMove, "C:\\Windows\\notepad.exe", "C:\\Data\\N.exe", 0, "C/Data/N.exe",
       "C/Windows/notepad.exe"},
      {Op::kMove, "C:\\Windows\\gone", "C:\\Data\\x", 2, "", "C/Data/x"},
      {Op::kMove, "C:\\Windows\\abc.txt", "C:\\Windows\\AC.TXT", 183,
       "C/Windows/abc.txt|C/Windows/ac.txt", ""},
      {Op::kMove, "C:\\Windows\\abc.txt", "C:\\Gone\\abc.txt", 3, "C/Windows/abc.txt", ""},
      {Op::kMove, "C:\\Windows\\ro.txt", "C:\\ro.txt", 0, "C/ro.txt", "C/Windows/ro.txt"},
      {Op::kMove, "C:\\Windows\\evil.exe", "C:\\e.exe", 32, "C/Windows/evil.exe", "C/e.exe"},
      {Op::kMove, "C:\\Windows\\evil.dll", "C:\\e.dll", 32, "C/Windows/evil.dll", "C/e.dll"},
      {Op::kMove, "C:\\Locked", "C:\\Moved", 32, "C/Locked/locked.dll", "C/Moved"},
      {Op::kMove, "C:\\Data", "C:\\Windows\\Data2", 0, "C/Windows/Data2/Sub/b.txt", "C/Data"},
      {Op::kMove, "C:\\Data", "C:\\data\\Sub\\Data", 87, "C/Data/Sub/b.txt", ""},  // into itself
      {Op::kMove, "C:\\Windows\\notepad.exe", "D:\\notepad.exe", 0, "D/notepad.exe",
       "C/Windows/notepad.exe"},
      {Op::kMove, "C:\\Windows\\ro.txt", "D:\\ro.txt", 5, "C/Windows/ro.txt", "D/ro.txt"},
      {Op::kMove, "C:\\Windows\\evil.exe", "D:\\evil.exe", 32, "C/Windows/evil.exe", "D/evil.exe"},
      {Op::kMove, "C:\\Data", "D:\\Data", 17, "C/Data/a.txt", "D/Data"},
      {Op::kMove, "C:\\", "D:\\C", 5, "", "D/C"},

      {Op::kCopyNew, "C:\\Windows\\abc.txt", "D:\\abc.txt", 0, "C/Windows/abc.txt|D/abc.txt", ""},
      {Op::kCopyNew, "C:\\Windows\\abc.txt", "C:\\Windows\\ac.txt", 80, "", ""},
      {Op::kCopy, "C:\\gone.txt", "D:\\x.txt", 2, "", "D/x.txt"},
      {Op::kCopy, "C:\\Data", "D:\\Data", 5, "", "D/Data"},
      {Op::kCopy, "C:\\Windows\\abc.txt", "C:\\Windows\\ro.txt", 5, "", ""},
      {Op::kCopy, "C:\\Windows\\abc.txt", "C:\\Windows\\evil.dll", 32, "", ""},
      {Op::kCopy, "C:\\Windows\\abc.txt", "C:\\Windows\\ABC.txt", 32, "", ""},  // itself
      {Op::kCopy, "C:\\Windows\\evil.exe", "D:\\e", 0, "D/e|C/Windows/evil.exe", ""},
      {Op::kCopy, "C:\\Windows\\abc.txt", "C:\\Gone\\abc.txt", 3, "", ""},
  };
  // TearDown and SetUp run again before every case, rewriting the fixture's files and making a new
  // EmulatedFileSystem, so one case's move or delete does not take away what the next one expects.
  for (const OperationCase& c : cases) {
    TearDown();
    SetUp();
    uint32_t code = 0;
    switch (c.op) {
      case Op::kDelete:
        code = files_->DeleteFile(c.source);
        break;
      case Op::kMove:
        code = files_->MoveFile(c.source, c.destination);
        break;
      case Op::kCopy:
      case Op::kCopyNew:
        code = files_->CopyFile(c.source, c.destination, c.op == Op::kCopyNew);
        break;
    }
    std::string what = std::string(c.source) + " -> " + c.destination;
    EXPECT_EQ(code, c.code) << what;
    for (const std::string& path : Split(c.present, "|")) {
      EXPECT_TRUE(fs::exists(root_ / "drives" / path)) << what << ": " << path;
    }
    for (const std::string& path : Split(c.absent, "|")) {
      EXPECT_FALSE(fs::exists(root_ / "drives" / path)) << what << ": " << path;
    }
  }
}

TEST_F(FileSystemTest, MovesAndCopiesKeepContentAndAttributes) {
  // A move across drives keeps the content and takes the case of the destination name given.
  ASSERT_EQ(files_->MoveFile("C:\\Windows\\notepad.exe", "D:\\Tools.EXE"), os::kErrorSuccess);
  EXPECT_EQ(Slurp(d_ / "Tools.EXE"), "notepad");
  // The copy keeps read-only as well as the content.
  ASSERT_EQ(files_->CopyFile("C:\\Windows\\ro.txt", "C:\\Data\\copy.txt", true), os::kErrorSuccess);
  uint32_t attrs = 0;
  files_->GetAttributes("C:\\Data\\copy.txt", attrs);
  EXPECT_EQ(attrs, os::kAttrArchive | os::kAttrReadOnly);
  EXPECT_EQ(Slurp(c_ / "Data" / "copy.txt"), "read only");
  // Copying onto A.TXT with replace allowed overwrites the existing a.txt; the listing shows the
  // file keeps its stored name.
  ASSERT_EQ(files_->CopyFile("C:\\Windows\\abc.txt", "C:\\Data\\A.TXT", false), os::kErrorSuccess);
  EXPECT_EQ(Slurp(c_ / "Data" / "a.txt"), "abc");
  EXPECT_EQ(Listing("C:\\Data\\A.TXT"), "a.txt");  // replaced under its stored name
  // A rename that changes only the case.
  ASSERT_EQ(files_->MoveFile("C:\\Data\\a.txt", "C:\\Data\\A.Txt"), os::kErrorSuccess);
  EXPECT_EQ(Listing("C:\\Data\\a.txt"), "A.Txt");
  // Three entries remain (A.Txt, copy.txt, Sub), so the case-only rename replaced the old name
  // instead of adding a second file.
  EXPECT_EQ(std::distance(fs::directory_iterator(c_ / "Data"), fs::directory_iterator()), 3);
}

// Names that the Windows API would read as a device or trim (a trailing dot or space) are plain
// entries of the image on every host: nothing is written to a device or to another name.
TEST_F(FileSystemTest, NamesWindowsReadsAsDevicesStayEntriesOfTheImage) {
  // Each name is written and read back with itself as content, so a write landing on a device or
  // another name would show in the content or the listing.
  for (const char* name : {"NUL", "con.txt", "COM1", "trail.", "space "}) {
    std::string path = std::string("C:\\Data\\") + name;
    ASSERT_EQ(files_->WriteFile(path, name, false), os::kErrorSuccess) << name;
    std::string content;
    EXPECT_EQ(files_->ReadFile(path, content), os::kErrorSuccess) << name;
    EXPECT_EQ(content, name);
  }
  // The trailing space and dot stay part of the stored names, which sort among the others without
  // regard to case.
  EXPECT_EQ(Listing("C:\\Data\\*"), ".|..|a.txt|COM1|con.txt|NUL|space |Sub|trail.");
  // Without its dot the name is not found, so no trimming takes place on lookup.
  EXPECT_EQ(Listing("C:\\Data\\trail"), "error 2");
  EXPECT_EQ(files_->DeleteFile("C:\\Data\\NUL"), os::kErrorSuccess);
  EXPECT_EQ(files_->ShellDeleteTree("C:\\Data"), os::kErrorSuccess);
  EXPECT_FALSE(fs::exists(c_ / "Data"));
}

TEST_F(FileSystemTest, FolderCodes) {
  EXPECT_EQ(files_->CreateDirectory("C:\\Data\\NewFolder"), os::kErrorSuccess);
  EXPECT_TRUE(fs::is_directory(c_ / "Data" / "NewFolder"));
  // An existing folder named in another case, a file of the same name, and a drive root all give
  // already exists.
  EXPECT_EQ(files_->CreateDirectory("C:\\DATA\\newfolder"), os::kErrorAlreadyExists);
  EXPECT_EQ(files_->CreateDirectory("C:\\Data\\a.txt"), os::kErrorAlreadyExists);
  EXPECT_EQ(files_->CreateDirectory("C:\\Gone\\New"), os::kErrorPathNotFound);
  EXPECT_EQ(files_->CreateDirectory("C:\\"), os::kErrorAlreadyExists);

  // A folder with entries gives kErrorDirNotEmpty and stays.
  EXPECT_EQ(files_->RemoveDirectory("C:\\Data"), os::kErrorDirNotEmpty);
  EXPECT_EQ(files_->RemoveDirectory("C:\\Data\\Gone"), os::kErrorFileNotFound);
  EXPECT_EQ(files_->RemoveDirectory("C:\\Gone\\Gone"), os::kErrorPathNotFound);
  EXPECT_EQ(files_->RemoveDirectory("C:\\Data\\a.txt"), os::kErrorDirectory);
  EXPECT_EQ(files_->RemoveDirectory("C:\\"), os::kErrorAccessDenied);
  EXPECT_EQ(files_->RemoveDirectory("c:\\data\\newfolder"), os::kErrorSuccess);
  EXPECT_FALSE(fs::exists(c_ / "Data" / "NewFolder"));

  // The shell's delete takes read-only files too, but nothing under which a file is locked.
  fs::permissions(c_ / "Data" / "Sub" / "b.txt", fs::perms::owner_write, fs::perm_options::remove);
  // Locked holds the locked module, so the whole delete is refused and its file stays.
  EXPECT_EQ(files_->ShellDeleteTree("C:\\Locked"), os::kErrorSharingViolation);
  EXPECT_TRUE(fs::exists(c_ / "Locked" / "locked.dll"));
  EXPECT_EQ(files_->ShellDeleteTree("C:\\"), os::kErrorAccessDenied);
  EXPECT_EQ(files_->ShellDeleteTree("C:\\Gone"), os::kErrorFileNotFound);
  EXPECT_EQ(files_->ShellDeleteTree("C:\\data"), os::kErrorSuccess);
  EXPECT_FALSE(fs::exists(c_ / "Data"));
}

TEST_F(FileSystemTest, ReadAndWrite) {
  // The append goes through a differently cased path to the same file, and "\r\n" comes back
  // unchanged, so no line endings are translated.
  EXPECT_EQ(files_->WriteFile("C:\\Data\\New.log", "one\r\n", false), os::kErrorSuccess);
  EXPECT_EQ(files_->WriteFile("c:\\data\\new.LOG", "two\r\n", true), os::kErrorSuccess);
  std::string content;
  EXPECT_EQ(files_->ReadFile("C:\\DATA\\NEW.LOG", content), os::kErrorSuccess);
  EXPECT_EQ(content, "one\r\ntwo\r\n");
  EXPECT_TRUE(fs::exists(c_ / "Data" / "New.log"));
  EXPECT_EQ(files_->WriteFile("C:\\Data\\New.log", "three", false), os::kErrorSuccess);
  EXPECT_EQ(Slurp(c_ / "Data" / "New.log"), "three");
  // An atomic write given new.log replaces the existing file under its stored name New.log instead
  // of creating a second one.
  EXPECT_EQ(files_->WriteFileAtomic("C:\\Data\\new.log", "four"), os::kErrorSuccess);
  EXPECT_EQ(Slurp(c_ / "Data" / "New.log"), "four");
  EXPECT_EQ(files_->WriteFileAtomic("C:\\Data\\Fresh.kvd", "five"), os::kErrorSuccess);
  EXPECT_EQ(Slurp(c_ / "Data" / "Fresh.kvd"), "five");

  struct Case {
    const char* path;
    uint32_t code;
  };
  // Each refusal is checked for overwrite, append and atomic write alike, and the two file
  // contents afterwards prove that none wrote anything.
  const Case refusals[] = {
      {"C:\\Windows\\ro.txt", os::kErrorAccessDenied},
      {"C:\\Windows\\evil.exe", os::kErrorSharingViolation},
      {"C:\\Windows", os::kErrorAccessDenied},
      {"C:\\Gone\\x.txt", os::kErrorPathNotFound},
  };
  for (const Case& c : refusals) {
    EXPECT_EQ(files_->WriteFile(c.path, "x", false), c.code) << c.path;
    EXPECT_EQ(files_->WriteFile(c.path, "x", true), c.code) << c.path;
    EXPECT_EQ(files_->WriteFileAtomic(c.path, "x"), c.code) << c.path;
  }
  EXPECT_EQ(Slurp(c_ / "Windows" / "ro.txt"), "read only");
  EXPECT_EQ(Slurp(c_ / "Windows" / "evil.exe"), "evil");

  EXPECT_EQ(files_->ReadFile("C:\\Windows\\gone", content), os::kErrorFileNotFound);
  // Reading a folder gives access denied, while a locked file may still be read.
  EXPECT_EQ(files_->ReadFile("C:\\Windows", content), os::kErrorAccessDenied);
  EXPECT_EQ(files_->ReadFile("C:\\Windows\\evil.exe", content), os::kErrorSuccess);  // may read
}

TEST_F(FileSystemTest, OpenReadStreamsLargeFilesWithAnyBufferSize) {
  std::string big;
  // The content is more than 3 MiB plus 17 bytes of comma-separated numbers, so no read ends on a
  // round boundary; the buffers are 1000 bytes and 4 MiB, smaller and larger than the file.
  for (int i = 0; big.size() < 3 * 1024 * 1024 + 17; ++i) big += std::to_string(i) + ",";
  Put("Data/big.bin", big);
  for (std::size_t buffer : {std::size_t{1000}, std::size_t{4} << 20}) {
    // error starts at 99 so that OpenRead must set success itself.
    uint32_t error = 99;
    auto reader = files_->OpenRead("C:\\data\\BIG.bin", error);
    ASSERT_TRUE(reader);
    EXPECT_EQ(error, os::kErrorSuccess);
    EXPECT_EQ(reader->Length(), big.size());
    std::string read;
    std::vector<char> chunk(buffer);
    int64_t n;
    while ((n = reader->Read(chunk.data(), chunk.size())) > 0) read.append(chunk.data(), n);
    EXPECT_EQ(n, 0);
    // Comparing through a bool keeps a failure from printing two strings of over 3 MiB.
    EXPECT_EQ(read == big, true) << buffer;
  }
  uint32_t error = 0;
  // A missing file gives no reader and error 2.
  EXPECT_FALSE(files_->OpenRead("C:\\Data\\none.bin", error));
  EXPECT_EQ(error, os::kErrorFileNotFound);
}

TEST_F(FileSystemTest, DeleteAtRestartIsRecordedAndCarriedOut) {
  fs::create_directories(c_ / "Empty");
  EXPECT_EQ(PendingRenames(), "missing");
  ASSERT_EQ(files_->DeleteAtRestart("c:\\windows\\NOTEPAD.exe"), os::kErrorSuccess);
  ASSERT_EQ(files_->DeleteAtRestart("C:/empty/"), os::kErrorSuccess);
  // Each request is the source, a NUL, the empty destination and a NUL; the final NUL ends the
  // list. "C:/empty/" is stored as C:\Empty, with backslashes, stored case and no trailing slash.
  EXPECT_EQ(PendingRenames(), "\\??\\C:\\Windows\\notepad.exe\0\0\\??\\C:\\Empty\0\0\0"s);
  // Requests are recorded without checking the target: a full folder, a locked file, a read-only
  // file and a missing file all give success now and are judged only at restart.
  ASSERT_EQ(files_->DeleteAtRestart("C:\\Data"), os::kErrorSuccess);  // not empty: stays
  ASSERT_EQ(files_->DeleteAtRestart("C:\\Windows\\evil.exe"), os::kErrorSuccess);  // locked now
  ASSERT_EQ(files_->DeleteAtRestart("C:\\Windows\\ro.txt"), os::kErrorSuccess);
  ASSERT_EQ(files_->DeleteAtRestart("C:\\Windows\\NotThere.txt"), os::kErrorSuccess);
  // A rename request written by another program, replacing its destination.
  std::string data = PendingRenames();
  // Dropping the final NUL lets the new pair go in before the terminator is written again; the "!"
  // before its destination asks for the destination to be replaced.
  data.pop_back();
  data += "\\??\\C:\\Windows\\abc.txt\0!\\??\\C:\\Windows\\ac.txt\0\0"s;
  ASSERT_EQ(registry_.SetValue(os::kHkeyLocalMachine, kSessionManagerKey,
                               kPendingFileRenameOperations, os::kRegMultiSz, data),
            os::kErrorSuccess);

  // Five requests are carried out: notepad.exe, Empty, evil.exe, ro.txt and the rename; the full
  // Data folder and the missing file are skipped and not counted.
  EXPECT_EQ(files_->RunPendingRenames(), 5u);
  EXPECT_EQ(PendingRenames(), "missing");
  EXPECT_FALSE(fs::exists(c_ / "Windows" / "notepad.exe"));
  EXPECT_FALSE(fs::exists(c_ / "Empty"));
  EXPECT_TRUE(fs::exists(c_ / "Data" / "a.txt"));
  EXPECT_FALSE(fs::exists(c_ / "Windows" / "evil.exe"));
  EXPECT_FALSE(fs::exists(c_ / "Windows" / "ro.txt"));
  EXPECT_FALSE(fs::exists(c_ / "Windows" / "abc.txt"));
  // ac.txt now holds abc.txt's content, so the marked destination was replaced.
  EXPECT_EQ(Slurp(c_ / "Windows" / "ac.txt"), "abc");
  // The value was deleted by the first run, so a second run finds nothing to do.
  EXPECT_EQ(files_->RunPendingRenames(), 0u);
}

TEST_F(FileSystemTest, DeleteAtRestartNeedsAnAdministrator) {
  // Without an administrator the request is refused and no value is created.
  state_.admin = false;
  EXPECT_EQ(files_->DeleteAtRestart("C:\\Windows\\notepad.exe"), os::kErrorAccessDenied);
  EXPECT_EQ(PendingRenames(), "missing");
}

TEST_F(FileSystemTest, LongAndShortPathNames) {
  std::string out;
  // Each short component is resolved to its stored long name, and the drive letter comes back
  // upper-case.
  EXPECT_EQ(files_->GetLongPathName("c:\\PROGRA~1\\tessal~1\\APP.EXE", out), os::kErrorSuccess);
  EXPECT_EQ(out, "C:\\Program Files\\Tessaly Software\\app.exe");
  // A trailing backslash on the input stays on the output.
  EXPECT_EQ(files_->GetLongPathName("c:\\program files\\", out), os::kErrorSuccess);
  EXPECT_EQ(out, "C:\\Program Files\\");
  EXPECT_EQ(files_->GetShortPathName("C:\\Program Files\\Tessaly Software", out),
            os::kErrorSuccess);
  EXPECT_EQ(out, "C:\\PROGRA~1\\TESSAL~1");
  // notepad.exe has no short name, so its long form is returned as the short one.
  EXPECT_EQ(files_->GetShortPathName("C:\\Windows\\notepad.exe", out), os::kErrorSuccess);
  EXPECT_EQ(out, "C:\\Windows\\notepad.exe");
  // A missing final name gives 2, a missing folder on the way gives 3.
  EXPECT_EQ(files_->GetLongPathName("C:\\PROGRA~1\\gone.exe", out), os::kErrorFileNotFound);
  EXPECT_EQ(files_->GetShortPathName("C:\\GONE~1\\x.exe", out), os::kErrorPathNotFound);
  // Every operation accepts the short form, as Windows does.
  EXPECT_EQ(Listing("C:\\PROGRA~1\\TESSAL~1\\*.exe"), "app.exe");
}

}  // namespace
}  // namespace vornex::emulated
