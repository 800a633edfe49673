// Crash safety of the files the engine writes: a child process saves a data file, the registry or
// machine.json over and over and is killed at a random moment; whatever it left behind must load
// as either the old or the new content.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "base/error.h"
#include "platform/emulated/machine.h"
#include "platform/emulated/machine_json.h"
#include "platform/emulated/registry.h"
#include "platform/os/host_io.h"
#include "store/kv_array.h"
#include "store/kv_collection.h"
#include "tests/machine_builder.h"
#include "tests/temp_dir.h"

namespace vornex {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using emulated::Machine;
using testing::MachineBuilder;
using testing::TempDir;

// Three kinds of file, at least 200 kills in all.
constexpr int kKillsPerFile = 70;
// Kills land anywhere within this many saves of the child's start: in the first, the second or
// the third save, while it builds the text or while it writes it.
constexpr double kSavesPerKillWindow = 2.5;

constexpr std::string_view kDataPath =
    "C:\\Program Files\\Tessaly Software\\Vornex\\kvThreatAuditScanHistoryData.kvd";

std::string ReadHost(const fs::path& path) {
  std::string bytes;
  std::error_code ec;
  os::ReadHostFile(path, bytes, ec);
  return bytes;
}

// Removes the temporary files that a killed writer leaves beside target (name.tmpPID.N) and
// counts them.
int SweepTemporaries(const fs::path& target) {
  int swept = 0;
  std::string prefix = target.filename().string() + ".tmp";
  for (const auto& entry : fs::directory_iterator(target.parent_path())) {
    if (entry.path().filename().string().starts_with(prefix)) {
      fs::remove(entry.path());
      ++swept;
    }
  }
  return swept;
}

// One kind of file under test. save(false) writes the first content and save(true) the second,
// each exactly as the file's bytes `contents[i]`; load() reads the file back through its loader
// and writes what it loaded in the same form.
struct SavedFile {
  std::function<void(bool second)> save;
  std::function<std::string()> load;
  fs::path target;
  std::string contents[2];
};

// What the kills of one file gave.
struct Tally {
  int found[2] = {0, 0};
  int midWrite = 0;  // kills that left a half-written temporary file beside the target
};

// Shows first that each content saves and loads as itself; then forks, kKillsPerFile times, a
// child that saves the two contents in turn until it is killed with SIGKILL after a random delay,
// and checks that the file holds exactly one of them. The delays scale with a save's duration
// as timed here. At the end what is left loads once more.
void KillWhileSaving(const SavedFile& file, Tally& tally) {
  Clock::duration saving{};
  for (int i = 0; i < 2; ++i) {
    auto start = Clock::now();
    file.save(i == 1);
    saving += Clock::now() - start;
    ASSERT_EQ(file.load(), file.contents[i]) << "content " << i << " does not load as itself";
  }
  auto perSave = std::chrono::duration_cast<std::chrono::microseconds>(saving) / 2;

  std::random_device seedSource;
  unsigned seed = seedSource();
  SCOPED_TRACE("delay seed " + std::to_string(seed) + ", one save " +
               std::to_string(perSave.count()) + " us");
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> delay(
      0, static_cast<long long>(static_cast<double>(perSave.count()) * kSavesPerKillWindow));

  for (int kill = 0; kill < kKillsPerFile; ++kill) {
    // The delay runs from the child's start, not from the fork, which takes a while itself.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
      // The child must never return into the test runner.
      ::close(ready[0]);
      if (::write(ready[1], "r", 1) == 1) {
        try {
          for (bool second = false;; second = !second) file.save(second);
        } catch (...) {
        }
      }
      ::_exit(3);
    }
    ::close(ready[1]);
    char started = 0;
    bool childStarted = ::read(ready[0], &started, 1) == 1;
    ::close(ready[0]);
    ASSERT_GT(child, 0) << "fork failed";
    EXPECT_TRUE(childStarted);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that died of anything but the kill failed on its own.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    tally.midWrite += SweepTemporaries(file.target) > 0;
    // Each content is known to load as itself, so the bytes tell what a load would give.
    std::string bytes = ReadHost(file.target);
    if (bytes == file.contents[0]) {
      ++tally.found[0];
    } else if (bytes == file.contents[1]) {
      ++tally.found[1];
    } else {
      FAIL() << "kill " << kill << " left a file of " << bytes.size()
             << " bytes that is neither the old nor the new one";
    }
  }
  std::string last = file.load();
  EXPECT_TRUE(last == file.contents[0] || last == file.contents[1]);
  // The delays must reach into the writes themselves, or the test proves nothing.
  EXPECT_GT(tally.midWrite, 0) << "no kill landed while the file was being written";
  ::testing::Test::RecordProperty("firstContent", tally.found[0]);
  ::testing::Test::RecordProperty("secondContent", tally.found[1]);
  ::testing::Test::RecordProperty("midWrite", tally.midWrite);
}

class CrashSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override { machine_ = MachineBuilder(Image()).Baseline().Open(); }

  fs::path Image() const { return dir_.Path() / "m"; }

  TempDir dir_;
  std::shared_ptr<Machine> machine_;
};

// A scan history of some size: scans with their dates, counts and detected locations.
std::shared_ptr<KVCollection> History(int scans) {
  auto root = std::make_shared<KVCollection>();
  root->Add("1.0", "Version");
  auto list = std::make_shared<KVCollection>();
  for (int s = 0; s < scans; ++s) {
    auto scan = std::make_shared<KVCollection>();
    scan->Add(Date::FromParts(2026, 1 + s % 12, 1 + s % 28, s % 24, s % 60, 0), "SD");
    scan->Add(int32_t{s}, "TC");
    scan->Add(s % 2 == 0, "SC");
    auto threats = std::make_shared<KVArray>();
    for (int t = 0; t < 10; ++t) {
      threats->Add("C:\\WINDOWS\\system32\\threat" + std::to_string(s * 10 + t) + ".dll");
    }
    scan->Add(threats, "Locations");
    list->Add(scan, "{SCAN-" + std::to_string(s) + "}");
  }
  root->Add(list, "Scans");
  return root;
}

TEST_F(CrashSafetyTest, ADataFileSavedThroughTheMachineIsAlwaysTheOldOrTheNewTree) {
  std::shared_ptr<KVCollection> trees[2] = {History(60), History(66)};
  os::FileSystem& files = machine_->Files();
  SavedFile file{
      .save = [&](bool second) { trees[second]->Save(files, kDataPath); },
      .load =
          [&] {
            KVCollection loaded;
            loaded.Load(files, kDataPath);
            return loaded.ToBytes();
          },
      .target = Image() / "drives" / "C" / "Program Files" / "Tessaly Software" / "Vornex" /
                "kvThreatAuditScanHistoryData.kvd",
      .contents = {trees[0]->ToBytes(), trees[1]->ToBytes()},
  };
  Tally tally;
  KillWhileSaving(file, tally);
}

TEST_F(CrashSafetyTest, TheRegistryFlushedByTheMachineIsAlwaysTheOldOrTheNewRegistry) {
  emulated::EmulatedRegistry& registry = machine_->Registry();
  // Some hundred keys more than the baseline: every flush writes the whole registry.
  for (int i = 0; i < 300; ++i) {
    std::string key = "SOFTWARE\\Crash\\Key" + std::to_string(i);
    registry.CreateKey(os::kHkeyLocalMachine, key);
    registry.SetValue(os::kHkeyLocalMachine, key, "Path", os::kRegSz,
                      "C:\\Program Files\\Product " + std::to_string(i) + '\0');
    registry.SetValue(os::kHkeyLocalMachine, key, "Blob", os::kRegBinary,
                      std::string(64, static_cast<char>(i)));
  }
  auto setGeneration = [&](bool second) {
    // The two contents differ in size, so that a mix of them cannot pass for either.
    registry.SetValue(os::kHkeyLocalMachine, "SOFTWARE\\Crash", "Generation", os::kRegSz,
                      second ? std::string(4000, 'B') + '\0' : std::string("A\0", 2));
  };
  SavedFile file{
      .save =
          [&](bool second) {
            setGeneration(second);
            machine_->Flush();
          },
      .load = [&] { return Machine::Open(Image())->Registry().ExportAll(); },
      .target = Image() / "registry.reg",
  };
  for (bool second : {false, true}) {
    setGeneration(second);
    file.contents[second] = registry.ExportAll();
  }
  Tally tally;
  KillWhileSaving(file, tally);
}

TEST_F(CrashSafetyTest, MachineJsonFlushedByTheMachineIsAlwaysTheOldOrTheNewState) {
  emulated::MachineState& state = machine_->State();
  std::vector<emulated::ProcessRecord> processes[2] = {state.processes, state.processes};
  for (uint32_t pid = 5000; pid < 5400; pid += 4) {
    std::string exe = "worker" + std::to_string(pid) + ".exe";
    processes[1].push_back({.pid = pid,
                            .parentPid = 4,
                            .exe = exe,
                            .image = "C:\\Program Files\\Workers\\" + exe,
                            .modules = {"C:\\WINDOWS\\system32\\kernel32.dll",
                                        "C:\\Program Files\\Workers\\worker.dll"}});
  }
  auto setProcesses = [&](bool second) {
    state.processes = processes[second];
    machine_->MarkStateChanged();
  };
  SavedFile file{
      .save =
          [&](bool second) {
            setProcesses(second);
            machine_->Flush();
          },
      .load = [&] { return emulated::MachineStateToJson(Machine::Open(Image())->State()); },
      .target = Image() / "machine.json",
  };
  for (bool second : {false, true}) {
    setProcesses(second);
    file.contents[second] = emulated::MachineStateToJson(state);
  }
  Tally tally;
  KillWhileSaving(file, tally);
}

}  // namespace
}  // namespace vornex
