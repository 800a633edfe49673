// vornex: the command line that drives the threat audit engine on a machine image.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <regex>
#include <vector>

#include "base/error.h"
#include "engine/logs.h"
#include "engine/product.h"
#include "platform/emulated/file_system.h"
#include "platform/os/host_posix.h"
#include "platform/os/platform.h"
#include "store/update_library.h"
#include "tools/vornex/cli.h"
#include "tools/vornex/engine_errors.h"

namespace vornex::cli {

// Both branches end the same way. The machine becomes the current platform before InstallErrorLog,
// which takes no machine, runs and before the update library is registered on its shell. Code that
// asks for the current platform, such as os::CurrentPlatformPtr at the end of main, then finds
// this machine. A live run gets the Win32 platform; on other hosts OpenLiveMachine throws a usage
// error. Otherwise the image folder in machineDir is opened.
std::shared_ptr<os::Platform> Context::OpenPlatform() {
  std::shared_ptr<os::Platform> machine;
  if (live) {
    machine = OpenLiveMachine();
  } else {
    machine = emulated::Machine::Open(machineDir);
  }
  os::UsePlatform(machine);
  InstallErrorLog();
  RegisterUpdateLibrary(machine->Sh());
  return machine;
}

// The live case is refused before anything is opened. The cast below therefore only ever sees what
// emulated::Machine::Open returned through OpenPlatform, so it is exact.
std::shared_ptr<emulated::Machine> Context::OpenMachine() {
  if (live) {
    throw CommandError(kExitUsage,
                       "this command works on a machine image only: name one with --machine DIR");
  }
  return std::static_pointer_cast<emulated::Machine>(OpenPlatform());
}

// In --json mode nothing goes to standard output here. That output then holds only the one
// document that main prints from context.result once the command has returned.
void Context::Print(const std::string& line) const {
  if (!json) std::cout << line << '\n';
}

// The engine keeps its error log in its own folder under a Windows path. On a machine image that
// path is mapped to the host file that holds it, so the user can open it. On the live machine, or
// when the image cannot map it, the Windows path is given as it stands. The scan test expects the
// host path of errors.log in standard error.
std::string ErrorLogHostPath(os::Platform& machine) {
  std::string windows =
      machine.Sh().EngineFolder() + "\\" + std::string(modCommon::kErrorLogFileName);
  auto* image = dynamic_cast<emulated::Machine*>(&machine);
  if (!image) return windows;
  auto host = image->FileSystem().HostPath(windows);
  return host ? os::HostPathToUtf8(*host) : windows;
}

// Silent when the watch caught nothing. Otherwise one warning counts the lines, quotes only the
// first through EngineErrorText and points at the log, e.g. "the engine logged 2 error(s) during
// clean (the first: ...); see <path>".
void WarnEngineErrors(const ErrorLogWatch& watch, os::Platform& machine,
                      const std::string& during) {
  if (watch.Lines().empty()) return;
  Warn("the engine logged " + std::to_string(watch.Lines().size()) + " error(s) during " + during +
       " (the first: " + EngineErrorText(watch.Lines().front()) + "); see " +
       ErrorLogHostPath(machine));
}

// Warnings go to standard error, so they never mix with a --json document on standard output.
void Warn(const std::string& text) { std::cerr << "vornex: warning: " << text << '\n'; }

// Shortens a line to width columns, keeping its start and its end around "...". Example with width
// 10 and the 16 letters "abcdefghijklmnop": keep is 7 and headColumns 3, so the head stops before
// "d" and the tail takes the last 4 characters, giving "abc...mnop", exactly 10 columns. Text that
// already fits comes back unchanged, and a width of 3 or less leaves only dots.
std::string FitWidth(const std::string& text, std::size_t width) {
  // Columns are counted as UTF-8 characters: continuation bytes take none.
  auto columns = [](std::string_view s) {
    std::size_t n = 0;
    // A UTF-8 continuation byte has the bit pattern 10xxxxxx; every other byte begins a character.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  };
  if (columns(text) <= width) return text;
  if (width <= 3) return std::string(width, '.');
  // Keep the head and the tail (the end of a path says most), cut on character boundaries.
  const std::size_t keep = width - 3;
  const std::size_t headColumns = keep / 2;
  std::size_t head = 0;
  // head moves over whole characters and stops at the lead byte of character headColumns + 1, so
  // the cut never splits a multibyte character.
  for (std::size_t n = 0; head < text.size(); ++head) {
    if ((static_cast<unsigned char>(text[head]) & 0xC0) != 0x80 && n++ == headColumns) break;
  }
  std::size_t tail = text.size();
  // Walks back byte by byte and counts a character at each lead byte. It stops at a lead byte once
  // keep - headColumns characters are counted, so text.substr(tail) starts on a character
  // boundary.
  for (std::size_t n = 0; tail > 0;) {
    if ((static_cast<unsigned char>(text[tail - 1]) & 0xC0) != 0x80) {
      if (n == keep - headColumns) break;
      ++n;
    }
    --tail;
  }
  return text.substr(0, head) + "..." + text.substr(tail);
}

// At most 11 digits are read, so value cannot overflow long long. A sign, a blank, any other
// character or a twelfth digit leaves i short of the end, and the text is refused. Examples:
// "12abc" stops at i = 2; "99999999999" is above the range; "0", "-1" and "" are refused as well;
// "42" gives 42.
int32_t ParseThreatID(const std::string& text) {
  std::size_t i = 0;
  long long value = 0;
  for (; i < text.size() && i < 11 && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
  }
  if (text.empty() || i != text.size() || value < 1 || value > 2147483646) {
    throw CommandError(kExitUsage,
                       "'" + text + "' is not a threat ID (a number from 1 to " + "2147483646)");
  }
  return static_cast<int32_t>(value);
}

// --yes answers for the user. Without a terminal on both standard input and standard error nothing
// is read: the command fails with a usage error that names --yes. End of input counts as no. So
// does every answer except the five spellings of yes below, an empty line included.
bool Confirm(bool yes, const std::string& question) {
  if (yes) return true;
  if (!InputIsTerminal() || !ErrorIsTerminal()) {
    throw CommandError(kExitUsage, question + ": add --yes to confirm (no terminal to ask on)");
  }
  std::cerr << question << "? [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes";
}

// Turns an engine date into "YYYY-MM-DDTHH:MM:SS+HH:MM", or JSON null for an invalid date or the
// value 0. tm_isdst = -1 lets mktime decide whether summer time applied on that date. Example: an
// offset of 19800 seconds prints "+05:30" (19800 / 3600 = 5, 19800 / 60 % 60 = 30), and -18000
// prints "-05:00". When mktime fails, the offset stays 0 and prints "+00:00".
nlohmann::ordered_json IsoDate(const Date& date) {
  if (!date.IsValid() || date.Value() == 0.0) return nullptr;
  Date::Parts p = date.Split();
  // The engine keeps local times; the offset is the host's at that date.
  std::tm local{};
  local.tm_year = p.year - 1900;
  local.tm_mon = p.month - 1;
  local.tm_mday = p.day;
  local.tm_hour = p.hour;
  local.tm_min = p.minute;
  local.tm_sec = p.second;
  local.tm_isdst = -1;
  long offset = 0;
  const std::time_t time = std::mktime(&local);
  if (time != static_cast<std::time_t>(-1)) {
#ifdef _WIN32
    // Windows' tm carries no offset: the local fields read as UTC, less the time itself.
    std::tm fields = local;
    offset = static_cast<long>(_mkgmtime(&fields) - time);
#else
    // On POSIX, mktime fills tm_gmtoff with the offset east of UTC in seconds.
    offset = local.tm_gmtoff;
#endif
  }
  const char sign = offset < 0 ? '-' : '+';
  offset = offset < 0 ? -offset : offset;
  // A four-digit year gives 25 characters. The 40-byte buffer leaves room for wider fields, and
  // snprintf would cut rather than overflow.
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", p.year, p.month,
                p.day, p.hour, p.minute, p.second, sign, offset / 3600, offset / 60 % 60);
  return std::string(text);
}

// Parses text in the engine's general date form. Text that does not parse gives JSON null, just as
// an invalid date does.
nlohmann::ordered_json IsoDate(const std::string& generalDateText) {
  auto date = Date::Parse(generalDateText);
  return date ? IsoDate(*date) : nullptr;
}

namespace {

// The options every command takes, wherever they stand on the line.
struct GlobalOptions {
  // Empty when --machine was not given; main then falls back to $VORNEX_MACHINE.
  std::string machine;
  bool json = false;
  bool verbose = false;
};

// The same variables are bound on every command at every depth, so "--json scan quick" and "scan
// quick --json" set the same flag. This must run after all commands are registered, as main does,
// or the commands added later would lack the options.
void AddGlobalOptions(CLI::App& app, GlobalOptions& globals) {
  app.add_option("--machine", globals.machine,
                 "The machine image folder (default: $VORNEX_MACHINE, else ./machine; on "
                 "Windows, else the machine vornex runs on)");
  app.add_flag("--json", globals.json, "Print the result as one JSON document");
  app.add_flag("--verbose", globals.verbose,
               "Print every message of a clean pass, not only its progress line");
  for (CLI::App* sub : app.get_subcommands({})) AddGlobalOptions(*sub, globals);
}

// Gives every command at any depth the exit status help. The top-level app is not touched here;
// main gives it its own longer footer.
void AddExitStatusFooter(CLI::App& app) {
  for (CLI::App* sub : app.get_subcommands({})) {
    sub->footer(std::string(kExitStatusHelp));
    AddExitStatusFooter(*sub);
  }
}

// Builds the words a user types to reach app by walking up its parents and putting each name in
// front, e.g. "vornex history list". An app with an empty name reads as "vornex".
std::string CommandPath(const CLI::App* app) {
  std::string path;
  for (; app != nullptr; app = app->get_parent()) {
    path = app->get_name().empty() ? "vornex" + (path.empty() ? "" : " " + path)
                                   : app->get_name() + (path.empty() ? "" : " " + path);
  }
  return path;
}

// Walks the words of the command line the way the parser will, and names the first word that
// should be a command and is not one ("unknown command 'quik'"), or the command that lacks its
// subcommand. Nothing when the line names its commands correctly.
std::optional<std::string> MisnamedCommand(CLI::App& app, int argc, char** argv,
                                           std::string& commandPath) {
  // commandPath ends as the deepest command that matched; main uses it for the hint it adds to
  // parse errors.
  CLI::App* current = &app;
  commandPath = "vornex";
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // Words after "--" are arguments, never command names.
    if (word == "--") break;
    if (word.size() > 1 && word[0] == '-') {
      // Help and version are left to the parser, which answers them even on an incomplete line.
      if (word == "--help" || word == "-h" || word == "--version") return std::nullopt;
      // "--name=value" carries its value in the same word, so no following word is skipped.
      if (word.find('=') != std::string::npos) continue;
      // An option that takes a value takes the next word with it.
      for (CLI::App* scope = current; scope != nullptr; scope = scope->get_parent()) {
        // The lookup tries the current command, then its parents. Only an option that needs a
        // value and is not positional skips a word. Flags and unknown options skip nothing, and
        // the parser reports unknown ones later.
        const CLI::Option* option = scope->get_option_no_throw(word);
        if (option != nullptr) {
          if (option->get_items_expected_min() > 0 && !option->get_positional()) ++i;
          break;
        }
      }
      continue;
    }
    // A command without subcommands reads the remaining words as its own arguments, so the walk
    // ends there.
    if (current->get_subcommands({}).empty()) break;
    CLI::App* sub = nullptr;
    // check_name matches a command's name or its aliases; if several matched, the last one would
    // win.
    for (CLI::App* candidate : current->get_subcommands({})) {
      if (candidate->check_name(word)) sub = candidate;
    }
    if (sub == nullptr) {
      return current == &app ? "unknown command '" + word + "' (see 'vornex --help')"
                             : "unknown command '" + word + "' for '" + CommandPath(current) +
                                   "' (see '" + CommandPath(current) + " --help')";
    }
    current = sub;
    commandPath = CommandPath(current);
  }
  // The walk ended on a command that only groups others, e.g. "vornex history". Its subcommands
  // are listed in the order they were registered.
  if (!current->get_subcommands({}).empty()) {
    std::string names;
    for (const CLI::App* sub : current->get_subcommands({})) {
      names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    return "'" + CommandPath(current) + "' needs a command: " + names;
  }
  return std::nullopt;
}

// One line: CLI11's messages carry their own line breaks, and the JSON parser's carry its
// internal error codes.
std::string OneLine(std::string text) {
  // The pattern removes prefixes of the form "[json.exception.parse_error.N] " from nlohmann::json
  // messages. It is static, so it is compiled once. Line breaks become spaces and trailing spaces
  // are dropped, so every error main prints stays on one line.
  static const std::regex kParserCode(R"(\[json\.exception\.[a-z_]+\.[0-9]+\] )");
  text = std::regex_replace(text, kParserCode, "");
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

}  // namespace vornex::cli

// The order of work is: build the command tree, check the command words, parse, settle the
// machine, run the chosen command, print the JSON result and flush the platform. Usage errors
// return kExitUsage and failures kExitFailed; otherwise main returns the command's own code.
int main(int argc, char** argv) {
  using namespace vornex::cli;
  ConsoleSession console(argc, argv);
  CLI::App app{
      "vornex: audits an emulated Windows machine for spyware, removes what it finds "
      "into a restorable quarantine, and keeps the scan history."};
  app.name("vornex");
  // Options are --name everywhere: a word such as /WINDOWS is a path, also on Windows (where
  // CLI11 would read it as an option). Subcommands take this over when they are added.
  app.allow_windows_style_options(false);
  // A line that names no command, such as a bare "vornex", fails parsing; the tests expect exit
  // status 2 for it.
  app.require_subcommand(1);
  app.set_version_flag("--version", "vornex " + vornex::EngineVersionText());
  Context context;
  GlobalOptions globals;

  std::function<int()> run;
  // Each Register call adds its commands and can fill run. If run is still empty after parsing,
  // main returns kExitUsage.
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
  // Comes after every Register call, so the global options and the exit status footer reach each
  // command.
  AddGlobalOptions(app, globals);
  AddExitStatusFooter(app);
  // Set after the commands are added, so that only the top-level help carries it.
  app.footer(
      "Start here:\n"
      "  vornex init --demo            create ./machine with sample threats and definitions\n"
      "  vornex scan quick             find them (exit status 1 when threats are found)\n"
      "  vornex clean                  move what the last scan found into the quarantine\n"
      "  vornex quarantine list        see the quarantined threats and their QIDs\n"
      "  vornex quarantine restore QID put one back\n"
      "Each command explains itself: vornex COMMAND --help.\n"
      "--machine, --json and --verbose go anywhere on the line.\n" +
      std::string(kExitStatusHelp));

  std::string commandPath;
  // Runs before parse, so a misspelt or missing command gets a plain message of its own. It also
  // sets commandPath for the hint added to any parse error.
  if (auto error = MisnamedCommand(app, argc, argv, commandPath)) {
    std::cerr << "vornex: " << *error << '\n';
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // CLI::App::exit prints the help or version text and returns its exit code.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Parse errors are flattened to one line and point at the help of the deepest command named.
    std::cerr << "vornex: " << OneLine(e.what()) << " (see '" << commandPath << " --help')\n";
    return kExitUsage;
  }
  // --machine beats $VORNEX_MACHINE, and an empty variable counts as unset.
  if (globals.machine.empty()) {
    const char* env = std::getenv("VORNEX_MACHINE");
    globals.machine = env && *env ? env : "";
  }
#ifdef _WIN32
  // On Windows a run that names no image at all works on the live machine. On other hosts, and
  // whenever an image is named, machineDir decides, with ./machine as the default.
  context.live = globals.machine.empty();
#endif
  context.machineDir =
      vornex::os::HostPathFromUtf8(globals.machine.empty() ? "./machine" : globals.machine);
  context.json = globals.json;
  context.verbose = globals.verbose;
  int code = kExitFailed;
  // A CommandError carries its own exit status; engine errors and any other exception are
  // failures. Each prints one "vornex: ..." line, and no JSON result is printed after a throw.
  try {
    code = run ? run() : kExitUsage;
  } catch (const CommandError& e) {
    std::cerr << "vornex: " << OneLine(e.what()) << '\n';
    return e.exitCode;
  } catch (const vornex::EngineError& e) {
    std::cerr << "vornex: " << OneLine(e.Description()) << '\n';
    return kExitFailed;
  } catch (const std::exception& e) {
    std::cerr << "vornex: " << OneLine(e.what()) << '\n';
    return kExitFailed;
  }
  // Printed once, after the command has returned without a throw, whatever its code, e.g. 1 after
  // a scan that found threats. dump(2) gives the two-space indentation the tests compare against.
  if (context.json && !context.result.is_null()) std::cout << context.result.dump(2) << '\n';
  // The current platform is flushed last, for every code. A flush that throws turns the run into a
  // failure.
  if (auto platform = vornex::os::CurrentPlatformPtr()) {
    try {
      platform->Flush();
    } catch (const std::exception& e) {
      std::cerr << "vornex: " << OneLine(e.what()) << '\n';
      return kExitFailed;
    }
  }
  return code;
}
