// vornex clean: quarantines (or destroys) the threats a filed scan detected through one clean
// pass, printing each threat's result, and the cleaner's messages as progress.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalog/threat_lite.h"
#include "clean/cleaner.h"
#include "clean/cleaner_callback.h"
#include "engine/logs.h"
#include "engine/manager.h"
#include "history/scan_history.h"
#include "scan/detected_threat.h"
#include "tools/vornex/cli.h"
#include "tools/vornex/engine_errors.h"

namespace vornex::cli {
namespace {

struct CleanOptions {
  std::string scanID;
  std::vector<int32_t> threatIDs;
  bool destroy = false;
  bool restorePoint = false;
};

// Prints the cleaner's progress on standard error (with a redrawn progress line on a terminal)
// and keeps its messages for the JSON result. The command
// line cannot ask anyone to close a program: a program that keeps a threat file in use is
// reported, and the cleaner hands the file to the restart-time cleaner.
class CleanSink : public __CleanerCallback {
 public:
  explicit CleanSink(bool json) : json_(json), terminal_(::isatty(2) == 1) {}

  void Progress(std::size_t done, std::size_t total, const std::string& label) {
    done_ = done;
    total_ = total;
    if (!terminal_) return;
    constexpr std::size_t kBarWidth = 20;
    constexpr std::size_t kLineWidth = 100;
    const std::size_t filled = total == 0 ? kBarWidth : done * kBarWidth / total;
    std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') +
                       "] " + std::to_string(done) + "/" + std::to_string(total) + "  " + label;
    if (line.size() > kLineWidth) line = line.substr(0, kLineWidth - 3) + "...";
    std::cerr << "\r\x1b[K" << line << std::flush;
    drawn_ = true;
  }
  void Clear() {
    if (drawn_) std::cerr << "\r\x1b[K" << std::flush;
    drawn_ = false;
  }

  void StartThreatClean(const std::string&) override {}
  void FinishedThreatClean(const std::string&) override {}
  void VerboseDetails(const std::string& szThreatName, const std::string& szDetails) override {
    messages.push_back(szDetails);
    // On a terminal the messages run through the progress line; elsewhere they are a log.
    if (terminal_) {
      Progress(done_, total_, szThreatName + ": " + szDetails);
    } else if (!json_) {
      std::cerr << szThreatName << ": " << szDetails << '\n';
    }
  }
  void RequiresKillProcess(const std::string& szThreatName,
                           const std::string& szFilePath) override {
    blockers.push_back(szFilePath);
    Clear();
    std::cerr << "threat " << szThreatName << ": the running program " << szFilePath
              << " keeps a threat file in use; it is removed at the next restart\n";
  }

  std::vector<std::string> messages;
  std::vector<std::string> blockers;

 private:
  bool json_;
  bool terminal_;
  bool drawn_ = false;
  std::size_t done_ = 0;
  std::size_t total_ = 0;
};

std::string ThreatName(const DetectedThreat& detection) {
  return detection.Threat() ? detection.Threat()->ThreatName() : "";
}

bool Holds(const Collection<int32_t>& list, int32_t id) {
  for (int32_t item : list) {
    if (item == id) return true;
  }
  return false;
}

int RunClean(Context& context, const CleanOptions& options) {
  auto machine = context.OpenMachine();
  Manager manager;
  manager.Inititalize();
  ErrorLogWatch watch;
  auto history = manager.ScanHistory();
  FailOnEngineError(watch, "cannot open the scan history");
  if (!history) throw CommandError(kExitFailed, "cannot open the scan history");

  std::string scanID = options.scanID.empty() ? history->GetLastScanID() : options.scanID;
  if (scanID.empty()) {
    throw CommandError(kExitFailed, "no scan in the history: run 'vornex scan quick' first");
  }
  auto detail = history->GetScanHistoryDetail(scanID);
  FailOnEngineError(watch, "cannot read the scan history");
  if (!detail) throw CommandError(kExitFailed, "no scan " + scanID + " in the history");

  // The threats to clean: the named ones, else every detection not cleaned before.
  std::vector<int32_t> threatIDs;
  std::set<int32_t> named(options.threatIDs.begin(), options.threatIDs.end());
  std::vector<std::string> skipped;
  if (!named.empty()) {
    for (int32_t id : options.threatIDs) {
      if (std::find(threatIDs.begin(), threatIDs.end(), id) == threatIDs.end()) {
        threatIDs.push_back(id);
      }
    }
  } else {
    for (const auto& detection : *detail->DetectedThreats()) {
      int32_t id = detection->ThreatID();
      if (Holds(*detail->QuarantinedThreats(), id) || Holds(*detail->DeletedThreats(), id)) {
        skipped.push_back(std::to_string(id));
        context.Print("Threat " + std::to_string(id) + " was cleaned before; skipped");
      } else {
        threatIDs.push_back(id);
      }
    }
  }
  auto& r = context.result;
  r["ScanID"] = scanID;
  r["Destroy"] = options.destroy;
  if (threatIDs.empty()) {
    context.Print("Nothing to clean in scan " + scanID);
    r["Threats"] = nlohmann::ordered_json::array();
    return kExitOk;
  }

  std::shared_ptr<Cleaner> cleaner = manager.Cleaner();
  FailOnEngineError(watch, "cannot open the cleaner");
  if (!cleaner) throw CommandError(kExitFailed, "cannot open the cleaner");

  if (options.restorePoint) {
    enCleanerErrors point = cleaner->SetWindowsXPRestorePoint();
    r["RestorePoint"] = static_cast<int32_t>(point);
    if (point == errXPRestoreCannotSetRestorePointNotXP) {
      throw CommandError(kExitFailed,
                         "no restore point: System Restore needs Windows XP; nothing was cleaned");
    }
    if (point != errNone) {
      throw CommandError(kExitFailed, "the restore point could not be made; nothing was cleaned");
    }
    context.Print("Created a restore point");
  }

  cleaner->InitializeClean(scanID, detail->DetectedThreats());
  auto sink = std::make_shared<CleanSink>(context.json);
  cleaner->Callback()->Connect(sink);

  int code = kExitOk;
  auto results = nlohmann::ordered_json::array();
  std::size_t done = 0;
  for (int32_t id : threatIDs) {
    sink->Progress(done++, threatIDs.size(), "cleaning threat " + std::to_string(id));
    sink->messages.clear();
    sink->blockers.clear();
    std::string quarantineThreatID;
    enCleanerErrors result = options.destroy
                                 ? cleaner->DestroyThreat(id)
                                 : cleaner->QuarantineThreat(id, false, quarantineThreatID);
    sink->Clear();
    nlohmann::ordered_json t;
    t["ThreatID"] = id;
    t["Result"] = static_cast<int32_t>(result);
    std::string name;
    for (const auto& detection : *cleaner->DetectedThreats()) {
      if (detection->ThreatID() == id) name = ThreatName(*detection);
    }
    t["ThreatName"] = name;
    std::string label = "Threat " + std::to_string(id) + (name.empty() ? "" : " (" + name + ")");
    if (result == errCouldNotLocateThreat) {
      code = kExitFailed;
      context.Print(label + ": not in the threat definitions; nothing removed");
    } else if (result != errNone) {
      code = kExitFailed;
      context.Print(label + ": its removal script failed (error " +
                    std::to_string(static_cast<int32_t>(result)) + "); nothing removed");
    } else if (options.destroy) {
      context.Print(label + ": destroyed");
    } else {
      t["QuarantineThreatID"] = quarantineThreatID;
      context.Print(label + ": quarantined as " + quarantineThreatID);
    }
    t["Messages"] = sink->messages;
    t["ProgramsToClose"] = sink->blockers;
    results.push_back(std::move(t));
  }
  cleaner->UninitializeClean();

  r["Threats"] = std::move(results);
  r["Skipped"] = skipped;
  r["RebootRequired"] = cleaner->IsRebootRequired();
  if (cleaner->IsRebootRequired()) {
    context.Print("Some parts are removed at the next restart ('vornex reboot')");
  }
  if (!watch.Lines().empty()) {
    std::cerr << "vornex: the engine logged " << watch.Lines().size()
              << " error(s) during the clean (see errors.log); the first: " << watch.Lines().front()
              << '\n';
  }
  return code;
}

}  // namespace

void RegisterClean(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* clean = app.add_subcommand(
      "clean", "Quarantine (or destroy) the threats a scan detected, in one clean pass");
  static CleanOptions options;
  clean->add_option("--scan", options.scanID, "The scan whose threats are cleaned (default: last)");
  clean->add_option("--threat", options.threatIDs,
                    "Clean only this threat (repeatable; default: every threat not cleaned yet)");
  clean->add_flag("--destroy", options.destroy, "Destroy the threats instead of keeping a copy");
  clean->add_flag("--restore-point", options.restorePoint,
                  "Create a System Restore point first (stop when it cannot be made)");
  clean->callback([&] { run = [&] { return RunClean(context, options); }; });
}

}  // namespace vornex::cli
