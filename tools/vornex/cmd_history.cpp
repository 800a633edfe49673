// vornex history list|show|delete|truncate|totals: the scans filed in the scan history.
#include <iostream>

#include "catalog/threat_lite.h"
#include "engine/manager.h"
#include "history/scan_history.h"
#include "platform/registry.h"
#include "tools/vornex/cli.h"
#include "tools/vornex/engine_errors.h"
#include "tools/vornex/json_out.h"

namespace vornex::cli {
namespace {

// Lists, shows, deletes, truncates and totals the scans filed in the scan history. Each subcommand
// opens the machine, a Manager and an ErrorLogWatch for its own run, and starts from OpenHistory,
// which ends the command on failure. SummaryLine gives the one-line form used by list, and Show
// gives the detailed form used by show; both sit alongside the JSON built by ScanSummaryJson. show
// and delete share the static scanID that the parser fills.
std::string ThreatCount(int32_t count) {
  // Singular only for exactly one: 1 gives "1 threat", 0 gives "0 threats".
  return std::to_string(count) + (count == 1 ? " threat" : " threats");
}

// The scan history of the machine; a failure to open it ends the command.
std::shared_ptr<ScanHistory> OpenHistory(Manager& manager, const ErrorLogWatch& watch) {
  // The watch is checked first and the null pointer second; both end the command with the same
  // text.
  auto history = manager.ScanHistory();
  FailOnEngineError(watch, "cannot open the scan history");
  if (!history) throw CommandError(kExitFailed, "cannot open the scan history");
  return history;
}

// Two spaces separate ID, date and counts. The scheduled and aborted parts are appended only when
// they apply, e.g. "<id>  <date>  1 threat, 3 locations, aborted: <reason>".
std::string SummaryLine(const ScanHistoryDetail& detail) {
  std::string line = detail.ScanID() + "  " + detail.StartDate().ToString() + "  " +
                     ThreatCount(detail.DetectedThreats()->Count()) + ", " +
                     std::to_string(detail.GetTotalDetectedLocationsCount()) + " locations";
  if (detail.IsScheduledScan()) line += ", scheduled";
  if (!detail.AbortReason().empty()) line += ", aborted: " + detail.AbortReason();
  return line;
}

// Replaces the whole result with the scan's summary JSON, then adds the threats and the two ID
// lists to it.
void Show(Context& context, const ScanHistoryDetail& detail) {
  auto& r = context.result;
  r = ScanSummaryJson(detail);

  context.Print("Scan " + detail.ScanID() + (detail.IsScheduledScan() ? " (scheduled)" : ""));
  context.Print("Started: " + detail.StartDate().ToString());
  context.Print("Ended: " + detail.EndDate().ToString());
  context.Print("Duration: " + detail.TotalScanTime());
  if (!detail.AbortReason().empty()) context.Print("Aborted: " + detail.AbortReason());
  context.Print("Scanned: " + std::to_string(detail.ScannedProcessCount()) + " processes, " +
                std::to_string(detail.ScannedFileCount()) + " files, " +
                std::to_string(detail.ScannedRegistryCount()) + " registry entries, " +
                std::to_string(detail.ScannedCookieCount()) + " cookies");
  context.Print("Detected: " + std::to_string(detail.DetectedProcessCount()) + " processes, " +
                std::to_string(detail.DetectedFileCount()) + " files, " +
                std::to_string(detail.DetectedRegistryCount()) + " registry entries, " +
                std::to_string(detail.DetectedCookieCount()) + " cookies");

  auto threats = nlohmann::ordered_json::array();
  for (const auto& detection : *detail.DetectedThreats()) {
    // DetectedThreatJson is given a printer, so each threat's text lines are printed while its
    // JSON is built.
    threats.push_back(
        DetectedThreatJson(*detection, [&](const std::string& line) { context.Print(line); }));
  }
  r["threats"] = threats;
  auto ids = [](const Collection<int32_t>& list) {
    auto a = nlohmann::ordered_json::array();
    for (int32_t id : list) a.push_back(id);
    return a;
  };
  r["quarantinedThreatIds"] = ids(*detail.QuarantinedThreats());
  r["deletedThreatIds"] = ids(*detail.DeletedThreats());
}

}  // namespace

void RegisterHistory(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* history = app.add_subcommand("history", "The scan history");
  // Exactly one of list, show, delete, truncate or totals must follow.
  history->require_subcommand(1);
  // Shared by show and delete, which is safe because only one subcommand runs per invocation.
  static std::string scanID;

  auto* list = history->add_subcommand("list", "Print every filed scan, oldest first");
  list->callback([&] {
    run = [&] {
      auto machine = context.OpenPlatform();
      Manager manager;
      ErrorLogWatch watch;
      auto details = OpenHistory(manager, watch)->GetScanHistoryDetails();
      FailOnEngineError(watch, "cannot read the scan history");
      if (!details) throw CommandError(kExitFailed, "cannot read the scan history");
      auto json = nlohmann::ordered_json::array();
      for (const auto& detail : *details) {
        json.push_back(ScanSummaryJson(*detail));
        context.Print(SummaryLine(*detail));
      }
      // The per-scan lines come first. The notice appears only when Count is zero, and the scans
      // array is then empty.
      if (details->Count() == 0) context.Print("No scans in the history");
      context.result["scans"] = json;
      return kExitOk;
    };
  });

  auto* show = history->add_subcommand("show", "Print one filed scan with its threats");
  show->add_option("SCANID", scanID, "The scan ID")->required();
  show->callback([&] {
    run = [&] {
      auto machine = context.OpenPlatform();
      Manager manager;
      ErrorLogWatch watch;
      auto detail = OpenHistory(manager, watch)->GetScanHistoryDetail(scanID);
      FailOnEngineError(watch, "cannot read the scan history");
      if (!detail) throw CommandError(kExitFailed, "no scan " + scanID + " in the history");
      Show(context, *detail);
      return kExitOk;
    };
  });

  auto* del = history->add_subcommand("delete", "Delete one filed scan, or every scan with --all");
  static bool all = false;
  static bool yes = false;
  del->add_option("SCANID", scanID, "The scan ID");
  del->add_flag("--all", all, "Delete every scan in the history");
  del->add_flag("--yes", yes, "Do not ask (needed when there is no terminal to ask on)");
  del->callback([&] {
    run = [&] {
      // True when neither or both of SCANID and --all are given. No ID and no --all asks for one;
      // an ID together with --all is refused.
      if (scanID.empty() == !all) {
        throw CommandError(kExitUsage,
                           scanID.empty() ? "history delete needs a SCANID, or --all for every scan"
                                          : "history delete takes a SCANID or --all, not both");
      }
      auto machine = context.OpenPlatform();
      Manager manager;
      ErrorLogWatch watch;
      auto h = OpenHistory(manager, watch);
      int32_t before = h->Count();
      // With --all, scanID is empty and the lookup is skipped. A named scan must exist before
      // anything is deleted.
      bool known = scanID.empty() || h->GetScanHistoryDetail(scanID) != nullptr;
      if (!known) {
        FailOnEngineError(watch, "cannot read the scan history");
        throw CommandError(kExitFailed, "no scan " + scanID + " in the history");
      }
      // Emptying the history is asked for; one scan named by its ID is not.
      if (all && !Confirm(yes, before == 1 ? "Delete the one scan in the history for good"
                                           : "Delete all " + std::to_string(before) +
                                                 " scans from the history for good")) {
        // Declining is not an error: the command exits OK with deletedCount 0.
        std::cerr << "vornex: nothing deleted\n";
        context.result["deletedCount"] = 0;
        return kExitOk;
      }
      // With --all the empty scanID goes to Delete. Count is read before and after, so
      // deletedCount reports what actually left the history rather than what was asked for.
      h->Delete(scanID);
      int32_t after = h->Count();
      FailOnEngineError(watch, "cannot delete from the scan history");
      context.result["deletedCount"] = before - after;
      context.Print("Deleted " + std::to_string(before - after) +
                    (before - after == 1 ? " scan" : " scans"));
      return kExitOk;
    };
  });

  auto* truncate = history->add_subcommand("truncate", "Delete every scan but the last");
  truncate->callback([&] {
    run = [&] {
      auto machine = context.OpenPlatform();
      Manager manager;
      ErrorLogWatch watch;
      auto h = OpenHistory(manager, watch);
      int32_t before = h->Count();
      // Both counts come from around Truncate: 5 scans before and 1 after give deleted 4, kept 1.
      h->Truncate();
      int32_t after = h->Count();
      FailOnEngineError(watch, "cannot truncate the scan history");
      context.result["deletedCount"] = before - after;
      context.result["keptCount"] = after;
      context.Print("Deleted " + std::to_string(before - after) +
                    (before - after == 1 ? " scan" : " scans") + ", kept " + std::to_string(after));
      return kExitOk;
    };
  });

  auto* totals = history->add_subcommand("totals", "Print the running totals and the last scan");
  totals->callback([&] {
    run = [&] {
      auto machine = context.OpenPlatform();
      Manager manager;
      ErrorLogWatch watch;
      auto h = OpenHistory(manager, watch);
      // Every value is read before the watch is checked, so one engine error fails the whole
      // report.
      int32_t scans = h->TotalScansRun();
      int32_t threats = h->TotalThreatsDetected();
      int32_t count = h->Count();
      std::string lastID = h->GetLastScanID();
      std::string lastDate = h->GetLastScanDate();
      FailOnEngineError(watch, "cannot read the scan history");
      auto& r = context.result;
      r["totalScansRun"] = scans;
      r["totalThreatsDetected"] = threats;
      r["scanCount"] = count;
      // An empty last ID becomes JSON null. The date goes through IsoDate for the JSON, while the
      // text line prints it as read.
      r["lastScanId"] = lastID.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(lastID);
      r["lastScanDate"] = IsoDate(lastDate);
      context.Print("Scans run: " + std::to_string(scans));
      context.Print("Threats detected: " + std::to_string(threats));
      context.Print("Scans in the history: " + std::to_string(count));
      if (!lastID.empty()) context.Print("Last scan: " + lastID + "  " + lastDate);
      return kExitOk;
    };
  });
}

}  // namespace vornex::cli
