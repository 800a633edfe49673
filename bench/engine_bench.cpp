// engine_bench: times single engine operations on a machine image, for bench/run.py to set
// against the standard tools. Prints one JSON line: the seconds of each timed part and the
// process's peak resident memory.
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

// Prints the figures as one JSON object, with the peak memory added.
void Print(const std::map<std::string, double>& figures) {
  std::string line = "{";
  for (const auto& [name, value] : figures) {
    char number[64];
    std::snprintf(number, sizeof number, "%.6f", value);
    line += "\"" + name + "\": " + number + ", ";
  }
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
    std::fprintf(stderr, "cannot digest %s\n", path.c_str());
    return 1;
  }
  std::fprintf(stderr, "%s\n", digest.c_str());
  Print({{"md5_s", timing.wall}, {"md5_cpu_s", timing.cpu}});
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
  int32_t scanned = scanner.Scan()->ScannedFileCount();
  scanner.SetScanComplete();
  Print({{"walk_s", timing.wall},
         {"walk_cpu_s", timing.cpu},
         {"folders", scanned},
         {"errors_logged", ErrorsLogged(*machine)}});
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
    std::fprintf(stderr, "history holds %d records, not %d\n", history.Count(), scans);
    return 1;
  }

  auto scan = MakeScan(locations);
  Timing filing = Time([&] { history.Add(scan); });
  std::shared_ptr<ScanHistoryDetailList> details;
  Timing reading = Time([&] { details = history.GetScanHistoryDetails(); });
  if (!details || details->Count() != scans + 1) {
    std::fputs("the history could not be read back\n", stderr);
    return 1;
  }
  int64_t read = 0;
  for (const auto& detail : *details) read += detail->GetTotalDetectedLocationsCount();
  Print({{"file_s", filing.wall},
         {"file_cpu_s", filing.cpu},
         {"details_s", reading.wall},
         {"details_cpu_s", reading.cpu},
         {"records", details->Count()},
         {"detected_counted", static_cast<double>(read)},
         {"errors_logged", ErrorsLogged(*machine)}});
  return 0;
}

int QuarantineRoundTrip(int files, int keys) {
  testing::TempDir dir;
  testing::MachineBuilder builder(dir.Path() / "machine");
  builder.Baseline().Folder(kEngineFolder);
  auto detections = std::make_shared<DetectedThreatCollection>();
  auto d = std::make_shared<DetectedThreat>();
  d->ThreatID(1);
  for (int i = 0; i < files; ++i) {
    std::string path =
        "C:\\bench\\d" + std::to_string(i / 100) + "\\f" + std::to_string(i) + ".dat";
    builder.File(path, "payload " + std::to_string(i));
    auto f = std::make_shared<ThreatLocationFile>();
    f->DetectedFilePath(path);
    d->ThreatLocationFiles()->Add(std::move(f));
  }
  for (int i = 0; i < keys; ++i) {
    std::string key = "SOFTWARE\\Bench\\K" + std::to_string(i / 100);
    std::string name = "V" + std::to_string(i);
    builder.String("HKEY_LOCAL_MACHINE\\" + key, name, "data " + std::to_string(i));
    auto k = std::make_shared<ThreatLocationRegKey>();
    k->RegHive(kHiveLocalMachine);
    k->Regkey(key);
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

  Cleaner cleaner;
  cleaner.InitializeClean("", detections);
  std::string quarantineID;
  enCleanerErrors cleaned = errNone;
  Timing quarantining = Time([&] { cleaned = cleaner.QuarantineThreat(1, false, quarantineID); });
  cleaner.UninitializeClean();
  if (cleaned != errNone || quarantineID.empty()) {
    std::fprintf(stderr, "quarantine failed: %d\n", static_cast<int>(cleaned));
    return 1;
  }
  Quarantine quarantine;
  enQuarantineErrors restored = errNone;
  Timing restoring = Time([&] { restored = quarantine.RestoreThreat(quarantineID); });
  if (restored != errNone) {
    std::fprintf(stderr, "restore failed: %d\n", static_cast<int>(restored));
    return 1;
  }
  uint32_t attributes = 0;
  std::string last = "C:\\bench\\d" + std::to_string((files - 1) / 100) + "\\f" +
                     std::to_string(files - 1) + ".dat";
  if (files > 0 && machine->Files().GetAttributes(last, attributes) != os::kErrorSuccess) {
    std::fputs("a restored file is missing\n", stderr);
    return 1;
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
