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
// Kills land anywhere within this many saves of the child's start.
constexpr int kSavesPerKillWindow = 4;

constexpr std::string_view kDataPath =
    "C:\\Program Files\\Tessaly Software\\Vornex\\kvThreatAuditScanHistoryData.kvd";

enum class Found { kFirst, kSecond, kNeither };

// What the kills of one kind of file gave.
struct Tally {
  int first = 0;
  int second = 0;
  int midWrite = 0;  // kills that left a half-written temporary file beside the target
};

// Removes the temporary files that a killed writer leaves beside `target` (name.tmpPID.N) and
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

// Forks a child that calls save(false), save(true), save(false), ... until it is killed with
// SIGKILL after a random delay of up to kSavesPerKillWindow saves; then readBack says which of
// the two contents the file holds. The delay scale comes from timing the saves here first.
void KillWhileSaving(const std::function<void(bool second)>& save,
                     const std::function<Found()>& readBack, const fs::path& target, Tally& tally) {
  auto start = Clock::now();
  for (int i = 0; i < 4; ++i) save(i % 2 == 1);
  auto perSave = (Clock::now() - start) / 4;
  auto window =
      std::chrono::duration_cast<std::chrono::microseconds>(perSave) * kSavesPerKillWindow;

  std::random_device seedSource;
  unsigned seed = seedSource();
  SCOPED_TRACE("delay seed " + std::to_string(seed) + ", window " + std::to_string(window.count()) +
               " us");
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> delay(0, window.count());

  for (int kill = 0; kill < kKillsPerFile; ++kill) {
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
      // The child must never return into the test runner.
      try {
        for (bool second = false;; second = !second) save(second);
      } catch (...) {
      }
      ::_exit(3);
    }
    ASSERT_GT(child, 0) << "fork failed";
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that died of anything but the kill has failed on its own.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    tally.midWrite += SweepTemporaries(target) > 0;
    switch (readBack()) {
      case Found::kFirst:
        ++tally.first;
        break;
      case Found::kSecond:
        ++tally.second;
        break;
      case Found::kNeither:
        FAIL() << "kill " << kill << " left a file that is neither the old nor the new one";
    }
  }
  // The delays must reach into the writes themselves, or the test proves nothing.
  EXPECT_GT(tally.midWrite, 0) << "no kill landed while a file was being written";
}

std::string ReadHost(const fs::path& path) {
  std::string text;
  std::error_code ec;
  os::ReadHostFile(path, text, ec);
  return text;
}

class CrashSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MachineBuilder builder(dir_.Path() / "m");
    builder.Baseline();
    // A registry of some thousand keys: each save writes a few hundred kilobytes.
    for (int i = 0; i < 1500; ++i) {
      std::string key = "HKLM\\SOFTWARE\\Crash\\Key" + std::to_string(i);
      builder.String(key, "Path", "C:\\Program Files\\Product " + std::to_string(i) + "\\run.exe")
          .Dword(key, "Flags", static_cast<uint32_t>(i))
          .Binary(key, "Blob", std::string(48, static_cast<char>(i)));
    }
    machine_ = builder.Open();
  }

  fs::path Image() const { return dir_.Path() / "m"; }

  TempDir dir_;
  std::shared_ptr<Machine> machine_;
};

// A scan history of the size a long-used engine keeps.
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
    for (int t = 0; t < 20; ++t) {
      threats->Add("C:\\WINDOWS\\system32\\threat" + std::to_string(s * 20 + t) + ".dll");
    }
    scan->Add(threats, "Locations");
    list->Add(scan, "{SCAN-" + std::to_string(s) + "}");
  }
  root->Add(list, "Scans");
  return root;
}

TEST_F(CrashSafetyTest, ADataFileSavedThroughTheMachineIsAlwaysTheOldOrTheNewTree) {
  auto older = History(400);
  auto newer = History(440);
  const std::string olderBytes = older->ToBytes();
  const std::string newerBytes = newer->ToBytes();
  os::FileSystem& files = machine_->Files();
  fs::path host = Image() / "drives" / "C" / "Program Files" / "Tessaly Software" / "Vornex" /
                  "kvThreatAuditScanHistoryData.kvd";

  auto save = [&](bool second) { (second ? newer : older)->Save(files, kDataPath); };
  auto readBack = [&] {
    KVCollection loaded;
    try {
      loaded.Load(files, kDataPath);
    } catch (const EngineError& e) {
      ADD_FAILURE() << e.Description();
      return Found::kNeither;
    }
    std::string bytes = loaded.ToBytes();
    return bytes == olderBytes   ? Found::kFirst
           : bytes == newerBytes ? Found::kSecond
                                 : Found::kNeither;
  };
  Tally tally;
  KillWhileSaving(save, readBack, host, tally);
  RecordProperty("old", tally.first);
  RecordProperty("new", tally.second);
  RecordProperty("midWrite", tally.midWrite);
}

TEST_F(CrashSafetyTest, TheRegistryFlushedByTheMachineIsAlwaysTheOldOrTheNewRegistry) {
  emulated::EmulatedRegistry& registry = machine_->Registry();
  auto setGeneration = [&](bool second) {
    // The two contents differ in size, so that a mix of them cannot pass for either.
    registry.SetValue(os::kHkeyLocalMachine, "SOFTWARE\\Crash", "Generation", os::kRegSz,
                      second ? std::string(4000, 'B') + '\0' : std::string("A\0", 2));
  };
  setGeneration(false);
  const std::string older = registry.ExportAll();
  setGeneration(true);
  const std::string newer = registry.ExportAll();

  Tally tally;
  KillWhileSaving(
      [&](bool second) {
        setGeneration(second);
        machine_->Flush();
      },
      [&] {
        std::string text;
        try {
          text = Machine::Open(Image())->Registry().ExportAll();
        } catch (const EngineError& e) {
          ADD_FAILURE() << e.Description();
          return Found::kNeither;
        }
        return text == older ? Found::kFirst : text == newer ? Found::kSecond : Found::kNeither;
      },
      Image() / "registry.reg", tally);
  RecordProperty("old", tally.first);
  RecordProperty("new", tally.second);
  RecordProperty("midWrite", tally.midWrite);
}

TEST_F(CrashSafetyTest, MachineJsonFlushedByTheMachineIsAlwaysTheOldOrTheNewState) {
  emulated::MachineState& state = machine_->State();
  std::vector<emulated::ProcessRecord> fewer = state.processes;
  std::vector<emulated::ProcessRecord> more = state.processes;
  for (uint32_t pid = 5000; pid < 7000; pid += 4) {
    std::string exe = "worker" + std::to_string(pid) + ".exe";
    more.push_back({.pid = pid,
                    .parentPid = 4,
                    .exe = exe,
                    .image = "C:\\Program Files\\Workers\\" + exe,
                    .modules = {"C:\\WINDOWS\\system32\\kernel32.dll",
                                "C:\\Program Files\\Workers\\worker.dll"}});
  }
  auto setState = [&](bool second) {
    state.processes = second ? more : fewer;
    machine_->MarkStateChanged();
  };
  setState(false);
  const std::string older = emulated::MachineStateToJson(state);
  setState(true);
  const std::string newer = emulated::MachineStateToJson(state);

  Tally tally;
  KillWhileSaving(
      [&](bool second) {
        setState(second);
        machine_->Flush();
      },
      [&] {
        std::string text;
        try {
          // Loading must succeed, and the file must be exactly one of the two.
          text = emulated::MachineStateToJson(Machine::Open(Image())->State());
        } catch (const EngineError& e) {
          ADD_FAILURE() << e.Description();
          return Found::kNeither;
        }
        std::string raw = ReadHost(Image() / "machine.json");
        if (raw == older && text == older) return Found::kFirst;
        if (raw == newer && text == newer) return Found::kSecond;
        return Found::kNeither;
      },
      Image() / "machine.json", tally);
  RecordProperty("old", tally.first);
  RecordProperty("new", tally.second);
  RecordProperty("midWrite", tally.midWrite);
}

}  // namespace
}  // namespace vornex
