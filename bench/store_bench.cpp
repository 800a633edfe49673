// store_bench: saving and loading a scan-locations .kvd file of 1,000,000 entries against
// nlohmann-json dumping and parsing the same tree as JSON text, side by side, with peak memory.
// Every benchmark checks what it produced (the saved file, the loaded tree) outside its timed
// part; a wrong result fails the run (exit status 2, "RESULT CHECK FAILED" on standard error).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/host_file_system.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"
#include "store/kv_json.h"

namespace {

using vornex::KVCollection;

// 1,000,000 entries; "--entries=N" (a multiple of 1,000) sets another size for a quick check.
int kEntries = 1000000;

struct Data {
  std::filesystem::path folder;
  std::string kvdPath, jsonPath;
  vornex::os::HostFileSystem files;
  KVCollection tree;
  nlohmann::json json;  // std::map objects: nlohmann's ordered_json parses large objects in
                        // quadratic time, so the faster unordered form is the fair rival
  std::string kvdBytes, jsonText;
};

// The scan-locations file as the engine saves it: "Version" and the six lists under
// "ScanLocations", each mapping a location key to a threat ID, kEntries entries in all, with
// keys of the lengths the lists hold (digests, names, paths, registry locations, cookie sites).
void BuildScanLocations(Data& d) {
  struct List {
    std::string_view name;
    int share;  // per mille of kEntries
    const char* format;
  };
  static constexpr List kLists[] = {
      {vornex::kFilesMD5Key, 700, "%032x"},
      {vornex::kFilesNameKey, 100, "bench%07d.exe"},
      {vornex::kFilesPathKey, 100, "%%programfiles%%\\bench software\\%07d\\bench.dll"},
      {vornex::kFoldersKey, 50, "%%programfiles%%\\bench folder %07d\\"},
      {vornex::kRegistryKey, 40, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench\\%07d"},
      {vornex::kCookiesKey, 10, "bench%07d.example"},
  };
  const std::string version(vornex::kDefaultDataVersion);
  d.tree.Add(vornex::Variant(version), std::string(vornex::kVersionKey));
  d.json[std::string(vornex::kVersionKey)] = version;
  auto locations = std::make_shared<KVCollection>();
  nlohmann::json& jsonLocations = d.json[std::string(vornex::kScanLocationsKey)];
  uint32_t seed = 1;
  int entry = 0;
  for (const List& list : kLists) {
    auto tree = std::make_shared<KVCollection>();
    int count = kEntries / 1000 * list.share;
    tree->Reserve(count);
    nlohmann::json& jsonList = jsonLocations[std::string(list.name)];
    jsonList = nlohmann::json::object();
    char key[128];
    for (int i = 0; i < count; ++i, ++entry) {
      if (list.share == 700) {
        // Digests: 32 hex digits from a fixed-seed generator.
        uint32_t parts[4];
        for (uint32_t& part : parts) part = seed = seed * 1664525u + 1013904223u;
        std::snprintf(key, sizeof key, "%08x%08x%08x%08x", parts[0], parts[1], parts[2], parts[3]);
      } else {
        std::snprintf(key, sizeof key, list.format, i);
      }
      int32_t threatID = 100000 + entry % 50000;
      tree->Add(threatID, key);
      jsonList[key] = threatID;
    }
    locations->Add(tree, std::string(list.name));
  }
  d.tree.Add(locations, std::string(vornex::kScanLocationsKey));
}

// The wrong results seen; any one fails the run.
std::vector<std::string>& Failures() {
  static std::vector<std::string> failures;
  return failures;
}
// Records a wrong result and stops the benchmark; false then.
bool Check(benchmark::State& state, bool ok, const std::string& what) {
  if (ok) return true;
  Failures().push_back(what);
  state.SkipWithError(what.c_str());
  return false;
}

// The number of location entries of a loaded tree.
int Entries(const KVCollection& tree) {
  auto locations = tree.Child(vornex::kScanLocationsKey);
  int n = 0;
  if (locations) {
    for (int i = 1; i <= locations->Count(); ++i) {
      auto list = locations->Child(locations->Keys(i));
      n += list ? list->Count() : 0;
    }
  }
  return n;
}
int Entries(const nlohmann::json& tree) {
  int n = 0;
  for (const auto& list : tree.at(std::string(vornex::kScanLocationsKey))) {
    n += static_cast<int>(list.size());
  }
  return n;
}

Data& D() {
  static Data* data = [] {
    auto* d = new Data;
    std::string pattern = (std::filesystem::temp_directory_path() / "store-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    d->folder = pattern;
    d->kvdPath = (d->folder / "tree.kvd").string();
    d->jsonPath = (d->folder / "tree.json").string();
    BuildScanLocations(*d);
    d->kvdBytes = d->tree.ToBytes();
    d->jsonText = d->json.dump();
    d->tree.Save(d->files, d->kvdPath);
    d->files.WriteFileAtomic(d->jsonPath, d->jsonText);
    return d;
  }();
  return *data;
}

// Resident memory in KiB: the current size, and the peak since the last reset.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Reports how far resident memory rose above where it stood when the benchmark began.
class PeakMeter {
 public:
  explicit PeakMeter(benchmark::State& state) : state_(state) {
    ResetPeak();
    base_ = StatusKiB("VmRSS:");
  }
  ~PeakMeter() {
    state_.counters["extra_MiB"] = static_cast<double>(StatusKiB("VmHWM:") - base_) / 1024.0;
  }

 private:
  benchmark::State& state_;
  long base_;
};

// A tree holds the saved entries when it has all of them and encodes to the saved bytes.
bool SameTree(const KVCollection& tree) {
  return Entries(tree) == kEntries && tree.ToBytes() == D().kvdBytes;
}

void KvdSave(benchmark::State& state) {
  Data& d = D();
  PeakMeter meter(state);
  for (auto _ : state) {
    d.tree.Save(d.files, d.kvdPath);
    state.PauseTiming();
    KVCollection saved;
    saved.Load(d.files, d.kvdPath);
    bool ok = Check(state, SameTree(saved), "the saved .kvd file does not load back as the tree");
    state.ResumeTiming();
    if (!ok) break;
  }
}

void JsonSave(benchmark::State& state) {
  Data& d = D();
  PeakMeter meter(state);
  for (auto _ : state) {
    std::string text = d.json.dump();
    d.files.WriteFileAtomic(d.jsonPath, text);
    state.PauseTiming();
    std::string saved;
    d.files.ReadFile(d.jsonPath, saved);
    bool ok = Check(state, saved == d.jsonText, "the saved JSON file is not the tree's text");
    state.ResumeTiming();
    if (!ok) break;
  }
}

void KvdLoad(benchmark::State& state) {
  Data& d = D();
  PeakMeter meter(state);
  KVCollection loaded;
  for (auto _ : state) {
    loaded.Load(d.files, d.kvdPath);
    state.PauseTiming();
    bool ok = Check(state, SameTree(loaded), "the loaded .kvd file is not the saved tree");
    loaded.Clear();
    state.ResumeTiming();
    if (!ok) break;
  }
}

void JsonLoad(benchmark::State& state) {
  Data& d = D();
  PeakMeter meter(state);
  for (auto _ : state) {
    std::string text;
    d.files.ReadFile(d.jsonPath, text);
    auto parsed = nlohmann::json::parse(text);
    state.PauseTiming();
    bool ok = Check(state, Entries(parsed) == kEntries && parsed == d.json,
                    "the loaded JSON file is not the saved tree");
    parsed = nullptr;
    state.ResumeTiming();
    if (!ok) break;
  }
}

void KvdEncode(benchmark::State& state) {
  Data& d = D();
  for (auto _ : state) {
    std::string bytes = d.tree.ToBytes();
    state.PauseTiming();
    bool ok = Check(state, bytes == d.kvdBytes, "the tree encodes to other bytes than saved");
    state.ResumeTiming();
    if (!ok) break;
  }
  state.counters["MiB"] = static_cast<double>(d.kvdBytes.size()) / (1 << 20);
}

void JsonDump(benchmark::State& state) {
  Data& d = D();
  for (auto _ : state) {
    std::string text = d.json.dump();
    state.PauseTiming();
    bool ok = Check(state, text == d.jsonText, "the JSON tree dumps to another text");
    state.ResumeTiming();
    if (!ok) break;
  }
  state.counters["MiB"] = static_cast<double>(d.jsonText.size()) / (1 << 20);
}

void KvdDecode(benchmark::State& state) {
  Data& d = D();
  KVCollection loaded;
  for (auto _ : state) {
    loaded.FromBytes(d.kvdBytes, "bench");
    state.PauseTiming();
    bool ok = Check(state, SameTree(loaded), "the saved bytes decode to another tree");
    loaded.Clear();
    state.ResumeTiming();
    if (!ok) break;
  }
}

void JsonParse(benchmark::State& state) {
  Data& d = D();
  for (auto _ : state) {
    auto parsed = nlohmann::json::parse(d.jsonText);
    state.PauseTiming();
    bool ok = Check(state, parsed == d.json, "the JSON text parses to another tree");
    parsed = nullptr;
    state.ResumeTiming();
    if (!ok) break;
  }
}

// Our own JSON form (vornex kv export / import), to show that it stays linear.
void KvJsonExport(benchmark::State& state) {
  Data& d = D();
  std::string text;
  for (auto _ : state) text = vornex::ToJsonText(d.tree);
  Check(state, SameTree(*vornex::FromJsonText(text)), "the exported JSON is not the tree");
}

void KvJsonImport(benchmark::State& state) {
  Data& d = D();
  std::string text = vornex::ToJsonText(d.tree);
  for (auto _ : state) {
    auto tree = vornex::FromJsonText(text);
    state.PauseTiming();
    bool ok = Check(state, SameTree(*tree), "the imported JSON is not the tree");
    tree.reset();
    state.ResumeTiming();
    if (!ok) break;
  }
}

#define STORE_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()
STORE_BENCH(KvdSave);
STORE_BENCH(JsonSave);
STORE_BENCH(KvdLoad);
STORE_BENCH(JsonLoad);
STORE_BENCH(KvdEncode);
STORE_BENCH(JsonDump);
STORE_BENCH(KvdDecode);
STORE_BENCH(JsonParse);
STORE_BENCH(KvJsonExport);
STORE_BENCH(KvJsonImport);

// Keeps each benchmark's wall time for the comparison printed at the end.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) ms_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double Ms(const std::string& name) const {
    auto it = ms_.find(name + "/iterations:3/real_time");
    return it == ms_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> ms_;
};

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kEntriesFlag = "--entries=";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!arg.starts_with(kEntriesFlag)) continue;
    kEntries = std::atoi(argv[i] + kEntriesFlag.size());
    if (kEntries < 1000 || kEntries % 1000 != 0) {
      std::fputs("store_bench: --entries takes a multiple of 1000\n", stderr);
      return 2;
    }
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    --i;
  }
  benchmark::Initialize(&argc, argv);
  D();  // builds the tree and the files before any timing
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);

  std::printf("\n%-28s %10s %10s %8s\n", (std::to_string(kEntries) + " scan locations").c_str(),
              ".kvd ms", "json ms", "json/kvd");
  auto row = [&](const char* what, const char* kvd, const char* json) {
    double a = recorder.Ms(kvd), b = recorder.Ms(json);
    if (a > 0 && b > 0) std::printf("%-28s %10.1f %10.1f %7.2fx\n", what, a, b, b / a);
  };
  row("save (to file, atomic)", "KvdSave", "JsonSave");
  row("load (from file)", "KvdLoad", "JsonLoad");
  row("to bytes / dump", "KvdEncode", "JsonDump");
  row("from bytes / parse", "KvdDecode", "JsonParse");
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("file sizes: .kvd %.1f MiB, json %.1f MiB; process peak RSS %.0f MiB\n",
              static_cast<double>(D().kvdBytes.size()) / (1 << 20),
              static_cast<double>(D().jsonText.size()) / (1 << 20),
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::error_code ec;
  std::filesystem::remove_all(D().folder, ec);
  benchmark::Shutdown();
  if (!Failures().empty()) {
    for (const std::string& failure : Failures()) {
      std::fprintf(stderr, "store_bench: RESULT CHECK FAILED: %s\n", failure.c_str());
    }
    return 2;
  }
  return 0;
}
