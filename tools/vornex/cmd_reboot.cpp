// vornex reboot: restarts the machine — processes that do not start with Windows end, pending
// delete-at-restart requests are carried out, and the RunOnce programs run at logon.
#include <string>
#include <vector>

#include "clean/restart_cleaner.h"
#include "engine/manager.h"
#include "platform/emulated/file_system.h"
#include "platform/emulated/machine.h"
#include "tools/vornex/cli.h"
#include "tools/vornex/engine_errors.h"

namespace vornex::cli {
namespace {

// Exit code given to every process the restart ends.
constexpr uint32_t kRestartExitCode = 0;

}  // namespace

void RegisterReboot(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* reboot = app.add_subcommand(
      "reboot",
      "Restart the machine: end processes, carry out delete-at-restart requests, run "
      "the RunOnce programs (the restart-time cleaner among them)");
  reboot->callback([&] {
    run = [&] {
      auto machine = context.OpenMachine();
      // The PIDs are collected first and ended in a second loop, so EndProcess is not called while
      // State().processes is being iterated. Processes marked system are left running.
      std::vector<uint32_t> ending;
      for (const auto& process : machine->State().processes) {
        if (!process.system) ending.push_back(process.pid);
      }
      for (uint32_t pid : ending) machine->EndProcess(pid, kRestartExitCode, "ended by restart");
      // Runs after the processes have ended and returns how many pending requests were carried
      // out.
      uint32_t renames = machine->FileSystem().RunPendingRenames();

      std::vector<std::string> programs;
      {
        // The Manager and the watch exist only for the RunOnce step. Engine errors logged during
        // it fail the command before anything is journaled or flushed.
        Manager manager;
        ErrorLogWatch watch;
        programs = modCleanerHelper::RunOnceAtLogon();
        FailOnEngineError(watch, "the restart-time programs failed");
      }
      machine->Journal("restart: " + std::to_string(ending.size()) + " processes ended, " +
                       std::to_string(renames) + " pending requests carried out, " +
                       std::to_string(programs.size()) + " RunOnce programs run");
      // The journal entry and Flush come last, once all three restart steps have succeeded.
      machine->Flush();

      context.result["processesEnded"] = ending.size();
      context.result["pendingRequests"] = renames;
      context.result["runOnce"] = programs;
      context.Print("Restarted: " + std::to_string(ending.size()) + " processes ended, " +
                    std::to_string(renames) + " pending delete-at-restart requests carried out");
      for (const auto& program : programs) context.Print("RunOnce: " + program);
      return kExitOk;
    };
  });
}

}  // namespace vornex::cli
