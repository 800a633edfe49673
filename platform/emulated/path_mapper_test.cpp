/*
 * Tests PathMapper, FolderListing, ShortNameBook and IsValidShortName against a real machine image
 * built in a temporary folder. The fixture makes drive C with a few folders and files, a folder
 * outside every drive, and a MachineState that knows drives C and E. Each test arranges the host
 * folders first, then takes a fresh mapper from Mapper() and checks canonical paths, Win32 error
 * codes, link handling, the way back from host paths, text-only normalization and 8.3 names. The
 * short-name tests also check that the names handed out survive new siblings and a round trip
 * through the book's JSON.
 */
#include "platform/emulated/path_mapper.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/os/host_posix.h"
#include "tests/temp_dir.h"

namespace vornex::emulated {
namespace {

namespace fs = std::filesystem;

// A machine image in a temporary folder of its own: drive C, drive E without its folder, and
// a folder outside every drive that links try to reach.
class PathMapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Takes the canonical form of the temporary folder, so that expected paths built from c_
    // compare equal to the canonical drive roots the mapper resolves paths under.
    temp_ = os::HostCanonical(dir_.Path(), error_);
    ASSERT_FALSE(error_) << error_.message();
    root_ = temp_ / "machine";
    c_ = root_ / "drives" / "C";
    fs::create_directories(c_ / "Windows" / "System32");
    fs::create_directories(c_ / "Program Files" / "Tessaly Software");
    // Lies beside the machine folder, not below drives, so it can be reached only through the
    // links planted later.
    fs::create_directories(temp_ / "outside");
    Put(c_ / "Windows" / "System32" / "Kernel32.dll");
    Put(c_ / "Program Files" / "Tessaly Software" / "App.exe");
    Put(temp_ / "outside" / "secret.txt");
    // E is a known drive, but no drives/E folder is ever made: a path on it gives kErrorNotReady.
    state_.drives = {{'C', "fixed"}, {'E', "removable"}};
  }
  static void Put(const fs::path& path) { std::ofstream(path) << "x"; }

  testing::TempDir dir_;
  std::error_code error_;
  fs::path temp_;
  fs::path root_;
  fs::path c_;
  MachineState state_;
  // Each call gives a new mapper with an empty short-name book, built from the image as it stands
  // at that moment.
  PathMapper Mapper() { return PathMapper(root_, state_); }
};

TEST_F(PathMapperTest, MatchesComponentsWithoutCaseAndKeepsStoredCase) {
  PathMapper mapper = Mapper();
  struct Case {
    const char* path;
    const char* canonical;
  };
  // Each path gives the stored case of every component in the canonical form, whatever case,
  // separators, "." or ".." it was written with.
  const Case cases[] = {
      {"c:\\windows\\SYSTEM32\\kernel32.DLL", "C:\\Windows\\System32\\Kernel32.dll"},
      {"C:/Windows/System32/Kernel32.dll", "C:\\Windows\\System32\\Kernel32.dll"},
      {"C:\\\\Windows//\\System32\\.\\kernel32.dll", "C:\\Windows\\System32\\Kernel32.dll"},
      {"C:\\Windows\\System32\\..\\System32\\Kernel32.dll", "C:\\Windows\\System32\\Kernel32.dll"},
      {"C:\\..\\..\\..\\Windows", "C:\\Windows"},  // ".." stops at the drive root
      {"C:\\Windows\\..\\..\\..", "C:\\"},
      {"\\\\?\\C:\\WINDOWS", "C:\\Windows"},
      {"\\??\\c:\\windows\\system32", "C:\\Windows\\System32"},
      {"c:", "C:\\"},
      {"C:\\", "C:\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapper.CanonicalPath(c.path).value_or("<none>"), c.canonical) << c.path;
  }
  EXPECT_EQ(mapper.HostPath("c:\\windows\\system32\\KERNEL32.dll"),
            c_ / "Windows" / "System32" / "Kernel32.dll");
  // ".." right after the drive stays at the root, so the host path is the drive folder itself.
  EXPECT_EQ(mapper.HostPath("C:\\.."), c_);
}

// Every letter matches without regard to case; bytes that are not UTF-8 match only themselves.
TEST_F(PathMapperTest, MatchesLettersBeyondAsciiWithoutCase) {
  // The names are made through the host conversion from UTF-8, so they are stored as the UTF-8
  // bytes given here.
  fs::path evil = c_ / "Program Files" / os::HostPathFromUtf8("\xC3\x89vil Corp");
  fs::create_directories(evil);
  Put(evil / os::HostPathFromUtf8("\xCE\xA3igma.exe"));
  PathMapper mapper = Mapper();
  // The query writes those letters in the other case, so folding beyond ASCII is needed to match
  // them.
  EXPECT_EQ(mapper.CanonicalPath("c:\\program files\\\xC3\xA9VIL CORP\\\xCF\x82IGMA.EXE")
                .value_or("<none>"),
            "C:\\Program Files\\\xC3\x89vil Corp\\\xCE\xA3igma.exe");
#ifndef _WIN32  // Windows names are UTF-16: a name that is not UTF-8 exists only on Linux
  // A name with a byte that is not UTF-8 matches only a query with the identical byte; a
  // neighbouring byte value gives no match.
  fs::create_directories(c_ / "bad\xFF");
  EXPECT_EQ(mapper.CanonicalPath("C:\\BAD\xFF").value_or("<none>"), "C:\\bad\xFF");
  EXPECT_FALSE(mapper.CanonicalPath("C:\\BAD\xFE"));
#endif
  // Only case is ignored: a name spelled with different letters is no match.
  EXPECT_FALSE(mapper.CanonicalPath("C:\\Program Files\\Evil Corp"));
}

TEST_F(PathMapperTest, ReportsMissingEntriesAndDrives) {
  // The Q folder exists on the host but MachineState does not list Q, so drives come from the
  // state and a stray folder is not a drive.
  fs::create_directories(temp_ / "machine" / "drives" / "Q");  // a folder, but no such drive
  PathMapper mapper = Mapper();
  struct Case {
    const char* path;
    uint32_t error;
  };
  const Case cases[] = {
      {"C:\\Windows\\missing.txt", os::kErrorFileNotFound},
      {"C:\\Nowhere\\file.txt", os::kErrorPathNotFound},
      {"C:\\Windows\\System32\\Kernel32.dll\\x", os::kErrorPathNotFound},  // a file as a folder
      {"Q:\\anything", os::kErrorPathNotFound},                            // unknown drive
      {"Windows\\System32", os::kErrorPathNotFound},                       // no drive at all
      {"", os::kErrorPathNotFound},
      {"\\\\server\\share\\x", os::kErrorPathNotFound},
      {"E:\\", os::kErrorNotReady},  // a known drive without its folder
      {"C:\\Win*\\System32", os::kErrorInvalidName},
  };
  for (const Case& c : cases) {
    MappedPath mapped;
    EXPECT_EQ(mapper.Map(c.path, Lookup::kExisting, mapped), c.error) << c.path;
    // Every failing path also makes the optional form give nullopt.
    EXPECT_FALSE(mapper.HostPath(c.path)) << c.path;
  }
}

TEST_F(PathMapperTest, CreateFormNeedsTheFolderAndKeepsTheCaseGiven) {
  PathMapper mapper = Mapper();
  // The missing last component keeps the case given, while the folders before it take their stored
  // case.
  EXPECT_EQ(mapper.HostPathForCreate("c:\\WINDOWS\\NewFile.TXT"), c_ / "Windows" / "NewFile.TXT");
  EXPECT_EQ(mapper.HostPathForCreate("C:\\windows\\system32\\kernel32.dll"),
            c_ / "Windows" / "System32" / "Kernel32.dll");
  EXPECT_FALSE(mapper.HostPathForCreate("C:\\Nowhere\\NewFile.txt"));
  MappedPath mapped;
  EXPECT_EQ(mapper.Map("C:\\Nowhere\\NewFile.txt", Lookup::kCreate, mapped),
            os::kErrorPathNotFound);
  // kCreate succeeds with the entry missing: exists stays false and windows joins the stored
  // folder case with the name as given.
  EXPECT_EQ(mapper.Map("C:\\windows\\new", Lookup::kCreate, mapped), os::kErrorSuccess);
  EXPECT_FALSE(mapped.exists);
  EXPECT_EQ(mapped.windows, "C:\\Windows\\new");
}

TEST_F(PathMapperTest, LinksAreFollowedOnlyInsideTheirDrive) {
  // Relative targets are read from the link's folder: for escape in C\Windows, four ".." climb to
  // C, drives, machine and the temporary folder, then reach outside.
  VORNEX_PLANT_LINK("Windows/System32", c_ / "sys");                    // inside, relative
  VORNEX_PLANT_LINK(c_ / "Program Files", c_ / "progs");                // inside, absolute
  VORNEX_PLANT_LINK(temp_ / "outside", c_ / "out");                     // outside, absolute
  VORNEX_PLANT_LINK("../../../../outside", c_ / "Windows" / "escape");  // outside, relative
  VORNEX_PLANT_LINK("../../../outside/secret.txt", c_ / "secretlink");
  VORNEX_PLANT_LINK("nothing-here", c_ / "dangling");
  PathMapper mapper = Mapper();

  EXPECT_EQ(mapper.HostPath("C:\\SYS\\kernel32.dll"), c_ / "Windows" / "System32" / "Kernel32.dll");
  // The canonical form keeps the link's own name, sys, not the name of the folder it points to.
  EXPECT_EQ(mapper.CanonicalPath("C:\\SYS\\kernel32.dll"), "C:\\sys\\Kernel32.dll");
  EXPECT_EQ(mapper.HostPath("C:\\progs\\tessaly software\\app.exe"),
            c_ / "Program Files" / "Tessaly Software" / "App.exe");
  // A link deeper in a path whose every name is exact is followed as well.
  VORNEX_PLANT_LINK("System32", c_ / "Windows" / "sys32");
  EXPECT_EQ(mapper.HostPath("C:\\Windows\\sys32\\Kernel32.dll"),
            c_ / "Windows" / "System32" / "Kernel32.dll");
  EXPECT_EQ(mapper.CanonicalPath("C:\\Windows\\sys32\\Kernel32.dll"),
            "C:\\Windows\\sys32\\Kernel32.dll");

  struct Case {
    const char* path;
    uint32_t error;
  };
  // A link out of the drive is denied for both lookups; a dangling link reads as a missing path.
  const Case cases[] = {
      {"C:\\out\\secret.txt", os::kErrorAccessDenied},
      {"C:\\Windows\\escape\\secret.txt", os::kErrorAccessDenied},
      {"C:\\dangling\\x", os::kErrorPathNotFound},
  };
  for (const Case& c : cases) {
    MappedPath mapped;
    EXPECT_EQ(mapper.Map(c.path, Lookup::kExisting, mapped), c.error) << c.path;
    EXPECT_EQ(mapper.Map(c.path, Lookup::kCreate, mapped), c.error) << c.path;
    EXPECT_FALSE(mapper.HostPath(c.path)) << c.path;
  }

  // As the last component a link is the entry itself; its content is reachable only inside.
  MappedPath mapped;
  // As the last component the link is not followed: Map succeeds, the lstat mode shows a link and
  // host is the link itself.
  ASSERT_EQ(mapper.Map("C:\\out", Lookup::kExisting, mapped), os::kErrorSuccess);
  EXPECT_TRUE(S_ISLNK(mapped.mode));
  EXPECT_EQ(mapped.host, c_ / "out");
  fs::path content;
  // ContentPath follows the link only when the target lies inside the drive: both outside links
  // are refused, sys yields System32.
  EXPECT_EQ(mapper.ContentPath(mapped, content), os::kErrorAccessDenied);
  ASSERT_EQ(mapper.Map("C:\\secretlink", Lookup::kExisting, mapped), os::kErrorSuccess);
  EXPECT_EQ(mapper.ContentPath(mapped, content), os::kErrorAccessDenied);
  ASSERT_EQ(mapper.Map("C:\\sys", Lookup::kExisting, mapped), os::kErrorSuccess);
  EXPECT_EQ(mapper.ContentPath(mapped, content), os::kErrorSuccess);
  EXPECT_EQ(content, c_ / "Windows" / "System32");
  // ".." is settled on the text, so a link cannot be used to climb out either.
  EXPECT_EQ(mapper.CanonicalPath("C:\\out\\..\\..\\Windows"), "C:\\Windows");
}

TEST_F(PathMapperTest, WindowsPathOfHostPaths) {
  PathMapper mapper = Mapper();
  EXPECT_EQ(mapper.WindowsPathOf(c_ / "Windows" / "System32"), "C:\\Windows\\System32");
  EXPECT_EQ(mapper.WindowsPathOf(c_), "C:\\");
  // The ".." inside the host path is settled before the drive folder is matched.
  EXPECT_EQ(mapper.WindowsPathOf(root_ / "drives" / "C" / "Windows" / ".." / "Program Files"),
            "C:\\Program Files");
  EXPECT_FALSE(mapper.WindowsPathOf(temp_ / "outside" / "secret.txt"));
  // drives/D is a folder beside C, but no drive; it is outside every drive.
  EXPECT_FALSE(mapper.WindowsPathOf(c_ / ".." / "D"));
}

TEST_F(PathMapperTest, NormalizesTextWithoutTouchingTheHost) {
  PathMapper mapper = Mapper();
  std::string out;
  // Empty and "." components drop, c cancels against "..", the drive letter is upper-cased and
  // D.txt keeps its case.
  EXPECT_EQ(mapper.Normalize("c:/a//b/./c/../D.txt", out), os::kErrorSuccess);
  EXPECT_EQ(out, "C:\\a\\b\\D.txt");
  EXPECT_EQ(mapper.Normalize("\\??\\c:\\", out), os::kErrorSuccess);
  EXPECT_EQ(out, "C:\\");
  // Even with nothing read on the host, the letter is checked against the machine's drives.
  EXPECT_EQ(mapper.Normalize("Z:\\x", out), os::kErrorPathNotFound);
}

TEST(ShortNameTest, ValidShortNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"README.TXT", true},
      {"readme.txt", true},
      {"KERNEL32.DLL", true},
      {"A", true},
      {"PROGRA~1", true},
      {"12345678.123", true},
      {"123456789.TXT", false},
      {"A.TEXT", false},
      {"A.B.C", false},
      {".PROFILE", false},
      {"NO.", false},
      {"HAS SPACE", false},
      {"A+B.TXT", false},
      {"Program Files", false},
      {"caf\xc3\xa9.txt", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidShortName(c.name), c.valid) << c.name;
}

TEST_F(PathMapperTest, GeneratesShortNamesInEnumerationOrder) {
  fs::path folder = temp_ / "names";
  fs::create_directories(folder);
  // LONGNA~1.HTM is a real name here, so generation has to skip the number it takes.
  for (const char* name : {"Programs Old", "Program Files", "readme.txt", "long name.html",
                           "LONGNA~1.HTM", "a.b.c", ".profile", "x+y;z.txt"}) {
    Put(folder / name);
  }
  FolderListing listing;
  ASSERT_TRUE(listing.Load(folder));
  ASSERT_EQ(listing.Count(), 8u);
  struct Case {
    const char* name;
    const char* shortName;
  };
  const Case cases[] = {
      {"Program Files", "PROGRA~1"},  // "PROGRAM FILES" lists before "PROGRAMS OLD"
      {"Programs Old", "PROGRA~2"},
      {"readme.txt", ""},
      {"long name.html", "LONGNA~2.HTM"},  // ~1 is taken by a real name
      {"LONGNA~1.HTM", ""},
      {"a.b.c", "AB~1.C"},
      {".profile", "PROFIL~1"},
      {"x+y;z.txt", "X_Y_Z~1.TXT"},
  };
  for (const Case& c : cases) {
    std::size_t index = listing.IndexOf(c.name);
    ASSERT_NE(index, FolderListing::kNone) << c.name;
    EXPECT_EQ(listing.ShortName(index), c.shortName) << c.name;
  }
  // FindShortName ignores case, and a number never handed out finds nothing.
  EXPECT_EQ(listing.Name(listing.FindShortName("progra~2")), "Programs Old");
  EXPECT_EQ(listing.FindShortName("PROGRA~9"), FolderListing::kNone);
}

// Once handed out, a short name stays with its entry while siblings with the same prefix come
// and go; a new entry takes the lowest number still free.
TEST_F(PathMapperTest, ShortNamesOnceGivenStay) {
  PathMapper mapper = Mapper();
  auto shortPath = [&](const char* path) {
    std::string out;
    EXPECT_EQ(mapper.ShortPath(path, out), os::kErrorSuccess) << path;
    return out;
  };
  EXPECT_EQ(shortPath("C:\\Program Files"), "C:\\PROGRA~1");
  // Program Data lists before Program Files, yet Files keeps ~1 from the book and Data takes ~2,
  // the lowest free.
  fs::create_directories(c_ / "Program Data");  // lists before "Program Files"
  EXPECT_EQ(shortPath("C:\\Program Files"), "C:\\PROGRA~1");
  EXPECT_EQ(shortPath("C:\\Program Data"), "C:\\PROGRA~2");
  // Removing Program Data frees ~2: A takes it as the lowest free number and B gets ~3.
  fs::remove(c_ / "Program Data");
  fs::create_directories(c_ / "Program A");
  fs::create_directories(c_ / "Program B");
  EXPECT_EQ(mapper.CanonicalPath("C:\\PROGRA~2").value_or("<none>"), "C:\\Program A");
  EXPECT_EQ(shortPath("C:\\Program B"), "C:\\PROGRA~3");
  EXPECT_EQ(shortPath("C:\\Program Files\\Tessaly Software"), "C:\\PROGRA~1\\TESSAL~1");

  // A listing with the book gives the same names; the book read back from its text as well.
  std::string text = mapper.ShortNames().ToJson();
  // Handing out names marked the book dirty; its JSON carries every name given so far.
  EXPECT_TRUE(mapper.ShortNames().Dirty());
  PathMapper again = Mapper();
  std::string error;
  ASSERT_TRUE(again.ShortNames().Load(text, error)) << error;
  // Program 0 lists before every sibling but takes ~4, the next free number, while the others keep
  // the names read back from the text.
  fs::create_directories(c_ / "Program 0");
  FolderListing listing;
  ASSERT_TRUE(listing.Load(c_));
  listing.UseBook(&again.ShortNames(), "C:\\");
  const std::pair<const char*, const char*> expected[] = {{"Program 0", "PROGRA~4"},
                                                          {"Program A", "PROGRA~2"},
                                                          {"Program B", "PROGRA~3"},
                                                          {"Program Files", "PROGRA~1"}};
  for (const auto& [name, shortName] : expected) {
    std::size_t i = listing.IndexOf(name);
    ASSERT_NE(i, FolderListing::kNone) << name;
    EXPECT_EQ(listing.ShortName(i), shortName) << name;
  }
  // Load refuses a remembered short name that is not a valid 8.3 name, and a top level that is not
  // an object.
  EXPECT_FALSE(again.ShortNames().Load("{\"C:\\\\\": {\"Long Name\": \"not short\"}}", error));
  EXPECT_FALSE(again.ShortNames().Load("[1]", error));
}

TEST_F(PathMapperTest, ShortPathsAndTheirWayBack) {
  PathMapper mapper = Mapper();
  std::string out;
  ASSERT_EQ(mapper.ShortPath("c:\\program files\\tessaly software\\app.exe", out),
            os::kErrorSuccess);
  // App.exe is already a valid 8.3 name, so it stays in its stored case while the two long folder
  // names become PROGRA~1 and TESSAL~1.
  EXPECT_EQ(out, "C:\\PROGRA~1\\TESSAL~1\\App.exe");
  EXPECT_EQ(mapper.CanonicalPath("C:\\progra~1\\TESSAL~1\\APP.EXE"),
            "C:\\Program Files\\Tessaly Software\\App.exe");
  // A missing last component gives kErrorFileNotFound, a missing folder before it
  // kErrorPathNotFound.
  EXPECT_EQ(mapper.ShortPath("C:\\Program Files\\missing", out), os::kErrorFileNotFound);
  EXPECT_EQ(mapper.ShortPath("C:\\Missing\\x", out), os::kErrorPathNotFound);
}

}  // namespace
}  // namespace vornex::emulated
