// engine_bench: times single engine operations on a machine image, for bench/run.py to set
// against the standard tools. Prints one JSON line: the seconds of each timed part, what the
// engine produced (for run.py to compare with the standard tools' answers) and the process's
// peak resident memory. A result that is not what the operation must produce is a failure
// (exit status 1, "RESULT CHECK FAILED" on standard error): its timing never counts.
//
//   engine_bench md5 MACHINE PATH          MD5File of one file of the image
//   engine_bench known-files MACHINE       the known-files walk over "C:\"
//   engine_bench history SCANS LOCATIONS   files a scan of LOCATIONS locations into a history of
//                                          SCANS scans, then reads every record back
//   engine_bench quarantine FILES KEYS     quarantines and restores a threat with FILES file and
//                                          KEYS registry-value locations

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/date.h"
#include "base/text.h"
#include "catalog/threat_lite.h"
#include "clean/cleaner.h"
#include "engine/logs.h"
#include "engine/state.h"
#include "history/scan_history.h"
#include "platform/emulated/machine.h"
#include "platform/folder_paths.h"
#include "platform/md5.h"
#include "platform/os/platform.h"
#include "quarantine/quarantine.h"
#include "scan/current_scan.h"
#include "scan/detected_threat.h"
#include "scan/scan.h"
#include "scan/scanner.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"
#include "store/kv_json.h"
#include "tests/machine_builder.h"
#include "tests/temp_dir.h"

namespace vornex {
namespace {

constexpr char kEngineFolder[] = "C:\\Program Files\\Tessaly Software\\Vornex";
constexpr int32_t kHiveLocalMachine = static_cast<int32_t>(0x80000002u);

using Clock = std::chrono::steady_clock;

// Wall and CPU seconds of one piece of work: on a machine shared with other jobs the CPU time
// is the steadier figure.
struct Timing {
  double wall = 0;
  double cpu = 0;
};

double CpuNow() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

Timing Time(const std::function<void()>& work) {
  auto start = Clock::now();
  double cpu = CpuNow();
  work();
  return {std::chrono::duration<double>(Clock::now() - start).count(), CpuNow() - cpu};
}

// The peak resident memory of this program image: VmHWM, which starts afresh at exec, where
// getrusage's maximum keeps the forking parent's size as a floor.
double PeakMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// A wrong result: reported loudly, and the run fails.
int ResultWrong(const std::string& what) {
  std::fprintf(stderr, "engine_bench: RESULT CHECK FAILED: %s\n", what.c_str());
  return 1;
}

// Text for a JSON string: the texts printed here (digests, machine paths) need only the
// backslash and the quote escaped.
std::string JsonText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Prints the figures and texts as one JSON object, with the peak memory added.
void Print(const std::map<std::string, double>& figures,
           const std::map<std::string, std::string>& texts = {}) {
  std::string line = "{";
  for (const auto& [name, value] : figures) {
    char number[64];
    std::snprintf(number, sizeof number, "%.6f", value);
    line += "\"" + name + "\": " + number + ", ";
  }
  for (const auto& [name, value] : texts) line += "\"" + name + "\": " + JsonText(value) + ", ";
  char peak[64];
  std::snprintf(peak, sizeof peak, "%.1f", PeakMiB());
  line += "\"peak_mib\": " + std::string(peak) + "}";
  std::puts(line.c_str());
}

std::shared_ptr<emulated::Machine> OpenMachine(const std::filesystem::path& root) {
  ResetEngineState();
  auto machine = emulated::Machine::Open(root);
  os::UsePlatform(machine);
  InstallErrorLog();
  return machine;
}

void WriteDataFile(emulated::Machine& machine, std::string_view name, const std::string& json) {
  FromJsonText(json)->Save(machine.Files(), std::string(kEngineFolder) + "\\" + std::string(name));
}

// Lines in the engine's errors.log: a benchmark that logs errors timed a failure.
double ErrorsLogged(emulated::Machine& machine) {
  std::string log;
  machine.Files().ReadFile(
      std::string(kEngineFolder) + "\\" + std::string(modCommon::kErrorLogFileName), log);
  return static_cast<double>(std::count(log.begin(), log.end(), '\n'));
}

// A catalog of threats 1..count, each one that may be quarantined.
std::string CatalogJson(int count) {
  std::string json = R"({"Version": "1.0", "Threats": {)";
  for (int id = 1; id <= count; ++id) {
    if (id > 1) json += ", ";
    json += "\"T" + std::to_string(id) + "\": {\"TN\": \"Bench Threat " + std::to_string(id) +
            "\", \"C\": \"adware\", \"CQ\": true}";
  }
  return json + "}}";
}

constexpr char kNoScanLocations[] = R"({"Version": "1.0", "ScanLocations": {
  "FilesMD5": {}, "FilesName": {}, "FilesPath": {}, "Folders": {}, "Registry": {},
  "Cookies": {}}})";

int Md5(const std::filesystem::path& root, const std::string& path) {
  auto machine = OpenMachine(root);
  std::string digest;
  Timing timing = Time([&] { digest = modMD5::MD5File(path); });
  if (digest.size() != kMD5DigestLength || digest == kMD5FileNotFound) {
    return ResultWrong("cannot digest " + path);
  }
  // run.py compares the digest with md5sum's before the timing counts.
  Print({{"md5_s", timing.wall}, {"md5_cpu_s", timing.cpu}}, {{"digest", digest}});
  return 0;
}

int KnownFiles(const std::filesystem::path& root) {
  auto machine = OpenMachine(root);
  Scanner scanner;
  if (!scanner.InitializeScan()) {
    std::fputs("the scan could not be prepared\n", stderr);
    return 1;
  }
  Timing timing = Time([&] { scanner.ScanKnownFiles(); });
  // The walk announces its opening and closing messages and every folder it enters: run.py
  // compares the folders with find's, and the files detected with the planted threats.
  int32_t folders = scanner.Scan()->ScannedFileCount() - 2;
  std::string detected;
  for (const auto& detection : *scanner.Scan()->DetectedThreats()) {
    for (const auto& file : *detection->ThreatLocationFiles()) {
      detected += (detected.empty() ? "" : "|") + file->DetectedFilePath();
    }
  }
  scanner.SetScanComplete();
  Print({{"walk_s", timing.wall},
         {"walk_cpu_s", timing.cpu},
         {"folders", folders},
         {"errors_logged", ErrorsLogged(*machine)}},
        {{"detected", detected}});
  return 0;
}

// A detection of threat id with `files` file, `keys` registry and `folders` folder locations.
std::shared_ptr<DetectedThreat> Detection(int32_t id, int files, int keys, int folders) {
  auto d = std::make_shared<DetectedThreat>();
  d->ThreatID(id);
  d->ScanType(ScanTypeFiles);
  std::string base = "C:\\Program Files\\Bench " + std::to_string(id) + "\\";
  for (int i = 0; i < files; ++i) {
    auto f = std::make_shared<ThreatLocationFile>();
    f->FileName("file" + std::to_string(i) + ".dll");
    f->DetectedFilePath(base + "file" + std::to_string(i) + ".dll");
    d->ThreatLocationFiles()->Add(std::move(f));
  }
  for (int i = 0; i < keys; ++i) {
    auto k = std::make_shared<ThreatLocationRegKey>();
    k->RegHive(kHiveLocalMachine);
    k->Regkey("SOFTWARE\\Bench " + std::to_string(id));
    k->RegValueName("Value" + std::to_string(i));
    k->RegValueData(base + "file" + std::to_string(i) + ".dll");
    d->ThreatLocationRegKeys()->Add(std::move(k));
  }
  for (int i = 0; i < folders; ++i) {
    auto f = std::make_shared<ThreatLocationFolder>();
    f->DetectedFolderPath(base + "sub" + std::to_string(i));
    f->FolderPath(base + "sub" + std::to_string(i));
    d->ThreatLocationFolders()->Add(std::move(f));
  }
  return d;
}

// A finished scan with `locations` locations over threats of 100 locations each (50 files, 40
// registry values, 10 folders), or one threat when fewer.
std::shared_ptr<Scan> MakeScan(int locations) {
  auto scan = std::make_shared<Scan>();
  scan->ScanID(modFolderPaths::NewGuidString());
  scan->StartDate(Date::Now());
  scan->EndDate(Date::Now());
  int32_t id = 1;
  for (int left = locations; left > 0; left -= 100, ++id) {
    int n = left < 100 ? left : 100;
    int files = n / 2, keys = n * 2 / 5;
    scan->DetectedThreats()->Add(Detection(id, files, keys, n - files - keys));
  }
  scan->ScannedFileCount(locations);
  scan->DetectedFileCount(locations);
  return scan;
}

int History(int scans, int locations) {
  testing::TempDir dir;
  testing::MachineBuilder builder(dir.Path() / "machine");
  builder.Folder(kEngineFolder);
  auto machine = builder.Open();
  os::UsePlatform(machine);
  ResetEngineState();
  InstallErrorLog();
  WriteDataFile(*machine, kThreatDataFileName, CatalogJson(locations / 100 + 1));

  // The history of earlier scans of 10 locations each, filed once and copied, saved once.
  ScanHistory history;
  history.Add(MakeScan(10));
  {
    KVCollection& records = *CurrentEngineState().scanHistoryData->Child(kScanHistoryRoot);
    std::string bytes = records.Item(Variant(int32_t{1})).As<KVCollection>()->ToBytes();
    for (int i = 1; i < scans; ++i) {
      auto copy = std::make_shared<KVCollection>();
      copy->FromBytes(bytes, "history record");
      std::string id = modFolderPaths::NewGuidString();
      copy->SetItem(Variant(std::string("ScanID")), Variant(id));
      records.Add(std::move(copy), id);
    }
    modDataManager::PersistScanHistoryData();
  }
  if (history.Count() != scans) {
    return ResultWrong("history holds " + std::to_string(history.Count()) + " records, not " +
                       std::to_string(scans));
  }

  auto scan = MakeScan(locations);
  Timing filing = Time([&] { history.Add(scan); });
  std::shared_ptr<ScanHistoryDetailList> details;
  Timing reading = Time([&] { details = history.GetScanHistoryDetails(); });
  if (!details || details->Count() != scans + 1) {
    return ResultWrong("the history could not be read back with " + std::to_string(scans + 1) +
                       " records");
  }
  // Every record read back with its counters, and the filed scan with every location.
  int64_t read = 0;
  int64_t filed = -1;
  for (const auto& detail : *details) {
    read += detail->GetTotalDetectedLocationsCount();
    if (detail->ScanID() != scan->ScanID()) continue;
    filed = 0;
    for (const auto& detection : *detail->DetectedThreats()) {
      filed += detection->ThreatLocationFiles()->Count() +
               detection->ThreatLocationRegKeys()->Count() +
               detection->ThreatLocationFolders()->Count();
    }
  }
  if (read != locations + 10LL * scans) {
    return ResultWrong("the records count " + std::to_string(read) + " locations, not " +
                       std::to_string(locations + 10LL * scans));
  }
  if (filed != locations) {
    return ResultWrong("the filed scan reads back with " + std::to_string(filed) +
                       " locations, not " + std::to_string(locations));
  }
  Print({{"file_s", filing.wall},
         {"file_cpu_s", filing.cpu},
         {"details_s", reading.wall},
         {"details_cpu_s", reading.cpu},
         {"records", details->Count()},
         {"detected_counted", static_cast<double>(read)},
         {"errors_logged", ErrorsLogged(*machine)}});
  return 0;
}

std::string BenchFile(int i) {
  return "C:\\bench\\d" + std::to_string(i / 100) + "\\f" + std::to_string(i) + ".dat";
}
std::string BenchKey(int i) { return "SOFTWARE\\Bench\\K" + std::to_string(i / 100); }

// How many of the threat's files and registry values are in place with their contents.
std::pair<int, int> InPlace(emulated::Machine& machine, int files, int keys) {
  int presentFiles = 0, presentValues = 0;
  for (int i = 0; i < files; ++i) {
    std::string content;
    if (machine.Files().ReadFile(BenchFile(i), content) == os::kErrorSuccess &&
        content == "payload " + std::to_string(i)) {
      ++presentFiles;
    }
  }
  for (int i = 0; i < keys; ++i) {
    os::RegValue value;
    if (machine.Reg().QueryValue(os::kHkeyLocalMachine, BenchKey(i), "V" + std::to_string(i),
                                 value) == os::kErrorSuccess &&
        value.data.rfind("data " + std::to_string(i), 0) == 0) {
      ++presentValues;
    }
  }
  return {presentFiles, presentValues};
}

int QuarantineRoundTrip(int files, int keys) {
  testing::TempDir dir;
  testing::MachineBuilder builder(dir.Path() / "machine");
  builder.Baseline().Folder(kEngineFolder);
  auto detections = std::make_shared<DetectedThreatCollection>();
  auto d = std::make_shared<DetectedThreat>();
  d->ThreatID(1);
  for (int i = 0; i < files; ++i) {
    builder.File(BenchFile(i), "payload " + std::to_string(i));
    auto f = std::make_shared<ThreatLocationFile>();
    f->DetectedFilePath(BenchFile(i));
    d->ThreatLocationFiles()->Add(std::move(f));
  }
  for (int i = 0; i < keys; ++i) {
    std::string name = "V" + std::to_string(i);
    builder.String("HKEY_LOCAL_MACHINE\\" + BenchKey(i), name, "data " + std::to_string(i));
    auto k = std::make_shared<ThreatLocationRegKey>();
    k->RegHive(kHiveLocalMachine);
    k->Regkey(BenchKey(i));
    k->RegValueName(name);
    d->ThreatLocationRegKeys()->Add(std::move(k));
  }
  detections->Add(d);
  auto machine = builder.Open();
  os::UsePlatform(machine);
  ResetEngineState();
  InstallErrorLog();
  WriteDataFile(*machine, kThreatDataFileName, CatalogJson(1));
  WriteDataFile(*machine, kScanDataFileName, kNoScanLocations);
  if (InPlace(*machine, files, keys) != std::make_pair(files, keys)) {
    return ResultWrong("the planted threat is not in place");
  }

  Cleaner cleaner;
  cleaner.InitializeClean("", detections);
  std::string quarantineID;
  enCleanerErrors cleaned = errNone;
  Timing quarantining = Time([&] { cleaned = cleaner.QuarantineThreat(1, false, quarantineID); });
  cleaner.UninitializeClean();
  if (cleaned != errNone || quarantineID.empty()) {
    return ResultWrong("quarantine failed: " + std::to_string(static_cast<int>(cleaned)));
  }
  // Everything left the machine and is in the record.
  auto [filesLeft, valuesLeft] = InPlace(*machine, files, keys);
  if (filesLeft != 0 || valuesLeft != 0) {
    return ResultWrong(std::to_string(filesLeft) + " file(s) and " + std::to_string(valuesLeft) +
                       " registry value(s) stayed after the quarantine");
  }
  Quarantine quarantine;
  auto record = quarantine.GetQuarantineThreat(quarantineID);
  if (!record || record->QThreatLocationFiles()->Count() != files ||
      record->QThreatLocationRegKeys()->Count() != keys) {
    return ResultWrong("the quarantine record does not hold every file and registry value");
  }
  enQuarantineErrors restored = errNone;
  Timing restoring = Time([&] { restored = quarantine.RestoreThreat(quarantineID); });
  if (restored != errNone) {
    return ResultWrong("restore failed: " + std::to_string(static_cast<int>(restored)));
  }
  auto [filesBack, valuesBack] = InPlace(*machine, files, keys);
  if (filesBack != files || valuesBack != keys) {
    return ResultWrong("restored " + std::to_string(filesBack) + " of " + std::to_string(files) +
                       " files and " + std::to_string(valuesBack) + " of " + std::to_string(keys) +
                       " registry values");
  }
  Print({{"errors_logged", ErrorsLogged(*machine)},
         {"quarantine_s", quarantining.wall},
         {"quarantine_cpu_s", quarantining.cpu},
         {"restore_s", restoring.wall},
         {"restore_cpu_s", restoring.cpu}});
  return 0;
}

int Usage() {
  std::fputs(
      "usage: engine_bench md5 MACHINE PATH | known-files MACHINE | history SCANS LOCATIONS |"
      " quarantine FILES KEYS\n",
      stderr);
  return 2;
}

}  // namespace
}  // namespace vornex

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return vornex::Usage();
  const std::string& mode = args[0];
  if (mode == "md5" && args.size() == 3) return vornex::Md5(args[1], args[2]);
  if (mode == "known-files" && args.size() == 2) return vornex::KnownFiles(args[1]);
  if (mode == "history" && args.size() == 3) {
    return vornex::History(std::atoi(args[1].c_str()), std::atoi(args[2].c_str()));
  }
  if (mode == "quarantine" && args.size() == 3) {
    return vornex::QuarantineRoundTrip(std::atoi(args[1].c_str()), std::atoi(args[2].c_str()));
  }
  return vornex::Usage();
}
