// vornex init: creates a machine image with the XP SP2 baseline (and, with --demo, sample
// threats planted across files, registry, cookies and processes).
#include <iostream>

#include "platform/emulated/baseline.h"
#include "platform/emulated/file_system.h"
#include "platform/emulated/registry.h"
#include "platform/os/host_posix.h"
#include "tools/vornex/cli.h"
#include "tools/vornex/demo.h"

namespace vornex::cli {

// Creates a new machine image at the --machine folder, refusing to replace an existing one unless
// --force is given. The new machine is made the current platform and gets the baseline planted,
// plus the sample threats with --demo. It is flushed once, after all planting.
void RegisterInit(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* cmd = app.add_subcommand("init", "Create a machine image at the --machine folder");
  static bool demo = false;
  static bool force = false;
  cmd->add_flag("--demo", demo, "Also plant sample threats and the definitions that find them");
  cmd->add_flag("--force", force, "Replace an existing machine image");
  cmd->callback([&] {
    run = [&] {
      // Without --force an existing image ends the command before anything is written; with
      // --force, Create is told to overwrite.
      if (emulated::Machine::IsImage(context.machineDir) && !force) {
        throw CommandError(kExitFailed, "a machine image exists at " +
                                            os::HostPathToUtf8(context.machineDir) +
                                            " (use --force to replace it)");
      }
      auto machine = emulated::Machine::Create(context.machineDir, emulated::BaselineState(),
                                               /*overwrite=*/force);
      // The new machine becomes the process's platform before any planting starts.
      os::UsePlatform(machine);
      emulated::PlantBaseline(*machine);
      if (demo) PlantDemo(*machine);
      // Flushed once, after both the baseline and any demo threats have been planted.
      machine->Flush();
      context.result["machine"] = os::HostPathToUtf8(context.machineDir);
      context.result["demo"] = demo;
      context.Print("Created " + std::string(demo ? "demo " : "") + "machine image at " +
                    os::HostPathToUtf8(context.machineDir));
      return kExitOk;
    };
  });
}

}  // namespace vornex::cli
