// vornex diagnostics: the engine's diagnostics report, after the engine has opened its data the
// way a scan would, so that the report shows the machine's definitions and stores.
#include <cstdint>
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

void RegisterDiagnostics(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* cmd = app.add_subcommand(
      "diagnostics",
      "Print the engine's diagnostics: its version, the definition versions and what its data "
      "files hold");
  static bool asFound = false;
  cmd->add_flag("--as-found", asFound,
                "Report only what the engine opens at start (the ignore list), loading nothing "
                "else");
  cmd->callback([&] {
    run = [&] {
      auto machine = context.OpenMachine();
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
        const DataFile files[] = {
            {kThreatDataFileName, modDataManager::InitializeThreatData},
            {kScanDataFileName, modDataManager::InitializeScanData},
            {kScanHistoryDataFileName, modDataManager::InitializeScanHistoryData},
            {kQuarantineDataFileName, modDataManager::InitializeQuarantineData},
        };
        for (const auto& file : files) {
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
      for (const std::string& line : Split(report, "\r\n")) {
        if (line.empty()) continue;
        context.Print(line);
        auto colon = line.find(": ");
        if (colon != std::string::npos) r[line.substr(0, colon)] = line.substr(colon + 2);
      }
      return kExitOk;
    };
  });
}

}  // namespace vornex::cli
