// zelASCleaner: the restart-time cleaner program. Started once at logon through RunOnce, it
// creates the engine on the machine, marks the cleaner as running at restart and works off what
// the last clean handed over (files, folders and registry entries that could not go then).
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>
#include <string>

#include "base/error.h"
#include "clean/restart_cleaner.h"
#include "engine/logs.h"
#include "engine/manager.h"
#include "platform/emulated/machine.h"
#include "platform/os/host_posix.h"
#include "platform/os/platform.h"
#include "tools/vornex/console.h"
#ifdef _WIN32
#include "platform/win32/win32_platform.h"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;
constexpr const char* kProgram = "zelASCleaner";

}  // namespace

int main(int argc, char** argv) {
  vornex::cli::ConsoleSession console(argc, argv);
  CLI::App app{
      "zelASCleaner: the restart-time cleaner. Removes what the last clean handed over to the "
      "next restart, then deletes the hand-over lists."};
  app.allow_windows_style_options(false);  // --machine only, as on every host
  std::string machineDir;
  app.add_option("--machine", machineDir,
                 "The machine image folder (default: $VORNEX_MACHINE, else ./machine; on "
                 "Windows, else the machine it runs on, as RunOnce starts it at logon)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }

  if (machineDir.empty()) {
    const char* env = std::getenv("VORNEX_MACHINE");
    machineDir = env && *env ? env : "";
  }
  try {
    std::shared_ptr<vornex::emulated::Machine> image;
#ifdef _WIN32
    if (machineDir.empty()) {
      vornex::os::UsePlatform(vornex::win32::MakeWin32Platform());
    }
#endif
    if (!vornex::os::CurrentPlatformPtr()) {
      image = vornex::emulated::Machine::Open(
          vornex::os::HostPathFromUtf8(machineDir.empty() ? "./machine" : machineDir));
      vornex::os::UsePlatform(image);
    }
    vornex::Manager manager;
    manager.Inititalize();
    vornex::ErrorLogWatch watch;
    vornex::modCleanerHelper::RunRestartCleaner();
    if (image) image->Journal(std::string(kProgram) + ": restart-time cleaning done");
    vornex::os::CurrentPlatform().Flush();
    if (!watch.Lines().empty()) {
      std::cerr << kProgram << ": " << watch.Lines().front() << '\n';
      return kExitFailed;
    }
  } catch (const vornex::EngineError& e) {
    std::cerr << kProgram << ": " << e.Description() << '\n';
    return kExitFailed;
  } catch (const std::exception& e) {
    std::cerr << kProgram << ": " << e.what() << '\n';
    return kExitFailed;
  }
  return kExitOk;
}
