// vornex history list|show|delete|truncate|totals: the scans filed in the scan history.
#include "catalog/threat_lite.h"
#include "engine/manager.h"
#include "history/scan_history.h"
#include "platform/registry.h"
#include "tools/vornex/cli.h"
#include "tools/vornex/engine_errors.h"

namespace vornex::cli {
namespace {

std::string ActionName(enDetectedThreatAction action) {
  switch (action) {
    case DetectedThreatActionQuarantined:
      return "quarantined";
    case DetectedThreatActionDeleted:
      return "deleted";
    default:
      return "";
  }
}

std::string ThreatCount(int32_t count) {
  return std::to_string(count) + (count == 1 ? " threat" : " threats");
}

// The scan history of the machine; a failure to open it ends the command.
std::shared_ptr<ScanHistory> OpenHistory(Manager& manager, const ErrorLogWatch& watch) {
  auto history = manager.ScanHistory();
  FailOnEngineError(watch, "cannot open the scan history");
  if (!history) throw CommandError(kExitFailed, "cannot open the scan history");
  return history;
}

nlohmann::ordered_json Summary(const ScanHistoryDetail& detail) {
  nlohmann::ordered_json j;
  j["ScanID"] = detail.ScanID();
  j["StartDate"] = detail.StartDate().ToString();
  j["EndDate"] = detail.EndDate().ToString();
  j["TotalScanTime"] = detail.TotalScanTime();
  j["AbortReason"] = detail.AbortReason();
  j["IsScheduledScan"] = detail.IsScheduledScan();
  j["DetectedThreats"] = detail.DetectedThreats()->Count();
  j["DetectedLocations"] = detail.GetTotalDetectedLocationsCount();
  return j;
}

std::string SummaryLine(const ScanHistoryDetail& detail) {
  std::string line = detail.ScanID() + "  " + detail.StartDate().ToString() + "  " +
                     ThreatCount(detail.DetectedThreats()->Count()) + ", " +
                     std::to_string(detail.GetTotalDetectedLocationsCount()) + " locations";
  if (detail.IsScheduledScan()) line += ", scheduled";
  if (!detail.AbortReason().empty()) line += ", aborted: " + detail.AbortReason();
  return line;
}

void Show(Context& context, const ScanHistoryDetail& detail) {
  auto& r = context.result;
  r = Summary(detail);
  r["ScannedProcessCount"] = detail.ScannedProcessCount();
  r["ScannedCookieCount"] = detail.ScannedCookieCount();
  r["ScannedFileCount"] = detail.ScannedFileCount();
  r["ScannedRegistryCount"] = detail.ScannedRegistryCount();
  r["DetectedProcessCount"] = detail.DetectedProcessCount();
  r["DetectedCookieCount"] = detail.DetectedCookieCount();
  r["DetectedFileCount"] = detail.DetectedFileCount();
  r["DetectedRegistryCount"] = detail.DetectedRegistryCount();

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
    nlohmann::ordered_json t;
    const auto& lite = detection->Threat();
    std::string name = lite ? lite->ThreatName() : "";
    t["ThreatID"] = detection->ThreatID();
    t["ThreatName"] = name;
    t["ScanType"] = static_cast<int32_t>(detection->ScanType());
    t["DetectedThreatAction"] = static_cast<int32_t>(detection->DetectedThreatAction());
    std::string action = ActionName(detection->DetectedThreatAction());
    context.Print("Threat " + std::to_string(detection->ThreatID()) +
                  (name.empty() ? "" : ": " + name) + (action.empty() ? "" : " (" + action + ")"));
    auto files = nlohmann::ordered_json::array();
    for (const auto& file : *detection->ThreatLocationFiles()) {
      files.push_back(file->DetectedFilePath());
      context.Print("  file     " + file->DetectedFilePath());
    }
    auto folders = nlohmann::ordered_json::array();
    for (const auto& folder : *detection->ThreatLocationFolders()) {
      folders.push_back(folder->DetectedFolderPath());
      context.Print("  folder   " + folder->DetectedFolderPath());
    }
    auto regKeys = nlohmann::ordered_json::array();
    for (const auto& key : *detection->ThreatLocationRegKeys()) {
      std::string path =
          modHelper::GetRegistryHiveNameFromHive(key->RegHive()) + "\\" + key->Regkey();
      regKeys.push_back({{"RegHive", key->RegHive()},
                         {"RegKey", key->Regkey()},
                         {"RegValueName", key->RegValueName()},
                         {"RegValueData", key->RegValueData()}});
      context.Print("  registry " + path +
                    (key->RegValueName().empty() ? "" : " [" + key->RegValueName() + "]"));
    }
    auto cookies = nlohmann::ordered_json::array();
    for (const auto& cookie : *detection->ThreatLocationCookies()) {
      cookies.push_back(
          {{"Cookie", cookie->Cookie()}, {"DetectedFilePath", cookie->DetectedFilePath()}});
      context.Print("  cookie   " + cookie->Cookie() + " (" + cookie->DetectedFilePath() + ")");
    }
    auto customs = nlohmann::ordered_json::array();
    for (const auto& custom : *detection->ThreatLocationCustoms()) {
      customs.push_back({{"CustomID", custom->CustomID()}, {"DisplayData", custom->DisplayData()}});
      context.Print("  custom   " + custom->DisplayData());
    }
    t["Files"] = files;
    t["Folders"] = folders;
    t["RegKeys"] = regKeys;
    t["Cookies"] = cookies;
    t["Customs"] = customs;
    threats.push_back(t);
  }
  r["Threats"] = threats;
  auto ids = [](const Collection<int32_t>& list) {
    auto a = nlohmann::ordered_json::array();
    for (int32_t id : list) a.push_back(id);
    return a;
  };
  r["QuarantinedThreats"] = ids(*detail.QuarantinedThreats());
  r["DeletedThreats"] = ids(*detail.DeletedThreats());
}

}  // namespace

void RegisterHistory(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* history = app.add_subcommand("history", "The scan history");
  history->require_subcommand(1);
  static std::string scanID;

  auto* list = history->add_subcommand("list", "Print every filed scan, oldest first");
  list->callback([&] {
    run = [&] {
      auto machine = context.OpenMachine();
      Manager manager;
      ErrorLogWatch watch;
      auto details = OpenHistory(manager, watch)->GetScanHistoryDetails();
      FailOnEngineError(watch, "cannot read the scan history");
      if (!details) throw CommandError(kExitFailed, "cannot read the scan history");
      auto json = nlohmann::ordered_json::array();
      for (const auto& detail : *details) {
        json.push_back(Summary(*detail));
        context.Print(SummaryLine(*detail));
      }
      if (details->Count() == 0) context.Print("No scans in the history");
      context.result["scans"] = json;
      return kExitOk;
    };
  });

  auto* show = history->add_subcommand("show", "Print one filed scan with its threats");
  show->add_option("SCANID", scanID, "The scan ID")->required();
  show->callback([&] {
    run = [&] {
      auto machine = context.OpenMachine();
      Manager manager;
      ErrorLogWatch watch;
      auto detail = OpenHistory(manager, watch)->GetScanHistoryDetail(scanID);
      FailOnEngineError(watch, "cannot read the scan history");
      if (!detail) throw CommandError(kExitFailed, "no scan " + scanID + " in the history");
      Show(context, *detail);
      return kExitOk;
    };
  });

  auto* del = history->add_subcommand("delete", "Delete one filed scan, or all without SCANID");
  del->add_option("SCANID", scanID, "The scan ID (all scans when omitted)");
  del->callback([&] {
    run = [&] {
      auto machine = context.OpenMachine();
      Manager manager;
      ErrorLogWatch watch;
      auto h = OpenHistory(manager, watch);
      int32_t before = h->Count();
      bool known = scanID.empty() || h->GetScanHistoryDetail(scanID) != nullptr;
      if (!known) {
        FailOnEngineError(watch, "cannot read the scan history");
        throw CommandError(kExitFailed, "no scan " + scanID + " in the history");
      }
      h->Delete(scanID);
      int32_t after = h->Count();
      FailOnEngineError(watch, "cannot delete from the scan history");
      context.result["deleted"] = before - after;
      context.Print("Deleted " + std::to_string(before - after) +
                    (before - after == 1 ? " scan" : " scans"));
      return kExitOk;
    };
  });

  auto* truncate = history->add_subcommand("truncate", "Delete every scan but the last");
  truncate->callback([&] {
    run = [&] {
      auto machine = context.OpenMachine();
      Manager manager;
      ErrorLogWatch watch;
      auto h = OpenHistory(manager, watch);
      int32_t before = h->Count();
      h->Truncate();
      int32_t after = h->Count();
      FailOnEngineError(watch, "cannot truncate the scan history");
      context.result["deleted"] = before - after;
      context.result["kept"] = after;
      context.Print("Deleted " + std::to_string(before - after) +
                    (before - after == 1 ? " scan" : " scans") + ", kept " + std::to_string(after));
      return kExitOk;
    };
  });

  auto* totals = history->add_subcommand("totals", "Print the running totals and the last scan");
  totals->callback([&] {
    run = [&] {
      auto machine = context.OpenMachine();
      Manager manager;
      ErrorLogWatch watch;
      auto h = OpenHistory(manager, watch);
      int32_t scans = h->TotalScansRun();
      int32_t threats = h->TotalThreatsDetected();
      int32_t count = h->Count();
      std::string lastID = h->GetLastScanID();
      std::string lastDate = h->GetLastScanDate();
      FailOnEngineError(watch, "cannot read the scan history");
      auto& r = context.result;
      r["TotalScansRun"] = scans;
      r["TotalThreatsDetected"] = threats;
      r["Count"] = count;
      r["LastScanID"] = lastID;
      r["LastScanDate"] = lastDate;
      context.Print("Scans run: " + std::to_string(scans));
      context.Print("Threats detected: " + std::to_string(threats));
      context.Print("Scans in the history: " + std::to_string(count));
      if (!lastID.empty()) context.Print("Last scan: " + lastID + "  " + lastDate);
      return kExitOk;
    };
  });
}

}  // namespace vornex::cli
