// Shared frame of the vornex command line: the options every command sees, the machine it
// works on, output as text or one JSON document, and the exit codes.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/date.h"
#include "platform/emulated/machine.h"
#include "tools/vornex/console.h"

namespace vornex {
class Manager;
}

namespace vornex::cli {

// Exit status: 0 done and nothing found; 1 a scan found threats; 2 wrong usage; 3 the machine
// image or the engine failed; 130 a scan stopped by Ctrl-C (as shells report an interrupt),
// whatever it found.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFound = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailed = 3;
inline constexpr int kExitAborted = 130;
inline constexpr std::string_view kExitStatusHelp =
    "Exit status:\n"
    "  0    done, nothing found\n"
    "  1    threats found\n"
    "  2    wrong usage\n"
    "  3    the machine image or the engine failed (the reason is on standard error)\n"
    "  130  a scan stopped by Ctrl-C (the partial scan is filed)";

// A failure the user can act on: printed as one line on standard error with its exit code.
struct CommandError : std::runtime_error {
  CommandError(int code, const std::string& message)
      : std::runtime_error(message), exitCode(code) {}
  int exitCode;
};

struct Context {
  std::filesystem::path machineDir;
  bool json = false;
  bool verbose = false;
  // The result document of a command run with --json (printed once at the end).
  nlohmann::ordered_json result = nlohmann::ordered_json::object();

  // Set on Windows when neither --machine nor $VORNEX_MACHINE names an image: commands then work
  // on the machine the program runs on.
  bool live = false;

  // Opens the machine the command works on (the image, or the live machine) and makes it the
  // platform of this thread.
  std::shared_ptr<os::Platform> OpenPlatform();
  // Opens the machine image for a command that only works on one (wrong usage on the live
  // machine).
  std::shared_ptr<emulated::Machine> OpenMachine();
  // Prints a line of text output (suppressed with --json).
  void Print(const std::string& line) const;
};

// A warning: one line on standard error, "vornex: warning: ...".
void Warn(const std::string& text);

// text cut to at most width columns (UTF-8 aware), with "..." in the middle where it is cut.
std::string FitWidth(const std::string& text, std::size_t width);

// A threat ID typed by the user: a whole number from 1 to 2147483647, else a usage error that
// names what was given.
int32_t ParseThreatID(const std::string& text);

// A machine path the user typed, in the engine's canonical form ("C:\A\b": either separator,
// repeated ones collapsed, "." and ".." settled); exit 3 naming it when there is no such file (or,
// with folder, folder) on the machine, wrong usage when it is the other kind.
std::string MachinePath(os::Platform& machine, const std::string& typed, bool folder);

// The machine vornex runs on, as a platform (Windows only; elsewhere a failure that says so), and
// a path typed for it in the same canonical form MachinePath gives ("" when it does not exist).
std::shared_ptr<os::Platform> OpenLiveMachine();
std::string LiveMachinePath(const std::string& typed);

// On the live machine, a step that changes the system needs administrator rights: a failure
// that says so otherwise (what names the step, e.g. "cleaning").
void RequireAdministrator(const Context& context, Manager& manager, const std::string& what);

// Asks on the terminal before a destructive step; without a terminal the step needs --yes.
// Returns false when the user says no.
bool Confirm(bool yes, const std::string& question);

// The typed forms of the JSON schema: an ISO 8601 date with the local offset, or null for a date
// that is not set or cannot be read.
nlohmann::ordered_json IsoDate(const Date& date);
nlohmann::ordered_json IsoDate(const std::string& generalDateText);

// Each command group adds its subcommands to app; the handlers return an exit code.
using Registrar = void (*)(CLI::App& app, Context& context, std::function<int()>& run);
void RegisterInit(CLI::App& app, Context& context, std::function<int()>& run);
void RegisterKv(CLI::App& app, Context& context, std::function<int()>& run);
void RegisterReg(CLI::App& app, Context& context, std::function<int()>& run);
void RegisterThreat(CLI::App& app, Context& context, std::function<int()>& run);
void RegisterIgnore(CLI::App& app, Context& context, std::function<int()>& run);
void RegisterSettings(CLI::App& app, Context& context, std::function<int()>& run);
void RegisterHistory(CLI::App& app, Context& context, std::function<int()>& run);
void RegisterScan(CLI::App& app, Context& context, std::function<int()>& run);
void RegisterClean(CLI::App& app, Context& context, std::function<int()>& run);
void RegisterQuarantine(CLI::App& app, Context& context, std::function<int()>& run);
void RegisterReboot(CLI::App& app, Context& context, std::function<int()>& run);
void RegisterDiagnostics(CLI::App& app, Context& context, std::function<int()>& run);

}  // namespace vornex::cli
