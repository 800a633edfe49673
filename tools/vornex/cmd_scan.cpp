// vornex scan: runs the quick or exhaustive scan or one scan step on the machine, files it in
// the scan history, prints the threats found and optionally writes the scan results XML.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/pump.h"
#include "catalog/threat_lite.h"
#include "engine/info.h"
#include "engine/logs.h"
#include "engine/manager.h"
#include "engine/state.h"
#include "history/scan_history.h"
#include "platform/emulated/file_system.h"
#include "platform/emulated/path_mapper.h"
#include "platform/os/host_io.h"
#include "platform/os/host_posix.h"
#include "platform/os/platform.h"
#include "platform/registry.h"
#include "scan/scan.h"
#include "scan/scanner.h"
#include "scan/scanner_callback.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"
#include "tools/vornex/cli.h"
#include "tools/vornex/engine_errors.h"
#include "tools/vornex/json_out.h"
#include "tools/vornex/scan_html.h"

namespace vornex::cli {
namespace {

// Set by the first Ctrl-C during a scan.
std::atomic<bool> gInterrupted{false};

// Draws progress on standard error (one redrawn line fitted to the terminal's width), reports
// each new location found, and turns Ctrl-C into Scanner.AbortScan.
class ProgressSink : public __ScannerCallback {
 public:
  // The width is the terminal's width less one, but at least 10. An 80-column terminal gives lines
  // of at most 79 characters.
  explicit ProgressSink(Scanner& scanner)
      : scanner_(scanner),
        terminal_(ErrorIsTerminal()),
        // The last column is left free: writing into it makes some terminals wrap.
        width_(static_cast<std::size_t>(std::max(TerminalWidth() - 1, 10))) {}

  // items_ counts every location even without a terminal. The line is redrawn only on a terminal
  // and at most once per kRedrawInterval, so a fast walk does not flood standard error.
  void StartingLocation(const std::string& szLocation, enScanType) override {
    ++items_;
    if (!terminal_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    std::string counts = std::to_string(items_) + " scanned, " + std::to_string(found_) + " found";
    std::string line = FitWidth(counts + "  " + szLocation, width_);
    // "\r\x1b[K" returns to the start of the line and erases it, so each draw replaces the
    // previous one.
    std::cerr << "\r\x1b[K" << line << std::flush;
    drawn_ = true;
  }
  void ThreatDetected(const std::string& szLocation, enScanType ScanType,
                      int32_t ThreatID) override {
    ++found_;
    // The progress line is erased first, so the found line starts at the line's beginning and
    // stays on screen below later redraws.
    Clear();
    std::cerr << "found threat " << ThreatID << " (" << ScanTypeName(ScanType)
              << "): " << szLocation << '\n';
  }
  void ScanAborted(const std::string& szReason) override {
    Clear();
    std::cerr << "scan aborted" << (szReason.empty() ? "" : ": " + szReason) << '\n';
  }
  // The bool argument is left untouched; an abort goes through Scanner::AbortScan in
  // CheckInterrupt.
  void RequestScanAbort(bool&) override { CheckInterrupt(); }

  // Called between items as well, so that walks without events stop too.
  void CheckInterrupt() {
    // aborted_ makes AbortScan run at most once, however often the check is reached after Ctrl-C.
    if (gInterrupted && !aborted_) {
      aborted_ = true;
      scanner_.AbortScan("");
    }
  }
  bool Aborted() const { return aborted_; }
  void Clear() {
    if (drawn_) std::cerr << "\r\x1b[K" << std::flush;
    drawn_ = false;
  }

 private:
  static constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

  Scanner& scanner_;
  bool terminal_;
  std::size_t width_;
  bool drawn_ = false;
  bool aborted_ = false;
  long long items_ = 0;
  long long found_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// What one scan command runs, and which of its steps this build leaves out.
// What a scan command is pointed at: the machine, or one file or folder the user names.
enum class Target { kMachine, kFile, kFolder };

// When completesItself is false, RunScan calls SetScanComplete after run returns; only quick and
// exhaustive set it to true. target decides whether RunScan resolves options.path as a file, as a
// folder, or not at all.
struct ScanCommand {
  std::function<void(Scanner&, const std::string& path)> run;
  bool completesItself = false;
  std::vector<std::string_view> steps;  // the Scanner steps it runs
  Target target = Target::kMachine;
};

struct ScanOptions {
  std::string xmlFile;
  std::string htmlFile;
  bool scheduled = false;
  std::string path;
  bool recursive = false;
  bool includeFolders = false;
  bool quick = false;
  bool modules = false;
};

// Returns the entries of steps that also appear in PendingScanSteps, in the pending list's order.
// For steps {"ScanProcesses", "ScanCustom"} and a pending list holding only "ScanCustom", the
// result is {"ScanCustom"}.
std::vector<std::string> LeftOut(const std::vector<std::string_view>& steps) {
  std::vector<std::string> leftOut;
  for (std::string_view pending : PendingScanSteps()) {
    for (std::string_view step : steps) {
      if (step == pending) leftOut.emplace_back(pending);
    }
  }
  return leftOut;
}

// The separator is added only once text is non-empty. {"a", "b"} with ", " gives "a, b", and an
// empty list gives "".
std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// What the scan could find with: the loaded catalog and scan locations.
struct Definitions {
  bool loaded = false;
  std::string version;
  std::string problem;
};

// Counts the catalog's threats and the entries of six scan-location lists in the current engine
// state; a missing collection or child counts as 0. An empty catalog is reported in preference to
// empty locations. loaded is true only when neither problem applies, and the version is read
// either way.
Definitions LoadedDefinitions() {
  Definitions d;
  const EngineState& state = CurrentEngineState();
  auto count = [](const std::shared_ptr<KVCollection>& data, std::string_view key) {
    auto child = data ? data->Child(key) : nullptr;
    return child ? child->Count() : 0;
  };
  int32_t threats = count(state.threatData, kThreatsKey);
  auto locations = state.scanData ? state.scanData->Child(kScanLocationsKey) : nullptr;
  int32_t listed = 0;
  for (std::string_view list :
       {kFilesMD5Key, kFilesNameKey, kFilesPathKey, kFoldersKey, kRegistryKey, kCookiesKey}) {
    listed += count(locations, list);
  }
  Info info;
  d.version = info.DBVersionThreatData();
  if (threats == 0) {
    d.problem = "the threat catalog (" + std::string(kThreatDataFileName) + ") holds no threats";
  } else if (listed == 0) {
    d.problem = "the scan locations (" + std::string(kScanDataFileName) + ") list nothing";
  }
  d.loaded = d.problem.empty();
  return d;
}

// Replaces the whole result with the scan summary, then adds the definitions state and the
// left-out steps. Each detection is both added to the JSON array and printed through the callback
// passed to DetectedThreatJson.
void Report(Context& context, vornex::Scan& scan, const std::vector<std::string>& leftOut,
            const Definitions& definitions) {
  auto& r = context.result;
  r = ScanSummaryJson(scan);
  r["definitionsLoaded"] = definitions.loaded;
  r["definitionsVersion"] = definitions.version;
  r["stepsLeftOut"] = leftOut;

  context.Print("Scan " + scan.ScanID());
  context.Print("Started " + scan.StartDate().ToString() + ", ended " + scan.EndDate().ToString() +
                (scan.TotalScanTime().empty() ? "" : " (" + scan.TotalScanTime() + ")"));
  if (!scan.AbortReason().empty()) context.Print("Aborted: " + scan.AbortReason());
  context.Print("Scanned: " + std::to_string(scan.ScannedProcessCount()) + " processes, " +
                std::to_string(scan.ScannedFileCount()) + " files, " +
                std::to_string(scan.ScannedRegistryCount()) + " registry entries, " +
                std::to_string(scan.ScannedCookieCount()) + " cookies");
  if (!leftOut.empty()) {
    context.Print("Not yet part of this scan (their detection modules are not built in): " +
                  Join(leftOut, ", "));
  }

  auto threats = nlohmann::ordered_json::array();
  const auto& detections = scan.DetectedThreats();
  // The "(no definitions loaded)" note keeps zero findings on an empty catalog from reading like a
  // clean machine.
  context.Print(std::to_string(detections->Count()) + " threat(s) found" +
                (definitions.loaded ? "" : " (no definitions loaded)"));
  for (const auto& detection : *detections) {
    threats.push_back(
        DetectedThreatJson(*detection, [&](const std::string& line) { context.Print(line); }));
  }
  r["threats"] = std::move(threats);
}

// A host file a report is written to: refused before the scan when it cannot be written.
void CheckReportFile(const std::string& file, const char* option) {
  // An empty name means this report was not asked for.
  if (file.empty()) return;
  std::error_code ec;
  const std::filesystem::path path = os::HostPathFromUtf8(file);
  // A folder is refused with kExitUsage before any scan work. is_directory and exists take ec, so
  // a failed query counts as "not a folder" or "not existing" instead of throwing.
  if (std::filesystem::is_directory(path, ec)) {
    throw CommandError(kExitUsage, std::string(option) + " " + file + ": is a folder");
  }
  const bool existed = std::filesystem::exists(path, ec);
  {
    // Opened for appending: an existing report is not cut short before the scan has run.
    errno = 0;
    // errno is reset just before the open, so only an error set by the open is added to the
    // message.
    std::ofstream probe(path, std::ios::binary | std::ios::app);
    if (!probe) {
      throw CommandError(
          kExitUsage, std::string(option) + " " + file + ": cannot be written" +
                          (errno != 0 ? ": " + std::string(std::strerror(errno)) : std::string()));
    }
  }
  // Existence was noted before the probe created the file. A file that was not there before is
  // removed again, and an existing one keeps its contents.
  if (!existed) std::filesystem::remove(path, ec);
}

// "C:\X" gives "C:\X\", "C:\" stays as it is, and an empty folder gives "\".
std::string WithBackslash(const std::string& folder) {
  return !folder.empty() && folder.back() == '\\' ? folder : folder + "\\";
}

// Every folder below folder, at every level, parents before children; links are not entered.
void SubFolders(const std::string& folder, std::vector<std::string>& out) {
  // Lists the folder's direct subfolders first, then recurses into each in turn, so out holds
  // every parent before the folders below it. Returning !gInterrupted from the Find callback stops
  // the listing after Ctrl-C.
  std::vector<std::string> here;
  os::CurrentPlatform().Files().Find(WithBackslash(folder) + "*", [&](const os::FindData& e) {
    // "." and ".." are skipped, and reparse points are not entered, so links are not followed into
    // the tree.
    if ((e.attributes & os::kAttrDirectory) && !(e.attributes & os::kAttrReparsePoint) &&
        e.name != "." && e.name != "..") {
      here.push_back(WithBackslash(folder) + e.name);
    }
    return !gInterrupted;
  });
  for (auto& sub : here) {
    if (gInterrupted) return;
    out.push_back(sub);
    SubFolders(out.back(), out);
  }
}

// Runs in a fixed order: report files are checked, the platform is opened, the target path is
// resolved, the scanner is initialized, the scan runs with Ctrl-C caught, and the results are
// reported. Then the history is checked and the reports are written. The exit code is
// kExitAborted, kExitFound or kExitOk, in that precedence.
int RunScan(Context& context, const ScanOptions& options, const ScanCommand& command) {
  CheckReportFile(options.xmlFile, "--xml");
  CheckReportFile(options.htmlFile, "--html");
  auto machine = context.OpenPlatform();
  std::string path;
  // MachinePath throws for a missing path or the wrong kind, before the Manager or scanner is
  // created.
  if (command.target == Target::kFile) path = MachinePath(*machine, options.path, false);
  if (command.target == Target::kFolder) path = MachinePath(*machine, options.path, true);
  Manager manager;
  manager.Inititalize();
  std::shared_ptr<Scanner> scanner = manager.Scanner();
  if (!scanner) throw CommandError(kExitFailed, "cannot open the scanner");

  ErrorLogWatch watch;
  scanner->IsScheduledScan(options.scheduled);
  // InitializeScan must succeed before Scanner::Scan is asked for the scan object.
  if (!scanner->InitializeScan()) {
    throw CommandError(kExitFailed, "the scan cannot start: the scan locations (" +
                                        std::string(kScanDataFileName) + ") could not be loaded");
  }
  const Definitions definitions = LoadedDefinitions();
  // Missing definitions only warn: the scan still runs and is filed.
  if (!definitions.loaded) {
    Warn("no threat definitions are loaded: " + definitions.problem +
         ", so this scan cannot find anything (set VORNEX_DEFINITIONS_URL, or try 'vornex init "
         "--demo --force' for sample definitions)");
  }
  std::shared_ptr<vornex::Scan> scan = scanner->Scan();
  auto sink = std::make_shared<ProgressSink>(*scanner);
  // The cookie returned by Connect is kept so the sink can be disconnected after the scan.
  uint32_t cookie = scan->Callback()->Connect(sink);

  {
    // The interrupt catcher and the replacement message pump exist only in this block. Ctrl-C sets
    // gInterrupted while the scan runs, the pump lets the sink check it between items, and the
    // previous pump is put back afterwards.
    InterruptCatcher catcher(gInterrupted);
    auto previousPump = SetMessagePump([sink] { sink->CheckInterrupt(); });
    command.run(*scanner, path);
    // Single-step commands leave the scan open, so it is marked complete here.
    if (!command.completesItself) scanner->SetScanComplete();
    SetMessagePump(std::move(previousPump));
  }
  // Erases any progress line left on screen before the report is printed.
  sink->Clear();
  scan->Callback()->Disconnect(cookie);

  Report(context, *scan, LeftOut(command.steps), definitions);
  // A scan that could not be filed is lost to the history: that is a failure, whatever it found.
  if (ScanHistory().GetLastScanID() != scan->ScanID()) {
    // The history's last scan ID must be this scan's. Otherwise the first logged engine error, if
    // any, is shown along with the host path of the error log.
    throw CommandError(
        kExitFailed,
        "the scan ran but could not be filed in the scan history" +
            (watch.Lines().empty() ? "" : ": " + EngineErrorText(watch.Lines().front())) +
            " (see " + ErrorLogHostPath(*machine) + ")");
  }
  // Engine errors logged during a scan that was filed only produce warnings.
  WarnEngineErrors(watch, *machine, "the scan");
  // xmlFile and htmlFile are JSON null when no report was asked for, else the file name given.
  auto fileOrNull = [](const std::string& file) {
    return file.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(file);
  };
  context.result["xmlFile"] = fileOrNull(options.xmlFile);
  context.result["htmlFile"] = fileOrNull(options.htmlFile);
  if (!options.xmlFile.empty()) {
    std::string xml = scan->GetScanResultsXML();
    // An empty XML string is taken as a failure to build the results; the scan stays filed.
    if (xml.empty()) {
      throw CommandError(kExitFailed, "the scan was filed, but its results XML could not be built");
    }
    std::error_code ec;
    if (!os::AtomicWriteHostFile(os::HostPathFromUtf8(options.xmlFile), xml, ec)) {
      throw CommandError(kExitFailed, "cannot write " + options.xmlFile + ": " + ec.message());
    }
    context.Print("Wrote the scan results XML to " + options.xmlFile);
  }
  if (!options.htmlFile.empty()) {
    ReportHeading heading;
    heading.machine = os::HostPathToUtf8(context.machineDir);
    // The heading names the machine folder, or "this computer" when context.live is set.
    if (context.live) heading.machine = "this computer";
    const os::OsVersion version = machine->Sh().GetVersion();
    // Builds text such as "Windows 6.1 build 7601, user " for major 6, minor 1, build 7601, an
    // empty service pack and no USERNAME variable.
    heading.system = "Windows " + std::to_string(version.major) + "." +
                     std::to_string(version.minor) + " build " + std::to_string(version.build) +
                     (version.servicePack.empty() ? "" : " " + version.servicePack) + ", user " +
                     machine->Sh().GetEnvironment("USERNAME").value_or("");
    heading.definitionsVersion = definitions.version;
    heading.definitionsLoaded = definitions.loaded;
    std::error_code ec;
    if (!os::AtomicWriteHostFile(os::HostPathFromUtf8(options.htmlFile),
                                 ScanResultsHtml(*scan, heading), ec)) {
      throw CommandError(kExitFailed, "cannot write " + options.htmlFile + ": " + ec.message());
    }
    context.Print("Wrote the scan report to " + options.htmlFile);
  }
  // An abort, by Ctrl-C or recorded on the scan, gives kExitAborted even when threats were found.
  // Otherwise any detection gives kExitFound.
  if (sink->Aborted() || !scan->AbortReason().empty()) return kExitAborted;
  return scan->DetectedThreats()->Count() > 0 ? kExitFound : kExitOk;
}

}  // namespace

// Resolves a typed path to a machine path of the expected kind. A missing path is a kExitFailed
// error, while a folder given for a file or a file for a folder is a kExitUsage error. A live
// platform (not an emulated::Machine) is checked through its file attributes; an emulated machine
// uses its path mapper.
std::string MachinePath(os::Platform& platform, const std::string& typed, bool folder) {
  const char* kind = folder ? "folder" : "file";
  if (typed.empty()) throw CommandError(kExitFailed, std::string(kind) + " '' does not exist");
  auto* image = dynamic_cast<emulated::Machine*>(&platform);
  if (!image) {
    std::string path = LiveMachinePath(typed);
    uint32_t attributes = os::kInvalidAttributes;
    // An empty result from LiveMachinePath is treated like a path that does not exist.
    if (path.empty() || platform.Files().GetAttributes(path, attributes) != os::kErrorSuccess) {
      throw CommandError(kExitFailed, std::string(kind) + " " + typed + " does not exist");
    }
    const bool isFolder = (attributes & os::kAttrDirectory) != 0;
    if (isFolder != folder) {
      throw CommandError(
          kExitUsage, path + (isFolder ? " is a folder, not a file" : " is a file, not a folder"));
    }
    return path;
  }
  emulated::Machine& machine = *image;
  std::string path;
  if (machine.FileSystem().Mapper().Normalize(typed, path) != os::kErrorSuccess) {
    // A path that starts with a letter and a colon gets a message naming its drive, so "D:\X" on a
    // machine without D: says it has no drive "D:". Other forms get a hint to use a Windows path.
    const bool drivePath =
        typed.size() >= 2 && std::isalpha(static_cast<unsigned char>(typed[0])) && typed[1] == ':';
    throw CommandError(
        kExitFailed, drivePath ? std::string(kind) + " " + typed + " does not exist (the machine " +
                                     "has no drive " + typed.substr(0, 2) + ")"
                               : std::string(kind) + " " + typed + " does not exist on the " +
                                     "machine (give a Windows path such as C:\\WINDOWS)");
  }
  emulated::MappedPath mapped;
  if (machine.FileSystem().Mapper().Map(path, emulated::Lookup::kExisting, mapped) !=
          os::kErrorSuccess ||
      !mapped.exists) {
    throw CommandError(kExitFailed, std::string(kind) + " " + path + " does not exist");
  }
  // The root of a drive counts as a folder even without a directory mode.
  const bool isFolder = mapped.isRoot || S_ISDIR(mapped.mode);
  if (isFolder != folder) {
    throw CommandError(kExitUsage,
                       path + (isFolder ? " is a folder, not a file" : " is a file, not a folder"));
  }
  return path;
}

void RegisterScan(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* scanApp = app.add_subcommand("scan", "Scan the machine for threats and file the scan");
  scanApp->require_subcommand(1);
  // Static because the run lambdas read these options after this function returns. All subcommands
  // share this one set, and only one of them runs.
  static ScanOptions options;
  // take_last: when --xml is given more than once, the last value wins.
  scanApp
      ->add_option("--xml", options.xmlFile,
                   "Write the scan results XML to this host file (UTF-8, no byte-order mark)")
      ->take_last();
  scanApp->add_flag("--scheduled", options.scheduled, "File the scan as a scheduled scan");
  scanApp
      ->add_option("--html", options.htmlFile,
                   "Write a readable HTML report of the threats found to this host file")
      ->take_last();

  // Each subcommand runs its command; the options above may come before or after it.
  auto add = [&](const std::string& name, const std::string& description, ScanCommand command) {
    // The same three options are added to each subcommand, bound to the same fields, so they may
    // come before or after the subcommand's name.
    auto* sub = scanApp->add_subcommand(name, description);
    sub->add_option("--xml", options.xmlFile, "Write the scan results XML to this host file")
        ->take_last();
    sub->add_flag("--scheduled", options.scheduled, "File the scan as a scheduled scan");
    sub->add_option("--html", options.htmlFile, "Write an HTML report to this host file")
        ->take_last();
    // The command is moved into a shared_ptr that the callback and the run lambda copy, so it
    // lives as long as they do after add returns.
    auto shared = std::make_shared<ScanCommand>(std::move(command));
    sub->callback([&context, &run, shared] {
      run = [&context, shared] { return RunScan(context, options, *shared); };
    });
    return sub;
  };

  add("quick",
      "The quick scan: processes, known locations, files and folders, common tactics, "
      "registry, cookies",
      {[](Scanner& s, const std::string&) { s.RunQuickScan(); },
       true,
       {"ScanProcesses", "ScanKnownLocations", "ScanKnownFiles", "ScanKnownFolders",
        "ScanCommonTactics", "ScanRegistry", "ScanCookies"}});
  add("exhaustive",
      "The exhaustive scan: processes with their modules, every fixed drive, registry, cookies",
      {[](Scanner& s, const std::string&) { s.RunExhaustiveScan(); },
       true,
       {"ScanProcesses", "ScanFolder", "ScanRegistry", "ScanCookies"}});
  // --quick is registered on this subcommand and on 'folder'; both write options.quick.
  add("common-locations", "The common folders (Windows, program files, profile, ...)",
      {[](Scanner& s, const std::string&) { s.ScanCommonLocations(options.quick); },
       false,
       {"ScanCommonLocations"}})
      ->add_flag("--quick", options.quick, "Test digests only of files with a listed name");
  add("known-files-common", "The known-files search in the common folders",
      {[](Scanner& s, const std::string&) { s.ScanKnownFilesCommon(); },
       false,
       {"ScanKnownFilesCommon"}});

  auto* folder =
      add("folder", "One folder: the files in it, or with --recursive every file below it",
          {[](Scanner& s, const std::string& path) {
             // Without --recursive, only the folder's own entries are tested, and its folders are
             // tested as folders only with --include-folders.
             if (!options.recursive) {
               s.ScanFolder(path, false, options.includeFolders, options.quick);
             } else if (options.includeFolders) {
               // The engine's deep walk tests every entry, folders as folders, at every level.
               s.ScanFolder(path, true, true, options.quick);
             } else {
               // Every level: each folder of the tree in turn, its files tested as files.
               std::vector<std::string> folders{path};
               // The named folder is first in folders, so it is scanned before the folders below
               // it.
               SubFolders(path, folders);
               for (const auto& each : folders) {
                 // Ctrl-C stops the walk at the next folder, while SubFolders has already stopped
                 // gathering.
                 if (gInterrupted) break;
                 s.ScanFolder(each, false, false, options.quick);
               }
             }
           },
           false,
           {"ScanFolder"},
           Target::kFolder});
  // RunScan resolves PATH through MachinePath, since target is kFolder.
  folder->add_option("PATH", options.path, "The folder (a machine path such as C:\\X)")->required();
  folder->add_flag("--recursive", options.recursive, "Every file below the folder, at every level");
  folder->add_flag("--include-folders", options.includeFolders,
                   "Also test each folder as a folder: a folder the definitions list is found "
                   "with everything in it");
  folder->add_flag("--quick", options.quick, "Test digests only of files with a listed name");

  auto* file = add("file", "One file",
                   {[](Scanner& s, const std::string& path) { s.ScanFile(path); },
                    false,
                    {"ScanFile"},
                    Target::kFile});
  file->add_option("PATH", options.path, "The file (a machine path such as C:\\X\\y.exe)")
      ->required();

  // options.modules, set by --modules, is passed to ScanProcesses.
  add("processes", "The running processes",
      {[](Scanner& s, const std::string&) { s.ScanProcesses(options.modules); },
       false,
       {"ScanProcesses"}})
      ->add_flag("--modules", options.modules, "Test the modules of each process too");
  add("registry", "The listed registry locations",
      {[](Scanner& s, const std::string&) { s.ScanRegistry(); }, false, {"ScanRegistry"}});
  add("cookies", "The browser's cookies",
      {[](Scanner& s, const std::string&) { s.ScanCookies(); }, false, {"ScanCookies"}});
  add("custom", "The custom checks for polymorphic threats",
      {[](Scanner& s, const std::string&) { s.ScanCustom(); }, false, {"ScanCustom"}});
}

}  // namespace vornex::cli
