// vornex diagnostics: the engine's diagnostics report, after the engine has opened its data the
// way a scan would, so that the report shows the machine's definitions and stores.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "engine/info.h"
#include "engine/logs.h"
#include "engine/manager.h"
#include "platform/os/platform.h"
#include "store/data_manager.h"
#include "tools/vornex/cli.h"
#include "tools/vornex/engine_errors.h"

namespace vornex::cli {
namespace {

// The report's lines as typed JSON members.
enum class Kind { kText, kBoolean, kNumber };
// Builds the engine's diagnostics report and turns it into typed JSON. Unless --as-found is given,
// the data files present on the machine are loaded first; then Info::Diagnostics produces text
// lines of the form "label: value". Each line is printed as it is, and a line whose label matches
// an entry of kFields sets that entry's JSON key, converted according to its Kind. All keys of
// kFields are preset to null, so the JSON always has the same members.
struct Field {
  std::string_view label;
  std::string_view key;
  Kind kind;
};
// Labels must match the report's text exactly, spaces included. A line whose label is absent here
// is printed but not put into the JSON.
constexpr Field kFields[] = {
    {"Language", "language", Kind::kNumber},
    {"EngineVersion", "engineVersion", Kind::kText},
    {"DBVersionThreatData", "threatDataVersion", Kind::kText},
    {"DBVersionScanData", "scanDataVersion", Kind::kText},
    {"IsInitializedScanData", "scanDataLoaded", Kind::kBoolean},
    {"InitializeThreatData", "threatDataLoaded", Kind::kBoolean},
    {"IsInitializedScanHistoryData", "scanHistoryLoaded", Kind::kBoolean},
    {"IsInitializedQuarantineData", "quarantineLoaded", Kind::kBoolean},
    {"IsInitializedIgnoredThreatsData", "ignoredThreatsLoaded", Kind::kBoolean},
    {"IgnoredThreats Count", "ignoredThreatCount", Kind::kNumber},
    {"Quarantine Count", "quarantineCount", Kind::kNumber},
    {"ScanHistory Count", "scanHistoryCount", Kind::kNumber},
    {"Threats Count", "catalogThreatCount", Kind::kNumber},
    {"ScanLocations FilesMD5 Count", "filesMd5LocationCount", Kind::kNumber},
    {"ScanLocations FilesPath Count", "filesPathLocationCount", Kind::kNumber},
    {"ScanLocations FilesName Count", "filesNameLocationCount", Kind::kNumber},
    {"ScanLocations Folders Count", "folderLocationCount", Kind::kNumber},
    {"ScanLocations Registry Count", "registryLocationCount", Kind::kNumber},
    {"ScanLocations Cookies Count", "cookieLocationCount", Kind::kNumber},
};

}  // namespace

void RegisterDiagnostics(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* cmd = app.add_subcommand(
      "diagnostics",
      "Print the engine's diagnostics: its version, the definition versions and what its data "
      "files hold");
  // Static, so the flag's storage outlives this function for the run closure.
  static bool asFound = false;
  cmd->add_flag("--as-found", asFound,
                "Report only what the engine opens at start (the ignore list), loading nothing "
                "else");
  cmd->callback([&] {
    run = [&] {
      auto machine = context.OpenPlatform();
      Manager manager;
      ErrorLogWatch watch;
      manager.Inititalize();
      if (!asFound) {
        // The report never loads anything itself: open the data files the machine has, and
        // create none of the missing ones.
        struct DataFile {
          std::string_view name;
          void (*load)();
        };
        // These four loaders run in this order. The ignore list has no entry here; the --as-found
        // help names it as what the engine opens at start.
        const DataFile files[] = {
            {kThreatDataFileName, modDataManager::InitializeThreatData},
            {kScanDataFileName, modDataManager::InitializeScanData},
            {kScanHistoryDataFileName, modDataManager::InitializeScanHistoryData},
            {kQuarantineDataFileName, modDataManager::InitializeQuarantineData},
        };
        for (const auto& file : files) {
          // A file is loaded only when GetAttributes succeeds on its path; the attribute value
          // itself is never used.
          uint32_t attributes = 0;
          if (machine->Files().GetAttributes(modDataManager::DataFilePath(file.name), attributes) ==
              os::kErrorSuccess) {
            file.load();
          }
        }
      }
      Info info;
      std::string report = info.Diagnostics();
      FailOnEngineError(watch, "cannot build the diagnostics report");
      auto& r = context.result;
      // Every key is always there: a count the report leaves out (its data is not loaded) is null.
      for (const auto& field : kFields) r[std::string(field.key)] = nullptr;
      // Blank lines are dropped. The label is everything before the first ": " and the value
      // everything after it, so "Quarantine Count: 4" sets quarantineCount to 4.
      for (const std::string& line : Split(report, "\r\n")) {
        if (line.empty()) continue;
        context.Print(line);
        auto colon = line.find(": ");
        if (colon == std::string::npos) continue;
        const std::string label = line.substr(0, colon);
        const std::string value = line.substr(colon + 2);
        for (const auto& field : kFields) {
          if (label != field.label) continue;
          switch (field.kind) {
            case Kind::kText:
              r[std::string(field.key)] = value;
              break;
            case Kind::kBoolean:
              // Only the exact text True gives true; "true", "1" or any other value gives false.
              r[std::string(field.key)] = value == "True";
              break;
            case Kind::kNumber:
              // atoi gives 0 for text that is not a number, so a malformed count reads as 0, not
              // null.
              r[std::string(field.key)] = std::atoi(value.c_str());
              break;
          }
        }
      }
      return kExitOk;
    };
  });
}

}  // namespace vornex::cli
