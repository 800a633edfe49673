// vornex: the command line that drives the threat audit engine on a machine image.
#include <cstdlib>
#include <iostream>

#include "base/error.h"
#include "engine/logs.h"
#include "platform/os/platform.h"
#include "store/update_library.h"
#include "tools/vornex/cli.h"

namespace vornex::cli {

std::shared_ptr<emulated::Machine> Context::OpenMachine() {
  auto machine = emulated::Machine::Open(machineDir);
  os::UsePlatform(machine);
  InstallErrorLog();
  RegisterUpdateLibrary(machine->Sh());
  return machine;
}

void Context::Print(const std::string& line) const {
  if (!json) std::cout << line << '\n';
}

}  // namespace vornex::cli

int main(int argc, char** argv) {
  using namespace vornex::cli;
  CLI::App app{
      "vornex: audits an emulated Windows machine for spyware, removes what it finds "
      "into a restorable quarantine, and keeps the scan history."};
  app.require_subcommand(1);
  Context context;
  const char* env = std::getenv("VORNEX_MACHINE");
  std::string machine = env && *env ? env : "./machine";
  app.add_option("--machine", machine,
                 "The machine image folder (default: $VORNEX_MACHINE, else ./machine)");
  app.add_flag("--json", context.json, "Print the result as one JSON document");

  std::function<int()> run;
  RegisterInit(app, context, run);
  RegisterKv(app, context, run);
  RegisterReg(app, context, run);
  RegisterThreat(app, context, run);
  RegisterIgnore(app, context, run);
  RegisterSettings(app, context, run);
  RegisterHistory(app, context, run);
  RegisterScan(app, context, run);
  RegisterClean(app, context, run);
  RegisterQuarantine(app, context, run);
  RegisterReboot(app, context, run);
  RegisterDiagnostics(app, context, run);
  // Set after the commands are added, so that only the top-level help carries it.
  app.footer(
      "Start here:\n"
      "  vornex init --demo            create ./machine with sample threats and definitions\n"
      "  vornex scan quick             find them (exit status 1 when threats are found)\n"
      "  vornex clean                  move what the last scan found into the quarantine\n"
      "  vornex quarantine list        see the quarantined threats and their QIDs\n"
      "  vornex quarantine restore QID put one back\n"
      "Each command explains itself: vornex COMMAND --help.\n"
      "Exit status: 0 done, nothing found; 1 a scan found threats; 2 wrong usage; 3 the machine "
      "image or the engine failed.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  context.machineDir = machine;
  int code = kExitFailed;
  try {
    code = run ? run() : kExitUsage;
  } catch (const CommandError& e) {
    std::cerr << "vornex: " << e.what() << '\n';
    return e.exitCode;
  } catch (const vornex::EngineError& e) {
    std::cerr << "vornex: " << e.Description() << '\n';
    return kExitFailed;
  } catch (const std::exception& e) {
    std::cerr << "vornex: " << e.what() << '\n';
    return kExitFailed;
  }
  if (context.json) std::cout << context.result.dump(2) << '\n';
  if (auto platform = vornex::os::CurrentPlatformPtr()) {
    try {
      platform->Flush();
    } catch (const std::exception& e) {
      std::cerr << "vornex: " << e.what() << '\n';
      return kExitFailed;
    }
  }
  return code;
}
