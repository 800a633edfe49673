// Process detection: programs of running processes, the processes never tested, the modules of
// each process on NT (kernel path forms, "PID " prefix) and on 95/98 (bare paths), and
// processes with more modules than one handle buffer holds.
#include "scan/scanner_processes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/emulated/machine_state.h"
#include "scan/scanner_test_fixture.h"

namespace vornex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ScannerTest;

emulated::ProcessRecord Program(uint32_t pid, std::string exe, std::string image,
                                std::vector<std::string> modules = {}) {
  emulated::ProcessRecord process;
  process.pid = pid;
  process.parentPid = 1400;
  process.exe = std::move(exe);
  process.image = std::move(image);
  process.modules = std::move(modules);
  return process;
}

class ProcessScanTest : public ScannerTest {
 protected:
  // An NT machine: evil.exe runs with three modules in kernel, NT object and bare form; the
  // engine's own process and a process named "SYSTEM" run listed programs too.
  void OpenNtMachine() {
    auto builder = BaselineBuilder();
    builder.File("C:\\WINDOWS\\system32\\evil.exe", "evil program")
        .File("C:\\WINDOWS\\system32\\evilmod.dll", "module one")
        .File("C:\\WINDOWS\\system32\\evil2.dll", "module two")
        .File("C:\\WINDOWS\\system32\\evil3.dll", "module three")
        .File("C:\\WINDOWS\\system32\\engine.exe", "listed engine")
        .File("C:\\WINDOWS\\system32\\sysevil.exe", "listed system")
        .Process(Program(1500, "evil.exe", "C:\\WINDOWS\\system32\\evil.exe",
                         {"\\SystemRoot\\System32\\evilmod.dll",
                          "\\??\\C:\\WINDOWS\\system32\\evil2.dll", "evil3.dll"}))
        .Process(Program(2000, "engine.exe", "C:\\WINDOWS\\system32\\engine.exe"))
        .Process(Program(3000, "SYSTEM", "C:\\WINDOWS\\system32\\sysevil.exe"));
    Open(builder);
    Listed(kFilesMD5Key, Digest("C:\\WINDOWS\\system32\\evil.exe"), 10);
    Listed(kFilesNameKey, "evil.exe", 10);
    Listed(kFilesPathKey, "%windows%\\system32\\evilmod.dll", 20);
    Listed(kFilesPathKey, "%windows%\\system32\\evil2.dll", 30);
    Listed(kFilesPathKey, "%windows%\\system32\\evil3.dll", 40);
    Listed(kFilesPathKey, "%windows%\\system32\\engine.exe", 50);
    Listed(kFilesPathKey, "%windows%\\system32\\sysevil.exe", 60);
  }
};

TEST_F(ProcessScanTest, ProgramsOfRunningProcessesAreTested) {
  OpenNtMachine();
  Start();
  scanner_->ScanProcesses(false);
  EXPECT_THAT(Files(10), ElementsAre("C:\\WINDOWS\\system32\\evil.exe"));
  EXPECT_EQ(Detection(10)->ScanType(), ScanTypeProcesses);
  EXPECT_EQ(CurrentScan()->DetectedProcessCount(), 1);
  // Without the module scan no module is tested; the engine's own process and the system
  // processes are never tested at all.
  for (int32_t threatID : {20, 30, 40, 50, 60}) EXPECT_FALSE(Detection(threatID)) << threatID;
  EXPECT_FALSE(sink_->Saw("start:C:\\WINDOWS\\system32\\engine.exe"));
  EXPECT_FALSE(sink_->Saw("start:C:\\WINDOWS\\system32\\sysevil.exe"));
  // A process that cannot be opened is still tested through its snapshot name.
  EXPECT_TRUE(sink_->Saw("start:c:\\windows\\system32\\csrss.exe:1"));
  EXPECT_EQ(scanner_->ScannerState(), ScannerStateReady);
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

TEST_F(ProcessScanTest, ModulesOnNtAreReportedWithTheProcessId) {
  OpenNtMachine();
  Start();
  scanner_->ScanProcesses(true);
  EXPECT_THAT(Files(20), ElementsAre("c:\\windows\\system32\\evilmod.dll"));
  EXPECT_THAT(Files(30), ElementsAre("c:\\windows\\system32\\evil2.dll"));
  EXPECT_THAT(Files(40), ElementsAre("c:\\windows\\system32\\evil3.dll"));
  EXPECT_EQ(Detection(20)->ScanType(), ScanTypeProcesses);
  EXPECT_TRUE(sink_->Saw("start:PID 1500: c:\\windows\\system32\\evilmod.dll:1"));
  EXPECT_TRUE(sink_->Saw("start:PID 1500: c:\\windows\\system32\\evil3.dll:1"));
  // The program is also the first module of its process: one location all the same.
  EXPECT_THAT(Files(10), ElementsAre("C:\\WINDOWS\\system32\\evil.exe"));
  EXPECT_FALSE(Detection(50));
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

TEST_F(ProcessScanTest, ModulesOn98AreReportedByBarePath) {
  auto builder = BaselineBuilder();
  builder.Os({4, 10, 2222, 1, " A "})
      .File("C:\\WINDOWS\\SYSTEM\\EVIL.EXE", "evil program")
      .File("C:\\WINDOWS\\SYSTEM\\evil.dll", "evil module")
      .Process(Program(1500, "C:\\WINDOWS\\SYSTEM\\EVIL.EXE", "C:\\WINDOWS\\SYSTEM\\EVIL.EXE",
                       {"C:\\WINDOWS\\SYSTEM\\evil.dll", "C:\\WINDOWS\\SYSTEM\\gone.dll"}));
  Open(builder);
  Listed(kFilesPathKey, "%windows%\\system\\evil.exe", 10);
  Listed(kFilesPathKey, "%windows%\\system\\evil.dll", 20);
  Start();
  scanner_->ScanProcesses(true);
  // A snapshot that lists full paths names the program itself.
  EXPECT_THAT(Files(10), ElementsAre("c:\\windows\\system\\evil.exe"));
  EXPECT_THAT(Files(20), ElementsAre("C:\\WINDOWS\\SYSTEM\\evil.dll"));
  EXPECT_TRUE(sink_->Saw("start:C:\\WINDOWS\\SYSTEM\\evil.dll:1"));
  // Every module is announced, present or not.
  EXPECT_TRUE(sink_->Saw("start:C:\\WINDOWS\\SYSTEM\\gone.dll:1"));
  EXPECT_FALSE(sink_->Saw("start:PID "));
}

TEST_F(ProcessScanTest, EveryModuleIsTestedHoweverManyAProcessHasLoaded) {
  constexpr int kModules = 600;
  std::vector<std::string> modules;
  auto builder = BaselineBuilder();
  for (int i = 0; i < kModules; ++i) {
    modules.push_back("C:\\mods\\m" + std::to_string(i) + ".dll");
    builder.File(modules.back(), "module " + std::to_string(i));
  }
  builder.File("C:\\mods\\host.exe", "host")
      .Process(Program(1500, "host.exe", "C:\\mods\\host.exe", modules));
  Open(builder);
  Listed(kFilesPathKey, "c:\\mods\\m599.dll", 10);
  Start();
  modScannerProcesses::ScanProcessModules(1500);
  EXPECT_THAT(Files(10), ElementsAre("c:\\mods\\m599.dll"));
  EXPECT_EQ(CurrentScan()->ScannedProcessCount(), kModules + 1);
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

TEST_F(ProcessScanTest, AbortEndsTheWholeProcessScan) {
  OpenNtMachine();
  Start();
  sink_->abortAfterStarts = 1;
  scanner_->ScanProcesses(true);
  // The second announcement turns into the abort; nothing after it is announced.
  EXPECT_EQ(sink_->abortRequests, 2);
  EXPECT_EQ(CurrentScan()->ScannedProcessCount(), 1);
  EXPECT_TRUE(CurrentEngineState().abortScan);
}

}  // namespace
}  // namespace vornex
