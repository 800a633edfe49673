// vornex quarantine list|show|restore|destroy: the quarantined threats, what each record holds,
// and putting a threat back or deleting its copy for good.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "catalog/threat_lite.h"
#include "engine/logs.h"
#include "engine/manager.h"
#include "platform/registry.h"
#include "quarantine/quarantine.h"
#include "tools/vornex/cli.h"
#include "tools/vornex/engine_errors.h"

namespace vornex::cli {
namespace {

// Why an item of a partly restored threat stayed in quarantine.
constexpr char kNotPutBack[] = "could not be put back; its copy stays in quarantine";

// Turns a failure to open the quarantine into a CommandError. Errors the engine logged into watch
// while Manager::Quarantine ran are checked first. A null store is then refused with kExitFailed,
// so callers get back a non-null pointer.
std::shared_ptr<Quarantine> OpenQuarantine(Manager& manager, const ErrorLogWatch& watch) {
  auto quarantine = manager.Quarantine();
  FailOnEngineError(watch, "cannot open the quarantine");
  if (!quarantine) throw CommandError(kExitFailed, "cannot open the quarantine");
  return quarantine;
}

// Builds the JSON entry of one readable record. damaged is false and reason is null so these
// entries carry the same keys as the entries 'quarantine list' builds for records it cannot read.
// The five counts are the sizes of the record's location collections.
nlohmann::ordered_json Summary(const QuarantineThreat& q) {
  nlohmann::ordered_json j;
  j["quarantineId"] = q.QuarantineThreatID();
  j["damaged"] = false;
  j["reason"] = nullptr;
  j["threatId"] = q.ThreatID();
  j["threatName"] = q.ThreatName();
  j["scanId"] = q.ScanID();
  // The JSON date goes through IsoDate, while SummaryLine and Show print QuarantineDate as the
  // record holds it.
  j["quarantineDate"] = IsoDate(q.QuarantineDate());
  j["quarantinePath"] = q.QuarantinePath();
  j["fileCount"] = q.QThreatLocationFiles()->Count();
  j["folderCount"] = q.QThreatLocationFolders()->Count();
  j["registryCount"] = q.QThreatLocationRegKeys()->Count();
  j["cookieCount"] = q.QThreatLocationCookies()->Count();
  j["specialCount"] = q.QThreatLocationSpecials()->Count();
  return j;
}

// Builds the text line 'quarantine list' prints per record. The threat name appears in parentheses
// only when it is not empty. The specials count is in the JSON summary but not on this line.
std::string SummaryLine(const QuarantineThreat& q) {
  return q.QuarantineThreatID() + "  " + q.QuarantineDate() + "  threat " +
         std::to_string(q.ThreatID()) +
         (q.ThreatName().empty() ? "" : " (" + q.ThreatName() + ")") + ": " +
         std::to_string(q.QThreatLocationFiles()->Count()) + " files, " +
         std::to_string(q.QThreatLocationFolders()->Count()) + " folders, " +
         std::to_string(q.QThreatLocationRegKeys()->Count()) + " registry entries, " +
         std::to_string(q.QThreatLocationCookies()->Count()) + " cookies";
}

// Starts the result from Summary, then adds category and one array per location kind, printing a
// line per item as it goes. The five arrays are attached to the result only after all the loops
// have run.
void Show(Context& context, const QuarantineThreat& q) {
  auto& r = context.result;
  r = Summary(q);
  context.Print("Quarantined threat " + q.QuarantineThreatID());
  context.Print("Threat: " + std::to_string(q.ThreatID()) +
                (q.ThreatName().empty() ? "" : " (" + q.ThreatName() + ")"));
  // A record whose Threat() is null gets an empty category in the JSON. The Category line is
  // printed only for a non-empty category.
  r["category"] = q.Threat() ? q.Threat()->Category() : "";
  if (q.Threat() && !q.Threat()->Category().empty()) {
    context.Print("Category: " + q.Threat()->Category());
  }
  context.Print("Scan: " + q.ScanID());
  context.Print("Quarantined: " + q.QuarantineDate());
  context.Print("Folder: " + q.QuarantinePath());

  auto files = nlohmann::ordered_json::array();
  for (const auto& f : *q.QThreatLocationFiles()) {
    // fileType is stored as its int32_t value, and a true registerFile is shown as "(COM server)"
    // on the printed line.
    files.push_back({{"path", f->OriginalFilePath()},
                     {"quarantineFileName", f->QuarantineFileName()},
                     {"fileType", static_cast<int32_t>(f->ThreatFileType())},
                     {"registerFile", f->ActionRegisterFile()},
                     {"restoreOrder", f->RestoreOrder()}});
    context.Print("  file     " + f->OriginalFilePath() + " -> " + f->QuarantineFileName() +
                  (f->ActionRegisterFile() ? " (COM server)" : ""));
  }
  auto folders = nlohmann::ordered_json::array();
  for (const auto& f : *q.QThreatLocationFolders()) {
    folders.push_back({{"path", f->OriginalFolderPath()}});
    context.Print("  folder   " + f->OriginalFolderPath());
  }
  auto keys = nlohmann::ordered_json::array();
  for (const auto& k : *q.QThreatLocationRegKeys()) {
    // The hive name is looked up once and used both in the JSON and in the printed line, where it
    // is joined to the key with a backslash.
    std::string hive = modHelper::GetRegistryHiveNameFromHive(k->RegHive());
    keys.push_back({{"hive", hive},
                    {"key", k->Regkey()},
                    {"valueName", k->RegValueName()},
                    {"valueData", k->RegValueData()},
                    {"valueType", k->RegValueDataType()}});
    std::string line = "  registry " + hive + "\\" + k->Regkey();
    // The bracketed value part is added when the entry names a value or has a non-zero data type.
    // So an unnamed value with a type prints as "[=data]", while a bare key prints just its path.
    if (!k->RegValueName().empty() || k->RegValueDataType() != 0) {
      line += " [" + k->RegValueName() + "=" + k->RegValueData() + "]";
    }
    context.Print(line);
  }
  auto cookies = nlohmann::ordered_json::array();
  for (const auto& c : *q.QThreatLocationCookies()) {
    cookies.push_back(
        {{"path", c->OriginalFilePath()}, {"quarantineFileName", c->QuarantineFileName()}});
    context.Print("  cookie   " + c->OriginalFilePath() + " -> " + c->QuarantineFileName());
  }
  auto specials = nlohmann::ordered_json::array();
  for (const auto& s : *q.QThreatLocationSpecials()) {
    specials.push_back({{"specialType", static_cast<int32_t>(s->QSpecialType())},
                        {"data1", s->Data1()},
                        {"data2", s->Data2()},
                        {"data3", s->Data3()},
                        {"data4", s->Data4()}});
    // Only Data1 is printed for a special. The type and all four data fields go into the JSON.
    context.Print("  special  " + s->Data1());
  }
  r["files"] = files;
  r["folders"] = folders;
  r["registryEntries"] = keys;
  r["cookies"] = cookies;
  r["specials"] = specials;
}

}  // namespace

// Each callback only stores a lambda in run, so the work happens when the caller invokes run after
// parsing. Each run opens the platform, holding what OpenPlatform returns until it ends, and
// creates its own Manager.
void RegisterQuarantine(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* quarantine = app.add_subcommand(
      "quarantine", "The quarantined threats: list, show, restore or destroy them");
  // Exactly one of list, show, restore or destroy must be given.
  quarantine->require_subcommand(1);
  // Static so the storage the options write into outlives this function. show, restore and destroy
  // all bind their QID to this one string, which works because only one subcommand runs per
  // invocation.
  static std::string quarantineThreatID;

  auto* list = quarantine->add_subcommand("list", "Print every quarantined threat");
  list->callback([&] {
    run = [&] {
      auto machine = context.OpenPlatform();
      Manager manager;
      ErrorLogWatch watch;
      auto store = OpenQuarantine(manager, watch);
      std::vector<std::string> ids = store->GetQuarantineThreatIDs();
      // Checks the errors logged while the ID list was read. Errors from reading single records
      // are handled in the loop instead.
      FailOnEngineError(watch, "cannot read the quarantine");
      auto json = nlohmann::ordered_json::array();
      for (const std::string& id : ids) {
        // Read one by one, as 'quarantine show' does: a record that cannot be read is listed as
        // damaged, and its error is logged.
        watch.Clear();
        // The watch is cleared just before each read, so the reason given for a damaged record is
        // the first error logged for this ID, not one left from an earlier record. When nothing
        // was logged, a generic reason is used.
        auto q = store->GetQuarantineThreat(id);
        if (q) {
          json.push_back(Summary(*q));
          context.Print(SummaryLine(*q));
          continue;
        }
        std::string why =
            watch.Lines().empty() ? "the record cannot be read" : watch.Lines().front();
        json.push_back({{"quarantineId", id}, {"damaged", true}, {"reason", why}});
        context.Print(id + "  damaged, cannot be read: " + why);
      }
      // An empty quarantine still yields an empty entries array in the JSON result.
      if (ids.empty()) context.Print("The quarantine is empty");
      context.result["entries"] = json;
      return kExitOk;
    };
  });

  auto* show =
      quarantine->add_subcommand("show", "Print one quarantined threat with its locations");
  show->add_option("QID", quarantineThreatID, "The quarantine threat ID")->required();
  show->callback([&] {
    run = [&] {
      auto machine = context.OpenPlatform();
      Manager manager;
      ErrorLogWatch watch;
      // Unlike 'list', an unreadable record is an error here. Logged engine errors are reported
      // first; a null record with no logged error is reported as an unknown ID.
      auto q = OpenQuarantine(manager, watch)->GetQuarantineThreat(quarantineThreatID);
      FailOnEngineError(watch, "cannot read the quarantine");
      if (!q) throw CommandError(kExitFailed, "no quarantined threat " + quarantineThreatID);
      Show(context, *q);
      return kExitOk;
    };
  });

  auto* restore = quarantine->add_subcommand(
      "restore", "Put a quarantined threat back where it was and remove its record");
  restore->add_option("QID", quarantineThreatID, "The quarantine threat ID ('quarantine list')")
      ->required();
  restore->callback([&] {
    run = [&] {
      auto machine = context.OpenPlatform();
      Manager manager;
      // The administrator check runs before the quarantine is opened or read.
      RequireAdministrator(context, manager, "restoring a threat to");
      ErrorLogWatch watch;
      auto store = OpenQuarantine(manager, watch);
      // The record is read before RestoreThreat because a full restore removes it. Its threat ID
      // and name are still needed for the result and the messages.
      auto q = store->GetQuarantineThreat(quarantineThreatID);
      FailOnEngineError(watch, "cannot read the quarantine");
      if (!q) throw CommandError(kExitFailed, "no quarantined threat " + quarantineThreatID);
      enQuarantineErrors result = store->RestoreThreat(quarantineThreatID);
      context.result["quarantineId"] = quarantineThreatID;
      context.result["threatId"] = q->ThreatID();
      context.result["threatName"] = q->ThreatName();
      // A partial restore (200) put some items back: the threat is back in part.
      context.result["restored"] = result == errNone || result == errRestoreRebootRequired;
      // rebootRequired is true only for the partial result. resultCode keeps the raw
      // enQuarantineErrors value for every outcome.
      context.result["rebootRequired"] = result == errRestoreRebootRequired;
      context.result["resultCode"] = static_cast<int32_t>(result);
      auto failed = nlohmann::ordered_json::array();
      const std::string threat = std::to_string(q->ThreatID()) +
                                 (q->ThreatName().empty() ? "" : " (" + q->ThreatName() + ")");
      if (result == errRestoreRebootRequired) {
        // Some items could not be put back: the record now holds just those, with their copies.
        context.Print("Restored threat " + threat + " in part; still in quarantine " +
                      quarantineThreatID + ":");
        // Prints one aligned item line and records the item in failedItems. The kind is padded to
        // nine columns, so "file" gets five spaces and "registry" one, matching the layout of
        // 'quarantine show'.
        auto item = [&](std::string kind, std::string location) {
          context.Print("  " + kind + std::string(9 - kind.size(), ' ') + location);
          failed.push_back({{"kind", std::move(kind)},
                            {"location", std::move(location)},
                            {"reason", kNotPutBack}});
        };
        // The record is read again after the partial restore to list what is left. If it cannot be
        // read, failedItems stays empty but the command still fails. Items are listed as files,
        // cookies, folders, registry entries, then specials.
        if (auto left = store->GetQuarantineThreat(quarantineThreatID)) {
          for (const auto& f : *left->QThreatLocationFiles()) item("file", f->OriginalFilePath());
          for (const auto& c : *left->QThreatLocationCookies()) {
            item("cookie", c->OriginalFilePath());
          }
          for (const auto& f : *left->QThreatLocationFolders()) {
            item("folder", f->OriginalFolderPath());
          }
          for (const auto& k : *left->QThreatLocationRegKeys()) {
            item("registry", modHelper::GetRegistryHiveNameFromHive(k->RegHive()) + "\\" +
                                 k->Regkey() +
                                 (k->RegValueName().empty() ? "" : " [" + k->RegValueName() + "]"));
          }
          for (const auto& special : *left->QThreatLocationSpecials()) {
            item("special", special->Data1());
          }
        }
        context.result["failedItems"] = failed;
        // The partial case returns kExitFailed itself instead of throwing, with failedItems
        // already in the result. It does not run the engine-error check below.
        std::cerr << "vornex: the restore is incomplete: " << failed.size()
                  << " item(s) stay in quarantine " << quarantineThreatID
                  << "; free their places and restore again, or destroy them\n";
        return kExitFailed;
      }
      context.result["failedItems"] = failed;
      // For every other result, logged engine errors are reported before the result code is looked
      // at. failedItems is an empty array here.
      FailOnEngineError(watch, "the restore failed");
      if (result != errNone) {
        throw CommandError(kExitFailed, "the restore failed (result " +
                                            std::to_string(static_cast<int32_t>(result)) + ")");
      }
      context.Print("Restored threat " + threat + " from " + quarantineThreatID);
      return kExitOk;
    };
  });

  auto* destroy = quarantine->add_subcommand(
      "destroy", "Delete a quarantined threat's copy and record for good");
  destroy->add_option("QID", quarantineThreatID, "The quarantine threat ID ('quarantine list')")
      ->required();
  // Static, like the QID string, so the storage the flag writes into outlives this function.
  static bool yes = false;
  destroy->add_flag("--yes", yes, "Do not ask (needed when there is no terminal to ask on)");
  destroy->callback([&] {
    run = [&] {
      auto machine = context.OpenPlatform();
      Manager manager;
      RequireAdministrator(context, manager, "destroying a quarantined threat on");
      ErrorLogWatch watch;
      auto store = OpenQuarantine(manager, watch);
      // Confirmation is asked only after the administrator check and the opening of the store, so
      // those failures come before any question. Declining is not an error: it exits with kExitOk
      // and destroyed false.
      if (!Confirm(yes, "Destroy quarantined threat " + quarantineThreatID +
                            " for good (it cannot be restored afterwards)")) {
        std::cerr << "vornex: nothing destroyed\n";
        context.result["quarantineId"] = quarantineThreatID;
        context.result["destroyed"] = false;
        return kExitOk;
      }
      // Unlike restore, there is no existence check before the call. A non-zero code from
      // DestoryThreat is reported as an unknown ID, after logged engine errors have been checked.
      Variant result = store->DestoryThreat(quarantineThreatID);
      FailOnEngineError(watch, "the destroy failed");
      const int32_t code = result.AsLong();
      context.result["quarantineId"] = quarantineThreatID;
      context.result["destroyed"] = code == 0;
      if (code != 0) {
        throw CommandError(kExitFailed,
                           "nothing to destroy: no quarantined threat " + quarantineThreatID);
      }
      context.Print("Destroyed " + quarantineThreatID);
      return kExitOk;
    };
  });
}

}  // namespace vornex::cli
