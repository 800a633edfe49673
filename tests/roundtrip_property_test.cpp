// Round-trip fidelity as a property: random threats (files, folder trees, registry keys and values
// of every type, cookies, services, win.ini and system.ini lines) planted on a fresh machine,
// quarantined and restored, leave the drive and the registry exactly as they were. Each case is
// seeded; a failure names its seed and what the case planted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "clean/clean_test_fixture.h"
#include "engine/logs.h"
#include "engine/product.h"
#include "engine/state.h"
#include "platform/emulated/registry.h"
#include "platform/file_explorer.h"
#include "platform/registry.h"
#include "quarantine/quarantine.h"
#include "store/data_manager.h"
#include "tests/machine_snapshot.h"

namespace vornex::testing {
namespace {

namespace fs = std::filesystem;

// 200 cases in four shards, so that ctest can run the shards side by side.
constexpr int kShards = 4;
constexpr int kCasesPerShard = 50;
constexpr uint32_t kFirstSeed = 20261212;

constexpr char kCatalog[] = R"({"Version": "1.0", "Threats": {
  "T10": {"TN": "Random One", "C": "adware", "CQ": true},
  "T20": {"TN": "Random Two", "C": "spyware", "CQ": true}}})";

constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr std::string_view kLegacyKey = "SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_";
constexpr std::string_view kCookieFolder = "C:\\Documents and Settings\\user\\Cookies\\";

// Folders that exist on the baseline and may receive planted files and folders.
constexpr std::string_view kParents[] = {
    "C:\\WINDOWS\\system32",
    "C:\\Program Files",
    "C:\\Documents and Settings\\user\\Application Data",
    "C:\\Documents and Settings\\All Users\\Start Menu",
};

// One random case: draws names, bytes and shapes from its seed and writes down what it planted.
class RandomCase {
 public:
  explicit RandomCase(uint32_t seed) : rng_(seed) {}

  int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool Chance(int percent) { return Int(1, 100) <= percent; }
  template <class T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[static_cast<std::size_t>(Int(0, static_cast<int>(N) - 1))];
  }

  // A name Windows accepts: letters of both cases, digits, blanks and punctuation inside, a
  // non-ASCII letter now and then; unique through the counter, so that no two names of a case
  // differ only in case.
  std::string Name(std::string_view extension = "") {
    static constexpr std::string_view kPieces[] = {
        "a", "B", "c", "D", "x", "Y", "z", "0", "7",        " ",           "_",
        "-", "&", "%", "'", "(", ")", "[", "]", "{",        "}",           "!",
        "@", "#", "$", "^", "+", "=", ",", ";", "\xC3\xBC", "\xE2\x9C\x93"};
    std::string name = "n" + std::to_string(++names_);
    int length = Int(0, 12);
    for (int i = 0; i < length; ++i) name += Pick(kPieces);
    while (name.back() == ' ') name.pop_back();
    return name + std::string(extension);
  }

  std::string Bytes(int maxLength) {
    std::string bytes(static_cast<std::size_t>(Int(0, maxLength)), '\0');
    for (char& c : bytes) c = static_cast<char>(Int(0, 255));
    return bytes;
  }
  // Text without NULs, sometimes with non-ASCII letters and markup.
  std::string Text(int maxLength) {
    static constexpr std::string_view kPieces[] = {
        "a", "Z", " ", "\\", "\"", "%", "<", "&", "\xC3\xA9", "9", "\t", "C:\\x y\\z.exe"};
    std::string text;
    int length = Int(0, maxLength);
    for (int i = 0; i < length; ++i) text += Pick(kPieces);
    return text;
  }

  std::mt19937& Engine() { return rng_; }
  void Note(std::string line) { planted_ += "  " + line + "\n"; }
  const std::string& Planted() const { return planted_; }

 private:
  std::mt19937 rng_;
  int names_ = 0;
  std::string planted_;
};

class RoundTripPropertyTest : public CleanTest, public ::testing::WithParamInterface<int> {
 protected:
  // A fresh baseline machine with the definitions in place: a copy of one image built once, so
  // that 200 cases do not build 200 baselines.
  void FreshMachine() {
    if (machine_) {
      // The last case's machine goes, so that the cases do not fill the temporary folder.
      fs::path old = machine_->Root();
      os::UsePlatform(nullptr);
      machine_.reset();
      if (old != template_) fs::remove_all(old);
    }
    if (template_.empty()) {
      auto builder = BaselineBuilder();
      Open(builder);
      WriteDataFile(kThreatDataFileName, *Tree(kCatalog));
      WriteDataFile(kScanDataFileName, *locations_);
      machine_->Flush();
      template_ = machine_->Root();
      os::UsePlatform(nullptr);
      machine_.reset();
    }
    fs::path root = dir_.Path() / ("case" + std::to_string(++copies_));
    fs::copy(template_, root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    ResetEngineState();
    machine_ = emulated::Machine::Open(root);
    os::UsePlatform(machine_);
    InstallErrorLog();
    drive_ = root / "drives" / "C";
    detections_ = std::make_shared<DetectedThreatCollection>();
    sink_ = std::make_shared<CleanerEventSink>();
  }

  os::FileSystem& Files() { return machine_->Files(); }
  os::Registry& Reg() { return machine_->Reg(); }

  void MakeFolder(const std::string& path) {
    ASSERT_EQ(modKVFileExplorer::FolderCreatePath(path), kFolderCreateDone) << path;
  }
  void PlantFile(RandomCase& rc, const std::string& path, bool mayBeReadOnly = true) {
    ASSERT_EQ(Files().WriteFile(path, rc.Bytes(rc.Chance(10) ? 70000 : 3000), false),
              os::kErrorSuccess)
        << path;
    if (mayBeReadOnly && rc.Chance(30)) {
      ASSERT_EQ(Files().SetAttributes(path, os::kAttrReadOnly), os::kErrorSuccess) << path;
      rc.Note("  (read-only)");
    }
  }

  // A value of a random type under key, with a random name (the default value now and then).
  void PlantValue(RandomCase& rc, uint32_t hive, const std::string& key, bool allowDefault) {
    std::string name = allowDefault && rc.Chance(15) ? "" : rc.Name();
    static constexpr uint32_t kTypes[] = {os::kRegSz,       os::kRegExpandSz, os::kRegMultiSz,
                                          os::kRegDword,    os::kRegQword,    os::kRegBinary,
                                          os::kRegNone,     os::kRegDword,    0x1234,
                                          os::kRegExpandSz, os::kRegSz};
    uint32_t type = rc.Pick(kTypes);
    // A default value of type none comes back as the bare key (reported): not planted.
    if (name.empty() && type == os::kRegNone) type = os::kRegBinary;
    std::string data;
    switch (type) {
      case os::kRegSz:
      case os::kRegExpandSz:
        data = rc.Text(20) + '\0';
        break;
      case os::kRegMultiSz:
        for (int i = rc.Int(0, 3); i > 0; --i) data += rc.Text(8) + '\0';
        data += '\0';
        break;
      case os::kRegDword:
        // Four bytes mostly; a value of another length now and then, as Windows allows.
        if (rc.Chance(80)) {
          data = std::string(4, '\0');
          for (char& c : data) c = static_cast<char>(rc.Int(0, 255));
        } else {
          data = rc.Bytes(7);
        }
        break;
      case os::kRegQword:
        data = std::string(8, '\0');
        for (char& c : data) c = static_cast<char>(rc.Int(0, 255));
        break;
      default:
        data = rc.Bytes(rc.Chance(5) ? 100000 : 64);
    }
    ASSERT_EQ(Reg().SetValue(hive, key, name, type, data), os::kErrorSuccess);
    rc.Note("  value \"" + name + "\" type " + std::to_string(type) + ", " +
            std::to_string(data.size()) + " bytes");
  }

  // The plantings: each puts something on the machine and files where it is in detection.
  void PlantFileThreat(RandomCase& rc, DetectedThreat& detection) {
    std::string folder = std::string(rc.Pick(kParents));
    if (rc.Chance(50)) {
      // A folder tree of its own, partly missing after the clean.
      for (int depth = rc.Int(1, 3); depth > 0; --depth) folder += "\\" + rc.Name();
      MakeFolder(folder);
    }
    static constexpr std::string_view kExtensions[] = {".exe", ".dll", ".txt", ".dat", ""};
    std::string path = folder + "\\" + rc.Name(rc.Pick(kExtensions));
    rc.Note("file " + path);
    PlantFile(rc, path);
    static constexpr enThreatFileTypes kTypes[] = {ThreatFileTypeGeneral, ThreatFileTypeExe,
                                                   ThreatFileTypeDll, ThreatFileTypeUnknown};
    AddFile(detection, LCase(path), rc.Pick(kTypes));
  }

  void PlantFolderThreat(RandomCase& rc, DetectedThreat& detection) {
    std::string top = std::string(rc.Pick(kParents)) + "\\" + rc.Name();
    rc.Note("folder " + top);
    std::vector<std::string> folders = {top};
    MakeFolder(top);
    for (int i = rc.Int(0, 4); i > 0; --i) {
      std::string sub =
          folders[static_cast<std::size_t>(rc.Int(0, static_cast<int>(folders.size()) - 1))] +
          "\\" + rc.Name();
      MakeFolder(sub);
      folders.push_back(sub);
      rc.Note("  folder " + sub);
    }
    for (int i = rc.Int(0, 5); i > 0; --i) {
      std::string file =
          folders[static_cast<std::size_t>(rc.Int(0, static_cast<int>(folders.size()) - 1))] +
          "\\" + rc.Name(".bin");
      rc.Note("  file " + file);
      PlantFile(rc, file);
    }
    AddFolder(detection, LCase(top));
  }

  void PlantKeyThreat(RandomCase& rc, DetectedThreat& detection) {
    const bool machineHive = rc.Chance(50);
    const uint32_t hive = machineHive ? os::kHkeyLocalMachine : os::kHkeyCurrentUser;
    std::string top = std::string(machineHive ? "SOFTWARE\\" : "Software\\") + rc.Name();
    rc.Note(std::string("key ") + (machineHive ? "HKLM\\" : "HKCU\\") + top);
    std::vector<std::string> keys = {top};
    ASSERT_EQ(Reg().CreateKey(hive, top), os::kErrorSuccess);
    for (int i = rc.Int(0, 3); i > 0; --i) {
      std::string sub =
          keys[static_cast<std::size_t>(rc.Int(0, static_cast<int>(keys.size()) - 1))] + "\\" +
          rc.Name();
      ASSERT_EQ(Reg().CreateKey(hive, sub), os::kErrorSuccess);
      keys.push_back(sub);
      rc.Note("  key " + sub);
    }
    for (int i = rc.Int(0, 6); i > 0; --i) {
      PlantValue(rc, hive,
                 keys[static_cast<std::size_t>(rc.Int(0, static_cast<int>(keys.size()) - 1))],
                 true);
    }
    AddKey(detection, static_cast<int32_t>(hive), top);
  }

  // One value among others in a key that stays: the threat's value goes, its neighbours stay.
  void PlantValueThreat(RandomCase& rc, DetectedThreat& detection) {
    static constexpr std::string_view kKeys[] = {
        "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
        "Software\\Microsoft\\Internet Explorer\\Main", "Software\\Shared Values"};
    const std::string key(rc.Pick(kKeys));
    const uint32_t hive = os::kHkeyCurrentUser;
    ASSERT_EQ(Reg().CreateKey(hive, key), os::kErrorSuccess);
    PlantValue(rc, hive, key, false);
    // The last value written is the threat's; one more neighbour may follow it.
    auto names = modRegistry::RegistryListAllValueNames(static_cast<int32_t>(hive), key);
    std::string name = names.Item(names.Count());
    rc.Note("value " + key + " [" + name + "]");
    if (rc.Chance(50)) PlantValue(rc, hive, key, false);
    AddKey(detection, static_cast<int32_t>(hive), key, name);
  }

  void PlantCookie(RandomCase& rc, DetectedThreat& detection) {
    std::string site = LCase(rc.Name()) + ".example";
    std::string path =
        std::string(kCookieFolder) + "user@" + site + "[" + std::to_string(rc.Int(1, 3)) + "].txt";
    rc.Note("cookie " + path);
    // Never read-only: a cookie's attribute does not survive the round trip yet (reported).
    PlantFile(rc, path, false);
    AddCookie(detection, site, LCase(path));
  }

  // A running service whose program is the threat: the clean stops it and removes its keys.
  void PlantService(RandomCase& rc, DetectedThreat& detection) {
    std::string name = "RTSvc" + std::to_string(++services_);
    std::string program = "C:\\WINDOWS\\" + LCase(name) + ".exe";
    rc.Note("service " + name + " running " + program);
    PlantFile(rc, program, false);
    const std::string key = std::string(kServicesKey) + name;
    auto text = [](std::string s) { return s + '\0'; };
    auto dword = [](uint32_t v) {
      return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                         static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    const uint32_t hklm = os::kHkeyLocalMachine;
    ASSERT_EQ(Reg().CreateKey(hklm, key + "\\Enum"), os::kErrorSuccess);
    Reg().SetValue(hklm, key, "ImagePath", os::kRegExpandSz,
                   text(rc.Chance(50) ? "%SystemRoot%\\" + LCase(name) + ".exe" : program));
    Reg().SetValue(hklm, key, "Start", os::kRegDword, dword(static_cast<uint32_t>(rc.Int(2, 3))));
    Reg().SetValue(hklm, key, "Type", os::kRegDword, dword(16));
    Reg().SetValue(hklm, key, "DisplayName", os::kRegSz, text(rc.Name()));
    Reg().SetValue(hklm, key + "\\Enum", "Count", os::kRegDword, dword(1));
    ASSERT_EQ(Reg().CreateKey(hklm, std::string(kLegacyKey) + UCase(name)), os::kErrorSuccess);
    uint32_t pid = 3000 + static_cast<uint32_t>(services_);
    machine_->State().processes.push_back(Running(pid, program));
    emulated::ServiceRecord service;
    service.name = name;
    service.pid = pid;
    service.state = "running";
    machine_->State().services.push_back(service);
    machine_->MarkStateChanged();
    AddFile(detection, LCase(program), ThreatFileTypeExe);
  }

  // A program named by a line of win.ini or system.ini: the clean takes the line out.
  void PlantIniLine(RandomCase& rc, DetectedThreat& detection) {
    std::string program = "C:\\WINDOWS\\" + rc.Name(".exe");
    PlantFile(rc, program, false);
    const bool win = rc.Chance(50);
    const std::string ini = win ? "C:\\WINDOWS\\win.ini" : "C:\\WINDOWS\\system.ini";
    static constexpr std::string_view kWinForms[] = {"load=", "run="};
    std::string line =
        win ? std::string(rc.Pick(kWinForms)) + program : "shell=Explorer.exe " + program;
    if (rc.Chance(30)) line += " /s";
    // The line goes into its section, where Windows reads it: [windows] of win.ini, [boot] of
    // system.ini; a file without the section gets it at its end.
    std::string text;
    ASSERT_EQ(Files().ReadFile(ini, text), os::kErrorSuccess);
    const std::string section = win ? "[windows]" : "[boot]";
    std::size_t at = LCase(text).find(section);
    if (at == std::string::npos) {
      if (!text.empty() && !text.ends_with("\r\n")) text += "\r\n";
      text += section + "\r\n" + line + "\r\n";
    } else {
      std::size_t next = text.find("\r\n", at);
      next = next == std::string::npos ? text.size() : next + 2;
      if (next == text.size() && !text.ends_with("\r\n")) {
        text += "\r\n";
        next = text.size();
      }
      text.insert(next, line + "\r\n");
    }
    ASSERT_EQ(Files().WriteFile(ini, text, false), os::kErrorSuccess);
    rc.Note("ini line " + line);
    AddFile(detection, LCase(program), ThreatFileTypeExe);
  }

  // The drive without the engine folder, and the registry without the product's own key (the
  // restart lists) and RunOnce.
  // The two ini files count by their lines: restore puts a line back at the end of the file.
  SnapshotMap Drive() const {
    SnapshotMap drive = HostSnapshot(drive_, drive_ / "Program Files" / "Tessaly Software", false);
    for (const char* ini : {"WINDOWS/win.ini", "WINDOWS/system.ini"}) {
      auto it = drive.find(ini);
      if (it == drive.end()) continue;
      std::vector<std::string> lines;
      for (auto& line : Split(it->second.substr(it->second.find(' ') + 1), "\r\n")) {
        if (!line.empty()) lines.push_back(line);
      }
      std::sort(lines.begin(), lines.end());
      it->second = it->second.substr(0, it->second.find(' ')) + " lines:";
      for (const auto& line : lines) it->second += "\n" + line;
    }
    return drive;
  }
  // Key paths count without their case: a removed key is recorded under the path its detection
  // (or the service name) spells, not always the case the registry stores.
  SnapshotMap Registry() const {
    return RegistrySnapshot(machine_->Registry().ExportAll(), {kProductRegistryKey, "\\RunOnce]"},
                            true);
  }

  // Plants one random case, quarantines and restores it; the failure message names the seed.
  void RunCase(uint32_t seed) {
    FreshMachine();
    RandomCase rc(seed);
    using Planting = void (RoundTripPropertyTest::*)(RandomCase&, DetectedThreat&);
    static constexpr Planting kPlantings[] = {
        &RoundTripPropertyTest::PlantFileThreat, &RoundTripPropertyTest::PlantFolderThreat,
        &RoundTripPropertyTest::PlantKeyThreat,  &RoundTripPropertyTest::PlantValueThreat,
        &RoundTripPropertyTest::PlantCookie,     &RoundTripPropertyTest::PlantService,
        &RoundTripPropertyTest::PlantFileThreat, &RoundTripPropertyTest::PlantKeyThreat,
        &RoundTripPropertyTest::PlantIniLine};
    std::vector<int32_t> threats = {10};
    if (rc.Chance(40)) threats.push_back(20);
    for (int32_t id : threats) {
      auto detection = Detect(id);
      rc.Note("threat " + std::to_string(id));
      for (int i = rc.Int(1, 4); i > 0; --i) {
        (this->*rc.Pick(kPlantings))(rc, *detection);
        if (HasFatalFailure()) return;
      }
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ", planted:\n" + rc.Planted());

    const SnapshotMap driveBefore = Drive();
    const SnapshotMap registryBefore = Registry();
    auto cleaner = StartClean("", detections_);
    for (int32_t id : threats) EXPECT_EQ(cleaner->QuarantineThreat(id), errNone) << id;
    cleaner->UninitializeClean();
    EXPECT_NE(Differences(driveBefore, Drive()) + Differences(registryBefore, Registry()), "")
        << "the clean took nothing";

    Quarantine quarantine;
    for (int32_t id : threats) {
      std::string qid = quarantine.GetQuarantineThreatIDFromThreatID(id);
      ASSERT_FALSE(qid.empty()) << id;
      EXPECT_EQ(quarantine.RestoreThreat(qid), errNone) << id;
    }
    EXPECT_EQ(Differences(driveBefore, Drive()), "");
    EXPECT_EQ(Differences(registryBefore, Registry()), "");
    EXPECT_THAT(ErrorLogLines(), ::testing::IsEmpty());
  }

  fs::path template_;
  fs::path drive_;
  int copies_ = 0;
  int services_ = 0;
};

TEST_P(RoundTripPropertyTest, QuarantineThenRestoreGivesBackTheMachine) {
  // The first failing case stops the shard: its seed and plantings are in the message.
  for (int i = 0; i < kCasesPerShard && !HasFailure(); ++i) {
    RunCase(kFirstSeed + static_cast<uint32_t>(GetParam() * kCasesPerShard + i));
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, RoundTripPropertyTest, ::testing::Range(0, kShards));

}  // namespace
}  // namespace vornex::testing

namespace vornex::testing {
namespace {

// Round trips the random cases seldom plant: each one came back changed before.
class RoundTripReproducerTest : public CleanTest {
 protected:
  SnapshotMap Registry() const {
    return RegistrySnapshot(machine_->Registry().ExportAll(), {kProductRegistryKey, "\\RunOnce]"});
  }
  void CleanAndRestore() {
    auto cleaner = StartClean("", detections_);
    ASSERT_EQ(cleaner->QuarantineThreat(10), errNone);
    Quarantine quarantine;
    ASSERT_EQ(quarantine.RestoreThreat(quarantine.GetQuarantineThreatIDFromThreatID(10)), errNone);
  }
};

// A default value of type none has no name and type 0, like the key's own entry: its data tells it.
TEST_F(RoundTripReproducerTest, DefaultValueOfTypeNoneComesBack) {
  auto builder = BaselineBuilder();
  builder.Value("HKEY_LOCAL_MACHINE\\SOFTWARE\\None Default", "", os::kRegNone, "abc")
      .String("HKEY_LOCAL_MACHINE\\SOFTWARE\\None Default", "x", "y");
  Open(builder);
  WriteDefinitions();
  AddKey(*Detect(10), kHiveLocalMachine, "SOFTWARE\\None Default");
  const SnapshotMap before = Registry();
  CleanAndRestore();
  EXPECT_EQ(Differences(before, Registry()), "");
}

// The move into quarantine clears the attribute: the copy keeps it and restore hands it back.
TEST_F(RoundTripReproducerTest, ReadOnlyCookieComesBackReadOnly) {
  const std::string cookie = "C:\\Documents and Settings\\user\\Cookies\\user@ads.example[1].txt";
  auto builder = BaselineBuilder();
  builder.File(cookie, "cookie", true);
  Open(builder);
  WriteDefinitions();
  AddCookie(*Detect(10), "ads.example", LCase(cookie));
  CleanAndRestore();
  EXPECT_TRUE(FileExists(cookie));
  EXPECT_TRUE(modKVFileExplorer::FileIsReadOnlyAtt(cookie));
}

// The removed key is recorded under its stored spelling, not the one the detection gives.
TEST_F(RoundTripReproducerTest, RemovedKeysComeBackInTheirStoredCase) {
  auto builder = BaselineBuilder();
  builder.String("HKEY_LOCAL_MACHINE\\SOFTWARE\\Mixed Case Co", "v", "1");
  Open(builder);
  WriteDefinitions();
  AddKey(*Detect(10), kHiveLocalMachine, "software\\mixed case co");
  const SnapshotMap before = Registry();
  CleanAndRestore();
  EXPECT_EQ(Differences(before, Registry()), "");
}

}  // namespace
}  // namespace vornex::testing
