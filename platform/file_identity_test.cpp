/*
 * Checks the file-identity helpers against a simulated machine: MD5 digests of files,
 * version-resource strings, the display texts built from them, and how a process ID maps to its
 * image path. SetUp builds a baseline with plain files, a large blob, resource fixtures read from
 * the test-data folder and four processes, then installs it. Most tests only read that machine.
 * Digests also removes the platform at its end to reach the error path.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/machine_fixture.h"
#include "platform/md5.h"
#include "platform/process_files.h"
#include "platform/version_info.h"

namespace vornex {
namespace {

using testing::PlatformMachineTest;

// Reads a test-data file in binary mode, so the resource fixtures reach the simulated disk byte
// for byte.
std::string Fixture(const char* name) {
  std::ifstream in(std::string(VORNEX_PLATFORM_TESTDATA) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class FileIdentityTest : public PlatformMachineTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first so that Builder and Use act on a prepared fixture.
    PlatformMachineTest::SetUp();
    auto builder = Builder();
    builder.Baseline()
        .File("C:\\id\\abc.txt", "abc")
        .File("C:\\id\\empty.txt", "")
        .File("C:\\id\\big.bin", std::string(3 << 20, 'a'))
        .File("C:\\id\\bho.dll", Fixture("bho.dll"))
        .File("C:\\id\\two.exe", Fixture("two_languages.exe"))
        .File("C:\\id\\drv.sys", Fixture("german_only.sys"))
        .File("C:\\id\\plain.exe", Fixture("no_resources.exe"))
        .File("C:\\WINDOWS\\system32\\evil.exe", "MZ evil")
        .File("C:\\WINDOWS\\system32\\native.exe", "MZ native")
        .File("C:\\Program Files\\App\\app.exe", "MZ app")
        .Process({.pid = 1500,
                  .parentPid = 4,
                  .exe = "evil.exe",
                  .image = "C:\\WINDOWS\\system32\\evil.exe",
                  .isProtected = true})
        .Process({.pid = 1600,
                  .parentPid = 4,
                  .exe = "native.exe",
                  .image = "\\SystemRoot\\System32\\native.exe"})
        .Process({.pid = 1700,
                  .parentPid = 4,
                  .exe = "app.exe",
                  .image = "\\??\\C:\\Program Files\\App\\app.exe"})
        .Process({.pid = 1800,
                  .parentPid = 4,
                  .exe = "gone.exe",
                  .image = "C:\\WINDOWS\\system32\\gone.exe",
                  .isProtected = true});
    // The files and processes above become visible only once the built machine is installed here.
    Use(builder);
  }
};

TEST_F(FileIdentityTest, Digests) {
  using modMD5::MD5File;
  EXPECT_EQ(MD5File("C:\\id\\abc.txt"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(MD5File("C:\\id\\empty.txt"), "d41d8cd98f00b204e9800998ecf8427e");
  // The same file, named with a different case in its drive, folder and name, gives the same
  // digest, so the lookup ignores case.
  EXPECT_EQ(MD5File("c:\\ID\\ABC.TXT"), "900150983cd24fb0d6963f7d28e17f72");
  // 3 << 20 is 3,145,728 bytes of 'a'. Only the 32-character hex length of the digest is checked.
  EXPECT_EQ(MD5File("C:\\id\\big.bin").size(), 32u);
  EXPECT_EQ(MD5File("C:\\id\\missing.txt"), kMD5FileNotFound);
  // A folder path gives the not-found marker, the same as a missing file.
  EXPECT_EQ(MD5File("C:\\id"), kMD5FileNotFound);
  EXPECT_EQ(modMD5::ForceMD5File("C:\\id\\abc.txt"), Variant("900150983cd24fb0d6963f7d28e17f72"));

  // MDFile fills exactly 32 characters with no terminator, so the string is built with an explicit
  // length.
  char digest[32];
  md5::MDFile("C:\\id\\abc.txt", digest);
  EXPECT_EQ(std::string(digest, 32), "900150983cd24fb0d6963f7d28e17f72");

  // With no platform installed, MD5File returns empty text and records the failure in errors_,
  // tagged with its module and procedure.
  os::UsePlatform(nullptr);
  EXPECT_EQ(MD5File("C:\\id\\abc.txt"), "");
  ASSERT_FALSE(errors_.empty());
  EXPECT_EQ(errors_.back().module, "modMD5");
  EXPECT_EQ(errors_.back().procedure, "MD5File");
}

TEST_F(FileIdentityTest, VersionInformationStrings) {
  FileInfoStrings info;
  modFileInfoAPI::GetFileVersionInfoStrings("C:\\id\\bho.dll", info);
  EXPECT_EQ(info.Status, "Fixed version information exists in this file ");
  EXPECT_EQ(info.CompanyName, "Tessaly Test Corp");
  EXPECT_EQ(info.FileDescription, "Browser Object (Export Version)");
  EXPECT_EQ(info.LegalCopyright, "Copyright (C) 2024 Tessaly");
  EXPECT_EQ(info.FileVersion, "1.2.3.4");
  // The fixed-version fields are formatted differently from the string-table FileVersion, and the
  // expected text pins their exact spacing.
  EXPECT_EQ(info.FixedFileVersion, " 1.2. 3.4");
  EXPECT_EQ(info.FixedProductVersion, " 5.1");
  EXPECT_EQ(info.FileType, "Dynamic link library");

  modFileInfoAPI::GetFileVersionInfoStrings("C:\\id\\two.exe", info);
  EXPECT_EQ(info.CompanyName, "English Test Company");
  // A string that is absent from the file's table reads as "Unavailable" rather than empty.
  EXPECT_EQ(info.LegalCopyright, "Unavailable");
  EXPECT_EQ(info.FileType, "Application");

  modFileInfoAPI::GetFileVersionInfoStrings("C:\\id\\drv.sys", info);
  EXPECT_EQ(info.CompanyName, "Deutsche Testfirma");
  EXPECT_EQ(info.FileType, "Device driver \"");

  // info is reused from the drv.sys call, so these checks also show that each call clears the
  // fields it cannot fill. A file with no resources, a non-PE text file and a missing file all
  // read the same.
  for (const char* none : {"C:\\id\\plain.exe", "C:\\id\\abc.txt", "C:\\id\\missing.dll"}) {
    modFileInfoAPI::GetFileVersionInfoStrings(none, info);
    EXPECT_EQ(info.Status, "No version information available for this file") << none;
    EXPECT_EQ(info.CompanyName, "") << none;
    EXPECT_EQ(info.FileType, "") << none;
  }
}

TEST_F(FileIdentityTest, DisplayTexts) {
  using namespace modFiles;
  // With version info, the name pairs text from the description with the file name. Without
  // version info it is only the file name, and an empty path gives empty text.
  EXPECT_EQ(GetApplicationDisplayNameFromPath("c:\\id\\bho.dll"), "Browser Object (bho.dll)");
  EXPECT_EQ(GetApplicationDisplayNameFromPath("C:\\id\\two.exe"), "Tool (two.exe)");
  EXPECT_EQ(GetApplicationDisplayNameFromPath("C:\\id\\plain.exe"), "plain.exe");
  EXPECT_EQ(GetApplicationDisplayNameFromPath(""), "");
  EXPECT_EQ(GetApplicationPublisherFromPath("C:\\id\\bho.dll"), "Tessaly Test Corp");
  EXPECT_EQ(GetApplicationPublisherFromPath("C:\\id\\plain.exe"), "");
  EXPECT_EQ(GetApplicationPublisherFromPath(""), "");
  EXPECT_EQ(GetApplicationVersionFromPath("C:\\id\\bho.dll"), "1.2.3.4");
  EXPECT_EQ(GetApplicationVersionFromPath("C:\\id\\plain.exe"), "");
}

TEST_F(FileIdentityTest, ProcessPaths) {
  using namespace modFiles;
  // Opened: the first module, with the native prefixes turned into a path.
  EXPECT_EQ(GetProcessFilePath(1600), "C:\\WINDOWS\\System32\\native.exe");
  EXPECT_EQ(GetProcessFilePath(1700), "C:\\Program Files\\App\\app.exe");
  // Protected: the snapshot's name, found in the system folder.
  EXPECT_EQ(GetProcessFilePath(1500), "c:\\windows\\system32\\evil.exe");
  EXPECT_EQ(GetProcessFilePath(1800), "");  // its file is gone
  EXPECT_EQ(GetProcessFilePath(4242), "");  // not running
  // ExePathFromProcID gives only the snapshot's executable name, not a path, and empty text for an
  // unknown pid.
  EXPECT_EQ(ExePathFromProcID(1500), "evil.exe");
  EXPECT_EQ(ExePathFromProcID(4242), "");
}

}  // namespace
}  // namespace vornex
