/*
 * Tests modCommon against a simulated machine. SetUp builds a baseline with two DLL files, CLSID
 * server values under HKEY_LOCAL_MACHINE\SOFTWARE\Classes and an old file to download over. The
 * code reads these CLSID values back through HKEY_CLASSES_ROOT. Started commands are checked in
 * the machine's journal.log.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/common.h"
#include "platform/file_explorer.h"
#include "platform/machine_fixture.h"
#ifndef _WIN32
#include "tests/loopback_http_server.h"
#endif

namespace vornex {
namespace {

using testing::PlatformMachineTest;
using namespace modCommon;

constexpr const char* kClsidA = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* kClsidB = "{AAAAAAAA-2222-3333-4444-555555555555}";
constexpr const char* kClsidOther = "{BBBBBBBB-2222-3333-4444-555555555555}";
constexpr const char* kQuotedName = "C:\\Program Files\\Quote\"d.dll";

class CommonTest : public PlatformMachineTest {
 protected:
  void SetUp() override {
    PlatformMachineTest::SetUp();
    auto builder = Builder();
    // Builds a CLSID's InprocServer32 key; its default value names the server file.
    auto server = [](const char* clsid) {
      return std::string("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\") + clsid +
             "\\InprocServer32";
    };
    builder.Baseline()
        .File("C:\\WINDOWS\\system32\\evilbho.dll", "MZ")
        .File("C:\\WINDOWS\\system32\\good.dll", "MZ")
        .ExpandString(server(kClsidB), "", "%SystemRoot%\\System32\\EvilBHO.dll")
        .String(server(kClsidA), "", "C:\\WINDOWS\\system32\\evilbho.dll")
        .String(server(kClsidOther), "", "C:\\WINDOWS\\system32\\good.dll")
        .String("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{short}\\InprocServer32", "",
                "C:\\WINDOWS\\system32\\evilbho.dll")
        .File("C:\\dl\\old.txt", "old content");
#ifndef _WIN32
    // A Windows host, like Windows itself, has no file names with a quote.
    builder.File(kQuotedName, "MZ");
#endif
    Use(builder);
  }
  std::string Journal() {
    std::ifstream in(machine_->Root() / "journal.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(CommonTest, Registration) {
  EXPECT_FALSE(RegisterSvrEx("C:\\WINDOWS\\system32\\missing.dll"));
  EXPECT_EQ(Journal().find("regsvr32"), std::string::npos);  // nothing was started

  EXPECT_TRUE(RegisterSvrEx("C:\\WINDOWS\\system32\\good.dll"));
  EXPECT_TRUE(UnRegisterSvrEx("C:\\WINDOWS\\system32\\evilbho.dll"));
  std::string journal = Journal();
  // The search checks that the switches come before the quoted file path, right after the tool's
  // name.
  EXPECT_NE(journal.find("regsvr32.exe\" -s \"C:\\WINDOWS\\system32\\good.dll\""),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("regsvr32.exe\" -u -s \"C:\\WINDOWS\\system32\\evilbho.dll\""),
            std::string::npos)
      << journal;

  // A quote in the path would end the quoted argument early: refused.
#ifndef _WIN32
  ASSERT_TRUE(modKVFileExplorer::FileExists(kQuotedName));
#endif
  // On Windows the file cannot exist, so FileExists refuses it; elsewhere the file exists and the
  // quote check refuses it.
  EXPECT_FALSE(RegisterSvrEx(kQuotedName));
}

TEST_F(CommonTest, ClsidServers) {
  EXPECT_EQ(GetFilePathFromCLSID(kClsidB), "c:\\windows\\system32\\evilbho.dll");
  EXPECT_EQ(GetFilePathFromCLSID(kClsidA), "c:\\windows\\system32\\evilbho.dll");
  EXPECT_EQ(GetFilePathFromCLSID("{short}"), "");  // fewer than 10 characters
  EXPECT_EQ(GetFilePathFromCLSID("{99999999-0000-0000-0000-000000000000}"), "");

  auto clsids = GetDllCLSIDs("C:\\WINDOWS\\SYSTEM32\\EVILBHO.DLL");
  ASSERT_TRUE(clsids);
  std::vector<std::string> got(clsids->begin(), clsids->end());
  // kClsidA comes before kClsidB in listing order; kClsidOther names good.dll and is left out.
  EXPECT_EQ(got, (std::vector<std::string>{kClsidA, kClsidB}));  // registry order
  EXPECT_EQ(GetDllCLSIDs("C:\\WINDOWS\\system32\\missing.dll"), nullptr);
  // An existing file that no CLSID serves gives an empty collection, not nullptr.
  auto none = GetDllCLSIDs("C:\\WINDOWS\\notepad.exe");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Count(), 0);
}

TEST_F(CommonTest, DownloadReplacesTheFileOrLeavesNone) {
  // The address does not answer: the old file is gone and the result is false.
  EXPECT_FALSE(DownloadFile("C:\\dl\\old.txt", "http://127.0.0.1:9/none"));
  EXPECT_FALSE(modKVFileExplorer::FileExists("C:\\dl\\old.txt"));

  // A complete transfer replaces the file. The loopback server is POSIX sockets; the Win32
  // backend's own tests serve WinHTTP downloads on Windows.
#ifndef _WIN32
  testing::LoopbackHttpServer server("new content");
  // The file already holds "old", so a passing test proves DownloadFile replaced it.
  ASSERT_TRUE(modKVFileExplorer::TextFileWrite("old", "C:\\dl\\new.txt"));
  EXPECT_TRUE(DownloadFile("C:\\dl\\new.txt", server.Url()));
  std::string content;
  ASSERT_EQ(machine_->Files().ReadFile("C:\\dl\\new.txt", content), 0u);
  EXPECT_EQ(content, "new content");
#endif
}

TEST_F(CommonTest, BrowserPath) {
  EXPECT_EQ(GetBrowserPath(), "C:\\Program Files\\Internet Explorer\\iexplore.exe");
  // Without the Program Files copy, the first branch fails, and no App Paths entry names an
  // existing file yet, so the result is "".
  ASSERT_EQ(machine_->Files().DeleteFile("C:\\Program Files\\Internet Explorer\\iexplore.exe"), 0u);
  EXPECT_EQ(GetBrowserPath(), "");
  ASSERT_EQ(modKVFileExplorer::FolderCreatePath("C:\\IE"), kFolderCreateDone);
  ASSERT_TRUE(modKVFileExplorer::TextFileWrite("MZ", "C:\\IE\\iexplore.exe"));
  machine_->Reg().SetValue(os::kHkeyLocalMachine,
                           "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE",
                           "", os::kRegSz, std::string("C:\\IE\\iexplore.exe\0", 19));
  EXPECT_EQ(GetBrowserPath(), "C:\\IE\\iexplore.exe");
}

}  // namespace
}  // namespace vornex
