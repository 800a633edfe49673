// vornex clean: quarantines (or destroys) the threats a filed scan detected through one clean
// pass, printing each threat's result, and the cleaner's messages as progress.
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
#include "history/ignored_threats.h"
#include "history/scan_history.h"
#include "scan/detected_threat.h"
#include "tools/vornex/cli.h"
#include "tools/vornex/engine_errors.h"

namespace vornex::cli {
namespace {

// Cleans the threats one filed scan detected. RunClean reads the scan from the history and sorts
// each candidate threat into cleanable or skipped with a reason. It optionally makes a restore
// point, then quarantines or destroys the cleanable threats one at a time through the engine's
// Cleaner. CleanSink is connected to the cleaner's callback for the pass; before each threat
// RunClean calls Begin and empties the sink's messages and blockers, so what the sink gathers
// during that call lands in that threat's JSON entry. The exit code is kExitFailed if any clean
// failed, else kExitUsage if a named threat was refused, else kExitOk.
struct CleanOptions {
  std::string scanID;
  std::vector<std::string> threatIDs;
  bool destroy = false;
  bool restorePoint = false;
};

// Shows the clean pass on standard error. On a terminal (without --verbose): one progress line
// per threat, redrawn in place as the cleaner reports its steps and fitted to the terminal's
// width. With --verbose, or when standard error is not a terminal: every message of the cleaner
// as a line of its own. The messages are kept for the JSON result either way. The command line
// cannot ask anyone to close a program: a program that keeps a threat file in use is reported,
// and the cleaner hands the file to the restart-time cleaner.
class CleanSink : public __CleanerCallback {
 public:
  // log_ selects one line per message: true with --verbose, or on a non-terminal without --json.
  // With --json on a non-terminal neither printing path runs, and the messages are only collected.
  // width_ keeps one column spare and has a floor of ten: an 80-column terminal gives 79, and a
  // reported width of 5 gives 10.
  CleanSink(bool json, bool verbose)
      : terminal_(ErrorIsTerminal()),
        log_(verbose || (!terminal_ && !json)),
        width_(static_cast<std::size_t>(std::max(TerminalWidth() - 1, 10))) {}

  // Starts the progress line of one threat. done is the count already finished, so Draw shows done
  // + 1: Begin(0, 3, label) draws "[1/3] label".
  void Begin(std::size_t done, std::size_t total, const std::string& label) {
    done_ = done;
    total_ = total;
    label_ = label;
    Draw("");
  }
  // Erases the progress line with a carriage return and the ANSI erase-to-end-of-line sequence,
  // only when one is on screen, so the plain lines printed next start at column one.
  void Clear() {
    if (drawn_) std::cerr << "\r\x1b[K" << std::flush;
    drawn_ = false;
  }

  void StartThreatClean(const std::string&) override {}
  void FinishedThreatClean(const std::string&) override {}
  // Every detail is kept in messages for the current threat's JSON. It then goes out either as its
  // own line prefixed with the threat name, or as the suffix of the redrawn progress line.
  void VerboseDetails(const std::string& szThreatName, const std::string& szDetails) override {
    messages.push_back(szDetails);
    if (log_) {
      Clear();
      std::cerr << szThreatName << ": " << szDetails << '\n';
    } else {
      Draw(szDetails);
    }
  }
  // The program's path is kept in blockers, which becomes programsToClose in the JSON. The
  // progress line is erased first so the notice is not printed over it.
  void RequiresKillProcess(const std::string& szThreatName,
                           const std::string& szFilePath) override {
    blockers.push_back(szFilePath);
    Clear();
    std::cerr << "threat " << szThreatName << ": the running program " << szFilePath
              << " keeps a threat file in use; it is removed at the next restart\n";
  }

  // Both lists are public so RunClean can empty them before each threat and copy them into that
  // threat's result.
  std::vector<std::string> messages;
  std::vector<std::string> blockers;

 private:
  // Draws nothing when log_ is set or standard error is not a terminal. The line is cut to width_
  // by FitWidth so it fits one row; a wrapped line could not be redrawn by the carriage return.
  void Draw(const std::string& detail) {
    if (!terminal_ || log_) return;
    std::string line = "[" + std::to_string(done_ + 1) + "/" + std::to_string(total_) + "] " +
                       label_ + (detail.empty() ? "" : ": " + detail);
    std::cerr << "\r\x1b[K" << FitWidth(line, width_) << std::flush;
    drawn_ = true;
  }

  bool terminal_;
  bool log_;
  std::size_t width_;
  // True while a progress line is on screen; Clear skips the erase when it is false.
  bool drawn_ = false;
  std::size_t done_ = 0;
  std::size_t total_ = 0;
  std::string label_;
};

// Empty when the detection carries no catalog threat, which leaves the label as just "Threat
// <id>".
std::string ThreatName(const DetectedThreat& detection) {
  return detection.Threat() ? detection.Threat()->ThreatName() : "";
}

// Linear membership test over an engine Collection; an empty list gives false.
bool Holds(const Collection<int32_t>& list, int32_t id) {
  for (int32_t item : list) {
    if (item == id) return true;
  }
  return false;
}

int RunClean(Context& context, const CleanOptions& options) {
  // Named IDs are deduplicated in first-seen order: --threat 5 --threat 5 --threat 3 gives 5, 3,
  // so no threat is considered twice.
  std::vector<int32_t> namedIDs;
  for (const auto& text : options.threatIDs) {
    int32_t id = ParseThreatID(text);
    if (std::find(namedIDs.begin(), namedIDs.end(), id) == namedIDs.end()) namedIDs.push_back(id);
  }
  auto machine = context.OpenPlatform();
  Manager manager;
  RequireAdministrator(context, manager, "cleaning");
  manager.Inititalize();
  ErrorLogWatch watch;
  auto history = manager.ScanHistory();
  FailOnEngineError(watch, "cannot open the scan history");
  if (!history) throw CommandError(kExitFailed, "cannot open the scan history");

  // Without --scan the last filed scan is used; an empty ID here means the history holds no scan.
  std::string scanID = options.scanID.empty() ? history->GetLastScanID() : options.scanID;
  if (scanID.empty()) {
    throw CommandError(kExitFailed, "no scan in the history: run 'vornex scan quick' first");
  }
  auto detail = history->GetScanHistoryDetail(scanID);
  FailOnEngineError(watch, "cannot read the scan history");
  if (!detail) throw CommandError(kExitFailed, "no scan " + scanID + " in the history");

  // The threats to clean: what the scan detected, not cleaned before and not ignored; the named
  // ones only when threats are named. Anything else is refused with its reason.
  auto ignored = manager.IgnoredThreats();
  std::vector<int32_t> threatIDs;
  auto skipped = nlohmann::ordered_json::array();
  bool refused = false;
  // A refused named threat sets refused and is reported on standard error, while an unnamed one is
  // only reported as skipped. Both go into the JSON skipped list.
  auto skip = [&](int32_t id, const std::string& reason, bool named) {
    skipped.push_back({{"threatId", id}, {"reason", reason}});
    if (named) {
      refused = true;
      std::cerr << "vornex: threat " << id << ": " << reason << "; not cleaned\n";
    } else {
      context.Print("Threat " + std::to_string(id) + ": " + reason + "; skipped");
    }
  };
  // The checks run in this order, so a threat that was cleaned before and is also ignored is
  // reported as cleaned before. Only a threat that passes all three checks joins threatIDs.
  auto consider = [&](int32_t id, bool named) {
    bool detected = false;
    for (const auto& detection : *detail->DetectedThreats()) {
      if (detection->ThreatID() == id) detected = true;
    }
    if (!detected) {
      skip(id, "scan " + scanID + " did not detect it", named);
    } else if (Holds(*detail->QuarantinedThreats(), id) || Holds(*detail->DeletedThreats(), id)) {
      skip(id, "cleaned before", named);
    } else if (ignored && ignored->IsIgnoredThreatID(id)) {
      skip(id, "on the ignore list ('vornex ignore remove " + std::to_string(id) + "')", named);
    } else {
      threatIDs.push_back(id);
    }
  };
  // Named threats keep their command-line order; otherwise the scan's detection order is used.
  if (!namedIDs.empty()) {
    for (int32_t id : namedIDs) consider(id, true);
  } else {
    for (const auto& detection : *detail->DetectedThreats()) consider(detection->ThreatID(), false);
  }
  FailOnEngineError(watch, "cannot read the ignore list");

  // Every result key is set before the early return, so the JSON has the same shape when nothing
  // is cleaned. restorePoint and rebootRequired start false and are updated later.
  auto& r = context.result;
  r["scanId"] = scanID;
  r["destroy"] = options.destroy;
  r["restorePoint"] = false;
  r["threats"] = nlohmann::ordered_json::array();
  r["skipped"] = skipped;
  r["rebootRequired"] = false;
  if (threatIDs.empty()) {
    context.Print("Nothing to clean in scan " + scanID);
    // Refusing a named threat makes the run a usage failure, even though no clean was attempted.
    return refused ? kExitUsage : kExitOk;
  }

  std::shared_ptr<Cleaner> cleaner = manager.Cleaner();
  FailOnEngineError(watch, "cannot open the cleaner");
  if (!cleaner) throw CommandError(kExitFailed, "cannot open the cleaner");

  // The restore point is made before InitializeClean, so any failure here throws before a threat
  // has been touched.
  if (options.restorePoint) {
    enCleanerErrors point = cleaner->SetWindowsXPRestorePoint();
    if (point == errXPRestoreCannotSetRestorePointNotXP) {
      throw CommandError(kExitFailed,
                         "no restore point: System Restore needs Windows XP; nothing was cleaned");
    }
    if (point != errNone) {
      throw CommandError(kExitFailed, "the restore point could not be made; nothing was cleaned");
    }
    r["restorePoint"] = true;
    context.Print("Created a restore point");
  }

  // The cleaner is given every detection of the scan, not only threatIDs, and the loop below looks
  // names up in the cleaner's own copy. The sink is connected only after this call.
  cleaner->InitializeClean(scanID, detail->DetectedThreats());
  auto sink = std::make_shared<CleanSink>(context.json, context.verbose);
  cleaner->Callback()->Connect(sink);

  int code = kExitOk;
  auto results = nlohmann::ordered_json::array();
  std::size_t done = 0;
  for (int32_t id : threatIDs) {
    std::string name;
    for (const auto& detection : *cleaner->DetectedThreats()) {
      if (detection->ThreatID() == id) name = ThreatName(*detection);
    }
    std::string label = "Threat " + std::to_string(id) + (name.empty() ? "" : " (" + name + ")");
    // done++ passes the count finished so far and then counts this threat. The sink's lists are
    // emptied after Begin, so this threat's entry holds only its own messages and blockers.
    sink->Begin(done++, threatIDs.size(), label);
    sink->messages.clear();
    sink->blockers.clear();
    std::string quarantineThreatID;
    // quarantineThreatID is read only for a successful quarantine; a destroy passes no such
    // output.
    enCleanerErrors result = options.destroy
                                 ? cleaner->DestroyThreat(id)
                                 : cleaner->QuarantineThreat(id, false, quarantineThreatID);
    sink->Clear();
    nlohmann::ordered_json t;
    t["threatId"] = id;
    t["threatName"] = name;
    t["resultCode"] = static_cast<int32_t>(result);
    // A failed threat sets kExitFailed, but the loop goes on to the remaining threats. The numeric
    // error is kept in resultCode in every case.
    if (result == errCouldNotLocateThreat) {
      code = kExitFailed;
      t["result"] = "failed";
      t["quarantineId"] = nullptr;
      context.Print(label + ": not in the threat definitions; nothing removed");
    } else if (result != errNone) {
      code = kExitFailed;
      t["result"] = "failed";
      t["quarantineId"] = nullptr;
      context.Print(label + ": its removal script failed (error " +
                    std::to_string(static_cast<int32_t>(result)) + "); nothing removed");
    } else if (options.destroy) {
      t["result"] = "destroyed";
      t["quarantineId"] = nullptr;
      context.Print(label + ": destroyed");
    } else {
      t["result"] = "quarantined";
      t["quarantineId"] = quarantineThreatID;
      context.Print(label + ": quarantined as " + quarantineThreatID);
    }
    t["messages"] = sink->messages;
    t["programsToClose"] = sink->blockers;
    results.push_back(std::move(t));
  }
  // The pass is uninitialized once, after every threat, and the reboot flag is read after that.
  cleaner->UninitializeClean();

  r["threats"] = std::move(results);
  r["rebootRequired"] = cleaner->IsRebootRequired();
  if (cleaner->IsRebootRequired()) {
    context.Print("Some parts are removed at the next restart ('vornex reboot')");
  }
  WarnEngineErrors(watch, *machine, "the clean");
  // A clean failure outranks a refused named threat in the exit code.
  if (code == kExitOk && refused) code = kExitUsage;
  return code;
}

}  // namespace

// Parsing only stores the run closure; RunClean runs later with the options the parser filled.
void RegisterClean(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* clean = app.add_subcommand(
      "clean", "Quarantine (or destroy) the threats a scan detected, in one clean pass");
  // Static, so the storage handed to the parser and captured by the run closure outlives this
  // function.
  static CleanOptions options;
  clean->add_option("--scan", options.scanID, "The scan whose threats are cleaned (default: last)");
  clean->add_option("--threat", options.threatIDs,
                    "Clean only this threat, which the scan must have detected (repeatable; "
                    "default: every threat it detected, not cleaned yet and not ignored)");
  clean->add_flag("--destroy", options.destroy, "Destroy the threats instead of keeping a copy");
  clean->add_flag("--restore-point", options.restorePoint,
                  "Create a System Restore point first (stop when it cannot be made)");
  clean->callback([&] { run = [&] { return RunClean(context, options); }; });
}

}  // namespace vornex::cli
