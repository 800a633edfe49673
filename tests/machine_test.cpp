// The machine image as a whole: opening and writing back, the process table, services, the
// shell's answers, downloads, and the baseline.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "base/error.h"
#include "platform/emulated/baseline.h"
#include "platform/emulated/machine.h"
#include "platform/emulated/registry.h"
#include "platform/os/host_io.h"
#include "platform/os/host_posix.h"
#include "tests/machine_builder.h"
#include "tests/temp_dir.h"

namespace vornex {
namespace {

using emulated::Machine;
using testing::MachineBuilder;
using testing::TempDir;

// The file:// address of a host file.
std::string FileUrl(const std::filesystem::path& p) {
#ifdef _WIN32
  std::string url = "file:///" + os::HostPathToUtf8(p);
  std::replace(url.begin(), url.end(), '\\', '/');
  return url;
#else
  return "file://" + p.string();
#endif
}

// lstat looks at the link itself, not at what it points to.
bool IsLink(const std::filesystem::path& p) {
  os::HostStat st{};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The read error is dropped, so callers compare only the text.
std::string ReadHost(const std::filesystem::path& p) {
  std::string text;
  std::error_code ec;
  os::ReadHostFile(p, text, ec);
  return text;
}

// Gives each test a fresh baseline image in its own temporary folder. Process 1500 has an image
// and a module on C: and two threads, and it runs service EvilSvc, whose key exists. Process 1600
// is protected.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ =
        MachineBuilder(dir_.Path() / "m")
            .Baseline()
            .File("C:\\evil\\evil.exe", "MZ evil")
            .File("C:\\evil\\evil.dll", "MZ dll")
            .Process({.pid = 1500,
                      .parentPid = 1400,
                      .exe = "evil.exe",
                      .image = "C:\\evil\\evil.exe",
                      .modules = {"C:\\evil\\evil.dll"},
                      .threads = 2})
            .Process(
                {.pid = 1600, .exe = "guard.exe", .image = "C:\\guard.exe", .isProtected = true})
            .Service({"EvilSvc", 1500, "running"})
            .Key("HKLM\\SYSTEM\\CurrentControlSet\\Services\\EvilSvc")
            .Open();
  }

  TempDir dir_;
  std::shared_ptr<Machine> machine_;
};

// Paths match without regard to case, and both delete and move are refused while 1500 runs.
// Terminating it frees the file, stops its service and writes "1500 evil.exe" to the journal.
TEST_F(MachineTest, RunningProcessLocksItsFilesUntilTerminated) {
  auto& fs = machine_->Files();
  EXPECT_EQ(fs.DeleteFile("C:\\EVIL\\evil.exe"), os::kErrorSharingViolation);
  EXPECT_EQ(fs.MoveFile("c:\\evil\\evil.dll", "c:\\evil\\x.dll"), os::kErrorSharingViolation);
  EXPECT_EQ(machine_->Procs().Terminate(1500, 0), os::kErrorSuccess);
  EXPECT_EQ(fs.DeleteFile("C:\\evil\\evil.exe"), os::kErrorSuccess);
  EXPECT_EQ(machine_->Svc().ServiceState("evilsvc"), "stopped");
  EXPECT_NE(ReadHost(machine_->Root() / "journal.log").find("1500 evil.exe"), std::string::npos);
}

// Every operation on a protected process is denied, while an unknown process ID gives invalid
// parameter instead.
TEST_F(MachineTest, ProtectedProcessRefusesEveryAccess) {
  auto& procs = machine_->Procs();
  EXPECT_EQ(procs.OpenProcess(1600, os::kProcessQueryInformation), os::kErrorAccessDenied);
  EXPECT_EQ(procs.Terminate(1600, 0), os::kErrorAccessDenied);
  std::vector<std::string> modules;
  EXPECT_EQ(procs.GetModules(1600, modules), os::kErrorAccessDenied);
  EXPECT_EQ(procs.OpenProcess(999999, os::kProcessQueryInformation), os::kErrorInvalidParameter);
}

// The fixture gave 1500 two threads. Ending the first leaves the process alive, so GetExitCode
// still succeeds, and ending the last ends the process. After Flush, a machine reopened from disk
// has no 1500 and its service is stopped.
TEST_F(MachineTest, ProcessEndsWithItsLastThreadAndTheChangeIsWrittenBack) {
  auto& procs = machine_->Procs();
  std::vector<os::ThreadEntry> threads;
  procs.ThreadSnapshot(threads);
  std::vector<uint32_t> own;
  for (auto& t : threads) {
    if (t.ownerPid == 1500) own.push_back(t.tid);
  }
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(procs.SuspendThread(own[0]), os::kErrorSuccess);
  EXPECT_EQ(procs.TerminateThread(own[0], 0), os::kErrorSuccess);
  uint32_t code = 0;
  EXPECT_EQ(procs.GetExitCode(1500, code), os::kErrorSuccess);
  EXPECT_EQ(procs.TerminateThread(own[1], 0), os::kErrorSuccess);
  EXPECT_EQ(procs.OpenProcess(1500, os::kProcessQueryInformation), os::kErrorInvalidParameter);
  machine_->Flush();
  auto reopened = Machine::Open(machine_->Root());
  std::vector<os::ProcessEntry> list;
  reopened->Procs().Snapshot(list);
  for (auto& p : list) EXPECT_NE(p.pid, 1500u);
  EXPECT_EQ(reopened->Svc().ServiceState("EvilSvc"), "stopped");
}

TEST_F(MachineTest, StoppingAServiceEndsItsProcess) {
  auto& svc = machine_->Svc();
  // Service names match without regard to case. A second stop reports not active, and an unknown
  // name reports not existing.
  EXPECT_EQ(svc.StopService("EVILSVC"), os::kErrorSuccess);
  EXPECT_EQ(svc.StopService("EvilSvc"), os::kErrorServiceNotActive);
  EXPECT_EQ(svc.StopService("NoSuchService"), os::kErrorServiceDoesNotExist);
  EXPECT_EQ(machine_->Procs().OpenProcess(1500, os::kProcessQueryInformation),
            os::kErrorInvalidParameter);
}

TEST_F(MachineTest, ShellAnswersFromTheImage) {
  auto& sh = machine_->Sh();
  // Answers come from the baseline: folder 0x25, user "user", drive C only, and the Administrators
  // SID. ShellExecute returns above 32 on success and at most 32 on failure, as the Windows call
  // does.
  EXPECT_EQ(sh.GetFolderPath(0x25), "C:\\WINDOWS\\system32");
  EXPECT_EQ(sh.GetFolderPath(0x1234), "");
  EXPECT_EQ(sh.GetEnvironment("username").value_or(""), "user");
  EXPECT_FALSE(sh.GetEnvironment("NO_SUCH_VARIABLE"));
  EXPECT_EQ(sh.LogicalDrives(), std::vector<std::string>{"C:\\"});
  EXPECT_EQ(sh.DriveType("c:\\"), os::kDriveFixed);
  EXPECT_EQ(sh.DriveType("Q:\\"), os::kDriveNoRootDir);
  std::vector<std::string> sids;
  sh.TokenGroups(sids);
  EXPECT_NE(std::find(sids.begin(), sids.end(), "S-1-5-32-544"), sids.end());
  EXPECT_GT(sh.ShellExecute("open", "regsvr32.exe", "-s \"x.dll\"", "", 0), 32u);
  EXPECT_LE(sh.ShellExecute("open", "nothere.exe", "", "", 0), 32u);
  EXPECT_EQ(sh.CreateObject("No.Such.Class"), nullptr);
}

TEST_F(MachineTest, ShellFolderThatDoesNotExistIsNoShellFolder) {
  // The shell answers a folder only while that folder exists, so removing it empties the answer
  // for 0x06.
  ASSERT_EQ(machine_->Files().RemoveDirectory("C:\\Documents and Settings\\user\\Favorites"),
            os::kErrorSuccess);
  EXPECT_EQ(machine_->Sh().GetFolderPath(0x06), "");
}

TEST_F(MachineTest, BaselineHasTheShellFolderValues) {
  os::RegValue v;
  ASSERT_EQ(machine_->Reg().QueryValue(os::kHkeyCurrentUser,
                                       "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                                       "Shell Folders",
                                       "Cookies", v),
            os::kErrorSuccess);
  // Baseline string values carry their NUL terminator, as String stores them.
  EXPECT_EQ(v.data, std::string("C:\\Documents and Settings\\user\\Cookies") + '\0');
  EXPECT_TRUE(machine_->Reg().KeyExists(
      os::kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon"));
}

// The operator's definitions source may be a host file; an address that outside data chose is
// fetched from the web only, so no host file is ever read for it.
TEST_F(MachineTest, DownloadWritesTheWholeFileOrFailsAndReadsHostFilesOnlyForTheOperator) {
  std::error_code ec;
  ASSERT_TRUE(os::AtomicWriteHostFile(dir_.Path() / "script.txt", "payload", ec));
  std::string url = FileUrl(dir_.Path() / "script.txt");
  EXPECT_EQ(machine_->Net().DownloadFromOperatorSource(url, "C:\\WINDOWS\\Temp\\s.txt"),
            os::kErrorSuccess);
  std::string content;
  EXPECT_EQ(machine_->Files().ReadFile("C:\\WINDOWS\\Temp\\s.txt", content), os::kErrorSuccess);
  EXPECT_EQ(content, "payload");
  EXPECT_NE(machine_->Net().DownloadFromOperatorSource(FileUrl(dir_.Path() / "missing"),
                                                       "C:\\WINDOWS\\Temp\\t.txt"),
            os::kErrorSuccess);
  for (const std::string& refused :
       {url, std::string("FILE") + url.substr(4), std::string("ftp://example.invalid/x")}) {
    EXPECT_NE(machine_->Net().Download(refused, "C:\\WINDOWS\\Temp\\u.txt"), os::kErrorSuccess)
        << refused;
    EXPECT_NE(machine_->Files().ReadFile("C:\\WINDOWS\\Temp\\u.txt", content), os::kErrorSuccess);
  }
  EXPECT_NE(machine_->Net().DownloadFromOperatorSource("ftp://example.invalid/x",
                                                       "C:\\WINDOWS\\Temp\\u.txt"),
            os::kErrorSuccess);
}

TEST(MachineImageTest, BadImagesAreRefusedWithAReason) {
  TempDir dir;
  // Each case has a drive C folder, so only the JSON is at fault; the last case declares drive D
  // without its folder. The check asserts only that the error names the part, not the exact text.
  EXPECT_THROW(Machine::Open(dir.Path()), EngineError);  // no machine.json
  struct Case {
    const char* json;
    const char* mentions;
  } cases[] = {
      {"{not json", "not valid JSON"},
      {"{\"drives\": {\"CD\": \"fixed\"}}", "drives.CD"},
      {"{\"drives\": {\"D\": \"floppy\"}}", "drives.D"},
      {"{\"processes\": [{\"pid\": 0}]}", "processes[].pid"},
      {"{\"os\": {\"major\": \"five\"}}", "os.major"},
      {"{\"drives\": {\"D\": \"fixed\"}}", "drive D has no folder"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    std::filesystem::create_directories(dir.Path() / "drives" / "C");
    os::AtomicWriteHostFile(dir.Path() / "machine.json", c.json, ec);
    try {
      Machine::Open(dir.Path());
      ADD_FAILURE() << c.json;
    } catch (const EngineError& e) {
      EXPECT_NE(e.Description().find(c.mentions), std::string::npos) << e.Description();
    }
  }
}

TEST(MachineImageTest, CreateNeverReplacesAnImageUnlessAsked) {
  TempDir dir;
  emulated::MachineState state = emulated::BaselineState();
  // Without overwrite, creating over an image throws and keeps its files; with overwrite, the
  // drive content is wiped.
  Machine::Create(dir.Path(), state, false)->Files().WriteFile("C:\\keep.txt", "x", false);
  EXPECT_THROW(Machine::Create(dir.Path(), state, false), EngineError);
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "drives" / "C" / "keep.txt"));
  Machine::Create(dir.Path(), state, true);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "drives" / "C" / "keep.txt"));
}

// The image remembers the short names it handed out: they stay across a restart of the engine
// while siblings with the same prefix come and go.
TEST(MachineImageTest, ShortNamesStayAcrossOpens) {
  // "Evil Thing" appears on the host only after the first open and lists before "Evil Things".
  // Even so, "Evil Things" keeps EVILTH~1 from shortnames.json, and the newcomer gets ~2. Find
  // reports the same remembered short names.
  TempDir dir;
  auto root = MachineBuilder(dir.Path() / "m").Folder("C:\\Evil Things\\x").Build();
  std::string shortPath;
  {
    auto machine = Machine::Open(root);
    ASSERT_EQ(machine->Files().GetShortPathName("C:\\Evil Things\\x", shortPath), 0u);
    EXPECT_EQ(shortPath, "C:\\EVILTH~1\\x");
  }
  EXPECT_NE(ReadHost(root / "shortnames.json").find("\"Evil Things\": \"EVILTH~1\""),
            std::string::npos)
      << ReadHost(root / "shortnames.json");
  std::filesystem::create_directories(root / "drives" / "C" / "Evil Thing");  // lists first
  auto machine = Machine::Open(root);
  ASSERT_EQ(machine->Files().GetShortPathName("C:\\Evil Things", shortPath), 0u);
  EXPECT_EQ(shortPath, "C:\\EVILTH~1");
  ASSERT_EQ(machine->Files().GetShortPathName("C:\\Evil Thing", shortPath), 0u);
  EXPECT_EQ(shortPath, "C:\\EVILTH~2");
  std::string found;
  machine->Files().Find("C:\\Evil*", [&](const os::FindData& e) {
    found += e.name + "=" + e.shortName + "|";
    return true;
  });
  EXPECT_EQ(found, "Evil Thing=EVILTH~2|Evil Things=EVILTH~1|");
}

// Links planted in an image never carry a write out of it: the host file they point to stays
// as it was, and the write fails with a reason.
class ImageLinkTest : public ::testing::Test {
 protected:
  // Places a host file outside the image, probes whether links can be made at all, and builds an
  // image whose process name holds a newline and a tab for the journal test.
  void SetUp() override {
    std::filesystem::create_directories(dir_.Path() / "host");
    std::error_code ec;
    os::AtomicWriteHostFile(host_, "host data", ec);
    linksWork_ = testing::CreateHostLink(host_, dir_.Path() / "probe", ec);
    root_ = MachineBuilder(dir_.Path() / "m")
                .Baseline()
                .File("C:\\evil.exe", "MZ")
                .Process({.pid = 1500, .exe = "evil.exe\n1/1/2000 0:00:00\tforged", .threads = 1})
                .Build();
  }
  void Plant(const std::string& name) {
    std::error_code ec;
    // Every planted link points at the same host file, so HostUnchanged detects a write through
    // any of them.
    EXPECT_TRUE(testing::CreateHostLink(host_, root_ / name, ec)) << ec.message();
  }
  bool HostUnchanged() { return ReadHost(host_) == "host data"; }

  TempDir dir_;
  std::filesystem::path host_ = dir_.Path() / "host" / "secret.txt";
  std::filesystem::path root_;
  bool linksWork_ = false;  // Windows makes links only with the privilege to
};

TEST_F(ImageLinkTest, AtomicSaveNeverWritesThroughALinkUnderItsTemporaryName) {
  if (!linksWork_) GTEST_SKIP() << "no symbolic links here (Wine: CreateSymbolicLinkW makes none)";
  auto machine = Machine::Open(root_);
  // The temporary name is the file's name, ".tmp", the process ID and a counter.
  for (int i = 0; i < 4096; ++i) {
    Plant("registry.reg.tmp" + std::to_string(::getpid()) + "." + std::to_string(i));
  }
  machine->Reg().CreateKey(os::kHkeyLocalMachine, "SOFTWARE\\New");
  EXPECT_THROW(machine->Flush(), EngineError);
  EXPECT_TRUE(HostUnchanged());
  EXPECT_FALSE(IsLink(root_ / "registry.reg"));
}

TEST_F(ImageLinkTest, ImageFilesThatAreLinksAreNeitherReadNorWritten) {
  if (!linksWork_) GTEST_SKIP() << "no symbolic links here (Wine: CreateSymbolicLinkW makes none)";
  // Each name gets a fresh image so a failure on one does not affect the next. The journal is
  // written on Terminate, while the registry and machine.json are written on Flush and read again
  // on Open, which must name the link.
  for (std::string name : {"registry.reg", "machine.json", "journal.log"}) {
    SCOPED_TRACE(name);
    root_ = MachineBuilder(dir_.Path() / ("m-" + name))
                .Baseline()
                .Process({.pid = 1500, .exe = "evil.exe", .threads = 1})
                .Build();
    auto machine = Machine::Open(root_);
    std::filesystem::remove(root_ / name);
    Plant(name);
    if (name == "journal.log") {
      EXPECT_THROW(machine->Procs().Terminate(1500, 0), EngineError);
    } else {
      machine->Reg().CreateKey(os::kHkeyLocalMachine, "SOFTWARE\\New");
      machine->MarkStateChanged();
      EXPECT_THROW(machine->Flush(), EngineError);
      try {
        Machine::Open(root_);
        ADD_FAILURE() << "opened through a link";
      } catch (const EngineError& e) {
        EXPECT_NE(e.Description().find("link"), std::string::npos) << e.Description();
      }
    }
    EXPECT_TRUE(HostUnchanged());
    EXPECT_TRUE(IsLink(root_ / name));
    std::filesystem::remove(root_ / name);  // the machine's last flush has nothing to trip on
  }
}

TEST_F(ImageLinkTest, DriveFolderThatIsALinkIsRefused) {
  if (!linksWork_) GTEST_SKIP() << "no symbolic links here (Wine: CreateSymbolicLinkW makes none)";
  // The drive content moves out and a link takes its place, so Open would reach host files through
  // drives/C.
  std::filesystem::rename(root_ / "drives" / "C", dir_.Path() / "host" / "C");
  std::error_code ec;
  ASSERT_TRUE(testing::CreateHostLink(dir_.Path() / "host" / "C", root_ / "drives" / "C", ec))
      << ec.message();
  try {
    Machine::Open(root_);
    ADD_FAILURE() << "opened a drive folder that is a link";
  } catch (const EngineError& e) {
    EXPECT_NE(e.Description().find("drives/C) is a link"), std::string::npos) << e.Description();
  }
}

// No link is used here, so this test needs no skip. Control characters in names and in journal
// text become \xNN in upper-case hex. Only the termination event and the Journal call end lines,
// so the journal has exactly two newlines.
TEST_F(ImageLinkTest, JournalKeepsOneLinePerEventWhateverTheNames) {
  auto machine = Machine::Open(root_);
  ASSERT_EQ(machine->Procs().Terminate(1500, 0), os::kErrorSuccess);
  machine->Journal("carriage\rreturn\x7f and\ttab");
  std::string journal = ReadHost(root_ / "journal.log");
  EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 2) << journal;
  EXPECT_NE(journal.find("evil.exe\\x0A1/1/2000 0:00:00\\x09forged"), std::string::npos) << journal;
  EXPECT_NE(journal.find("carriage\\x0Dreturn\\x7F and\\x09tab\n"), std::string::npos) << journal;
}

}  // namespace
}  // namespace vornex
