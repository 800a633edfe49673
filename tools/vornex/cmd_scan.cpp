// vornex scan: runs the quick or exhaustive scan or one scan step on the machine, files it in
// the scan history, prints the threats found and optionally writes the scan results XML.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/pump.h"
#include "catalog/threat_lite.h"
#include "engine/logs.h"
#include "engine/manager.h"
#include "history/scan_history.h"
#include "platform/os/host_io.h"
#include "platform/registry.h"
#include "scan/scan.h"
#include "scan/scanner.h"
#include "scan/scanner_callback.h"
#include "store/data_manager.h"
#include "tools/vornex/cli.h"
#include "tools/vornex/scan_html.h"

namespace vornex::cli {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void OnInterrupt(int) {
  gInterrupted = 1;
  // A second Ctrl-C ends the program at once.
  std::signal(SIGINT, SIG_DFL);
}

std::string ScanTypeName(enScanType type) {
  switch (type) {
    case ScanTypeProcesses:
      return "processes";
    case ScanTypeFiles:
      return "files";
    case ScanTypeRegistry:
      return "registry";
    case ScanTypeCookies:
      return "cookies";
  }
  return std::to_string(static_cast<int32_t>(type));
}

// Draws progress on standard error (one redrawn line on a terminal), reports each new
// location found, and turns Ctrl-C into Scanner.AbortScan.
class ProgressSink : public __ScannerCallback {
 public:
  explicit ProgressSink(Scanner& scanner) : scanner_(scanner), terminal_(::isatty(2) == 1) {}

  void StartingLocation(const std::string& szLocation, enScanType) override {
    ++items_;
    if (!terminal_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    std::string line =
        std::to_string(items_) + " scanned, " + std::to_string(found_) + " found  " + szLocation;
    if (line.size() > kLineWidth) line = line.substr(0, kLineWidth - 3) + "...";
    std::cerr << "\r\x1b[K" << line << std::flush;
    drawn_ = true;
  }
  void ThreatDetected(const std::string& szLocation, enScanType ScanType,
                      int32_t ThreatID) override {
    ++found_;
    Clear();
    std::cerr << "found threat " << ThreatID << " (" << ScanTypeName(ScanType)
              << "): " << szLocation << '\n';
  }
  void ScanAborted(const std::string& szReason) override {
    Clear();
    std::cerr << "scan aborted" << (szReason.empty() ? "" : ": " + szReason) << '\n';
  }
  void RequestScanAbort(bool&) override { CheckInterrupt(); }

  // Called between items as well, so that walks without events stop too.
  void CheckInterrupt() {
    if (gInterrupted && !aborted_) {
      aborted_ = true;
      scanner_.AbortScan("");
    }
  }
  void Clear() {
    if (drawn_) std::cerr << "\r\x1b[K" << std::flush;
    drawn_ = false;
  }

 private:
  static constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
  static constexpr std::size_t kLineWidth = 100;

  Scanner& scanner_;
  bool terminal_;
  bool drawn_ = false;
  bool aborted_ = false;
  long long items_ = 0;
  long long found_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// What one scan command runs, and which of its steps this build leaves out.
struct ScanCommand {
  std::function<void(Scanner&)> run;
  bool completesItself = false;
  std::vector<std::string_view> steps;  // the Scanner steps it runs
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

std::vector<std::string> LeftOut(const std::vector<std::string_view>& steps) {
  std::vector<std::string> leftOut;
  for (std::string_view pending : PendingScanSteps()) {
    for (std::string_view step : steps) {
      if (step == pending) leftOut.emplace_back(pending);
    }
  }
  return leftOut;
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

void Report(Context& context, vornex::Scan& scan, const std::vector<std::string>& leftOut) {
  auto& r = context.result;
  r["ScanID"] = scan.ScanID();
  r["StartDate"] = scan.StartDate().ToString();
  r["EndDate"] = scan.EndDate().ToString();
  r["TotalScanTime"] = scan.TotalScanTime();
  r["AbortReason"] = scan.AbortReason();
  r["IsScheduledScan"] = scan.IsScheduledScan();
  r["ScannedProcessCount"] = scan.ScannedProcessCount();
  r["ScannedCookieCount"] = scan.ScannedCookieCount();
  r["ScannedFileCount"] = scan.ScannedFileCount();
  r["ScannedRegistryCount"] = scan.ScannedRegistryCount();
  r["DetectedProcessCount"] = scan.DetectedProcessCount();
  r["DetectedCookieCount"] = scan.DetectedCookieCount();
  r["DetectedFileCount"] = scan.DetectedFileCount();
  r["DetectedRegistryCount"] = scan.DetectedRegistryCount();
  r["StepsNotYetInScan"] = leftOut;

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
  context.Print(std::to_string(detections->Count()) + " threat(s) found");
  for (const auto& detection : *detections) {
    auto& t = threats.emplace_back(nlohmann::ordered_json::object());
    std::string name = detection->Threat() ? detection->Threat()->ThreatName() : "";
    t["ThreatID"] = detection->ThreatID();
    t["ThreatName"] = name;
    t["ScanType"] = ScanTypeName(detection->ScanType());
    context.Print("Threat " + std::to_string(detection->ThreatID()) +
                  (name.empty() ? "" : ": " + name));
    auto& files = t["Files"] = nlohmann::ordered_json::array();
    for (const auto& file : *detection->ThreatLocationFiles()) {
      files.push_back({{"DetectedFilePath", file->DetectedFilePath()}, {"MD5", file->MD5()}});
      context.Print("  file     " + file->DetectedFilePath());
    }
    auto& folders = t["Folders"] = nlohmann::ordered_json::array();
    for (const auto& folder : *detection->ThreatLocationFolders()) {
      folders.push_back(folder->DetectedFolderPath());
      context.Print("  folder   " + folder->DetectedFolderPath());
    }
    auto& keys = t["RegKeys"] = nlohmann::ordered_json::array();
    for (const auto& key : *detection->ThreatLocationRegKeys()) {
      std::string hive = modHelper::GetRegistryHiveNameFromHive(key->RegHive());
      keys.push_back({{"RegHive", hive},
                      {"RegKey", key->Regkey()},
                      {"RegValueName", key->RegValueName()},
                      {"RegValueData", key->RegValueData()}});
      std::string line = "  registry " + hive + "\\" + key->Regkey();
      if (!key->RegValueName().empty()) line += " [" + key->RegValueName() + "]";
      context.Print(line);
    }
    auto& cookies = t["Cookies"] = nlohmann::ordered_json::array();
    for (const auto& cookie : *detection->ThreatLocationCookies()) {
      cookies.push_back(
          {{"Cookie", cookie->Cookie()}, {"DetectedFilePath", cookie->DetectedFilePath()}});
      context.Print("  cookie   " + cookie->Cookie() + " (" + cookie->DetectedFilePath() + ")");
    }
    auto& customs = t["Customs"] = nlohmann::ordered_json::array();
    for (const auto& custom : *detection->ThreatLocationCustoms()) {
      customs.push_back({{"CustomID", custom->CustomID()}, {"DisplayData", custom->DisplayData()}});
      context.Print("  custom   " + custom->DisplayData());
    }
  }
  r["Threats"] = std::move(threats);
}

int RunScan(Context& context, const ScanOptions& options, const ScanCommand& command) {
  auto machine = context.OpenMachine();
  Manager manager;
  manager.Inititalize();
  std::shared_ptr<Scanner> scanner = manager.Scanner();
  if (!scanner) throw CommandError(kExitFailed, "cannot open the scanner");

  ErrorLogWatch watch;
  scanner->IsScheduledScan(options.scheduled);
  if (!scanner->InitializeScan()) {
    throw CommandError(kExitFailed, "the scan cannot start: the scan locations (" +
                                        std::string(kScanDataFileName) + ") could not be loaded");
  }
  std::shared_ptr<vornex::Scan> scan = scanner->Scan();
  auto sink = std::make_shared<ProgressSink>(*scanner);
  uint32_t cookie = scan->Callback()->Connect(sink);

  gInterrupted = 0;
  auto previousHandler = std::signal(SIGINT, OnInterrupt);
  auto previousPump = SetMessagePump([sink] { sink->CheckInterrupt(); });
  command.run(*scanner);
  if (!command.completesItself) scanner->SetScanComplete();
  SetMessagePump(std::move(previousPump));
  std::signal(SIGINT, previousHandler);
  sink->Clear();
  scan->Callback()->Disconnect(cookie);

  Report(context, *scan, LeftOut(command.steps));
  // A scan that could not be filed is lost to the history: that is a failure, whatever it found.
  if (ScanHistory().GetLastScanID() != scan->ScanID()) {
    throw CommandError(kExitFailed,
                       "the scan ran but could not be filed in the scan history" +
                           (watch.Lines().empty() ? "" : ": " + watch.Lines().front()));
  }
  if (!watch.Lines().empty()) {
    std::cerr << "vornex: the engine logged " << watch.Lines().size()
              << " error(s) during the scan (see errors.log); the first: " << watch.Lines().front()
              << '\n';
  }
  if (!options.xmlFile.empty()) {
    std::string xml = scan->GetScanResultsXML();
    if (xml.empty()) {
      throw CommandError(kExitFailed, "the scan was filed, but its results XML could not be built");
    }
    std::error_code ec;
    if (!os::AtomicWriteHostFile(options.xmlFile, xml, ec)) {
      throw CommandError(kExitFailed, "cannot write " + options.xmlFile + ": " + ec.message());
    }
    context.result["XmlFile"] = options.xmlFile;
    context.Print("Wrote the scan results XML to " + options.xmlFile);
  }
  if (!options.htmlFile.empty()) {
    std::error_code ec;
    if (!os::AtomicWriteHostFile(options.htmlFile, ScanResultsHtml(*scan), ec)) {
      throw CommandError(kExitFailed, "cannot write " + options.htmlFile + ": " + ec.message());
    }
    context.result["HtmlFile"] = options.htmlFile;
    context.Print("Wrote the scan report to " + options.htmlFile);
  }
  return scan->DetectedThreats()->Count() > 0 ? kExitFound : kExitOk;
}

}  // namespace

void RegisterScan(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* scanApp = app.add_subcommand("scan", "Scan the machine for threats and file the scan");
  scanApp->require_subcommand(1);
  static ScanOptions options;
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
    auto* sub = scanApp->add_subcommand(name, description);
    sub->add_option("--xml", options.xmlFile, "Write the scan results XML to this host file")
        ->take_last();
    sub->add_flag("--scheduled", options.scheduled, "File the scan as a scheduled scan");
    sub->add_option("--html", options.htmlFile, "Write an HTML report to this host file")
        ->take_last();
    auto shared = std::make_shared<ScanCommand>(std::move(command));
    sub->callback([&context, &run, shared] {
      run = [&context, shared] { return RunScan(context, options, *shared); };
    });
    return sub;
  };

  add("quick",
      "The quick scan: processes, known locations, files and folders, common tactics, "
      "registry, cookies",
      {[](Scanner& s) { s.RunQuickScan(); },
       true,
       {"ScanProcesses", "ScanKnownLocations", "ScanKnownFiles", "ScanKnownFolders",
        "ScanCommonTactics", "ScanRegistry", "ScanCookies"}});
  add("exhaustive",
      "The exhaustive scan: processes with their modules, every fixed drive, registry, cookies",
      {[](Scanner& s) { s.RunExhaustiveScan(); },
       true,
       {"ScanProcesses", "ScanFolder", "ScanRegistry", "ScanCookies"}});
  add("common-locations", "The common folders (Windows, program files, profile, ...)",
      {[](Scanner& s) { s.ScanCommonLocations(options.quick); }, false, {"ScanCommonLocations"}})
      ->add_flag("--quick", options.quick, "Test digests only of files with a listed name");
  add("known-files-common", "The known-files search in the common folders",
      {[](Scanner& s) { s.ScanKnownFilesCommon(); }, false, {"ScanKnownFilesCommon"}});

  auto* folder =
      add("folder", "One folder",
          {[](Scanner& s) {
             s.ScanFolder(options.path, options.recursive, options.includeFolders, options.quick);
           },
           false,
           {"ScanFolder"}});
  folder->add_option("PATH", options.path, "The folder (a machine path such as C:\\X)")->required();
  folder->add_flag("--recursive", options.recursive,
                   "The entries below the folder: two levels, or every level with "
                   "--include-folders");
  folder->add_flag("--include-folders", options.includeFolders,
                   "Test folders as folders too, and descend into every level");
  folder->add_flag("--quick", options.quick, "Test digests only of files with a listed name");

  auto* file =
      add("file", "One file", {[](Scanner& s) { s.ScanFile(options.path); }, false, {"ScanFile"}});
  file->add_option("PATH", options.path, "The file (a machine path)")->required();

  add("processes", "The running processes",
      {[](Scanner& s) { s.ScanProcesses(options.modules); }, false, {"ScanProcesses"}})
      ->add_flag("--modules", options.modules, "Test the modules of each process too");
  add("registry", "The listed registry locations",
      {[](Scanner& s) { s.ScanRegistry(); }, false, {"ScanRegistry"}});
  add("cookies", "The browser's cookies",
      {[](Scanner& s) { s.ScanCookies(); }, false, {"ScanCookies"}});
  add("custom", "The custom checks for polymorphic threats",
      {[](Scanner& s) { s.ScanCustom(); }, false, {"ScanCustom"}});
}

}  // namespace vornex::cli
