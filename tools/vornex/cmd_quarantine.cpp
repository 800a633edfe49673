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

std::shared_ptr<Quarantine> OpenQuarantine(Manager& manager, const ErrorLogWatch& watch) {
  auto quarantine = manager.Quarantine();
  FailOnEngineError(watch, "cannot open the quarantine");
  if (!quarantine) throw CommandError(kExitFailed, "cannot open the quarantine");
  return quarantine;
}

nlohmann::ordered_json Summary(const QuarantineThreat& q) {
  nlohmann::ordered_json j;
  j["QuarantineThreatID"] = q.QuarantineThreatID();
  j["ThreatID"] = q.ThreatID();
  j["ThreatName"] = q.ThreatName();
  j["ScanID"] = q.ScanID();
  j["QuarantineDate"] = q.QuarantineDate();
  j["QuarantinePath"] = q.QuarantinePath();
  j["Files"] = q.QThreatLocationFiles()->Count();
  j["Folders"] = q.QThreatLocationFolders()->Count();
  j["RegKeys"] = q.QThreatLocationRegKeys()->Count();
  j["Cookies"] = q.QThreatLocationCookies()->Count();
  j["Specials"] = q.QThreatLocationSpecials()->Count();
  return j;
}

std::string SummaryLine(const QuarantineThreat& q) {
  return q.QuarantineThreatID() + "  " + q.QuarantineDate() + "  threat " +
         std::to_string(q.ThreatID()) +
         (q.ThreatName().empty() ? "" : " (" + q.ThreatName() + ")") + ": " +
         std::to_string(q.QThreatLocationFiles()->Count()) + " files, " +
         std::to_string(q.QThreatLocationFolders()->Count()) + " folders, " +
         std::to_string(q.QThreatLocationRegKeys()->Count()) + " registry entries, " +
         std::to_string(q.QThreatLocationCookies()->Count()) + " cookies";
}

void Show(Context& context, const QuarantineThreat& q) {
  auto& r = context.result;
  r = Summary(q);
  context.Print("Quarantined threat " + q.QuarantineThreatID());
  context.Print("Threat: " + std::to_string(q.ThreatID()) +
                (q.ThreatName().empty() ? "" : " (" + q.ThreatName() + ")"));
  if (q.Threat() && !q.Threat()->Category().empty()) {
    r["Category"] = q.Threat()->Category();
    context.Print("Category: " + q.Threat()->Category());
  }
  context.Print("Scan: " + q.ScanID());
  context.Print("Quarantined: " + q.QuarantineDate());
  context.Print("Folder: " + q.QuarantinePath());

  auto files = nlohmann::ordered_json::array();
  for (const auto& f : *q.QThreatLocationFiles()) {
    files.push_back({{"OriginalFilePath", f->OriginalFilePath()},
                     {"QuarantineFileName", f->QuarantineFileName()},
                     {"ThreatFileType", static_cast<int32_t>(f->ThreatFileType())},
                     {"ActionRegisterFile", f->ActionRegisterFile()},
                     {"RestoreOrder", f->RestoreOrder()}});
    context.Print("  file     " + f->OriginalFilePath() + " -> " + f->QuarantineFileName() +
                  (f->ActionRegisterFile() ? " (COM server)" : ""));
  }
  auto folders = nlohmann::ordered_json::array();
  for (const auto& f : *q.QThreatLocationFolders()) {
    folders.push_back(f->OriginalFolderPath());
    context.Print("  folder   " + f->OriginalFolderPath());
  }
  auto keys = nlohmann::ordered_json::array();
  for (const auto& k : *q.QThreatLocationRegKeys()) {
    std::string hive = modHelper::GetRegistryHiveNameFromHive(k->RegHive());
    keys.push_back({{"RegHive", hive},
                    {"RegKey", k->Regkey()},
                    {"RegValueName", k->RegValueName()},
                    {"RegValueData", k->RegValueData()},
                    {"RegValueDataType", k->RegValueDataType()}});
    std::string line = "  registry " + hive + "\\" + k->Regkey();
    if (!k->RegValueName().empty() || k->RegValueDataType() != 0) {
      line += " [" + k->RegValueName() + "=" + k->RegValueData() + "]";
    }
    context.Print(line);
  }
  auto cookies = nlohmann::ordered_json::array();
  for (const auto& c : *q.QThreatLocationCookies()) {
    cookies.push_back({{"OriginalFilePath", c->OriginalFilePath()},
                       {"QuarantineFileName", c->QuarantineFileName()}});
    context.Print("  cookie   " + c->OriginalFilePath() + " -> " + c->QuarantineFileName());
  }
  auto specials = nlohmann::ordered_json::array();
  for (const auto& s : *q.QThreatLocationSpecials()) {
    specials.push_back({{"QSpecialType", static_cast<int32_t>(s->QSpecialType())},
                        {"Data1", s->Data1()},
                        {"Data2", s->Data2()},
                        {"Data3", s->Data3()},
                        {"Data4", s->Data4()}});
    context.Print("  special  " + s->Data1());
  }
  r["Files"] = files;
  r["Folders"] = folders;
  r["RegKeys"] = keys;
  r["Cookies"] = cookies;
  r["Specials"] = specials;
}

}  // namespace

void RegisterQuarantine(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* quarantine = app.add_subcommand(
      "quarantine", "The quarantined threats: list, show, restore or destroy them");
  quarantine->require_subcommand(1);
  static std::string quarantineThreatID;

  auto* list = quarantine->add_subcommand("list", "Print every quarantined threat");
  list->callback([&] {
    run = [&] {
      auto machine = context.OpenMachine();
      Manager manager;
      ErrorLogWatch watch;
      auto store = OpenQuarantine(manager, watch);
      std::vector<std::string> ids = store->GetQuarantineThreatIDs();
      FailOnEngineError(watch, "cannot read the quarantine");
      auto json = nlohmann::ordered_json::array();
      for (const std::string& id : ids) {
        // Read one by one, as 'quarantine show' does: a record that cannot be read is listed as
        // damaged, and its error is logged.
        watch.Clear();
        auto q = store->GetQuarantineThreat(id);
        if (q) {
          json.push_back(Summary(*q));
          context.Print(SummaryLine(*q));
          continue;
        }
        std::string why =
            watch.Lines().empty() ? "the record cannot be read" : watch.Lines().front();
        json.push_back({{"QuarantineThreatID", id}, {"Damaged", true}, {"Error", why}});
        context.Print(id + "  damaged, cannot be read: " + why);
      }
      if (ids.empty()) context.Print("The quarantine is empty");
      context.result["threats"] = json;
      return kExitOk;
    };
  });

  auto* show =
      quarantine->add_subcommand("show", "Print one quarantined threat with its locations");
  show->add_option("QID", quarantineThreatID, "The quarantine threat ID")->required();
  show->callback([&] {
    run = [&] {
      auto machine = context.OpenMachine();
      Manager manager;
      ErrorLogWatch watch;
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
      auto machine = context.OpenMachine();
      Manager manager;
      ErrorLogWatch watch;
      auto store = OpenQuarantine(manager, watch);
      auto q = store->GetQuarantineThreat(quarantineThreatID);
      FailOnEngineError(watch, "cannot read the quarantine");
      if (!q) throw CommandError(kExitFailed, "no quarantined threat " + quarantineThreatID);
      enQuarantineErrors result = store->RestoreThreat(quarantineThreatID);
      context.result["QuarantineThreatID"] = quarantineThreatID;
      context.result["ThreatID"] = q->ThreatID();
      context.result["Result"] = static_cast<int32_t>(result);
      const std::string threat = std::to_string(q->ThreatID()) +
                                 (q->ThreatName().empty() ? "" : " (" + q->ThreatName() + ")");
      if (result == errRestoreRebootRequired) {
        // Some items could not be put back: the record now holds just those, with their copies.
        auto left = store->GetQuarantineThreat(quarantineThreatID);
        auto items = nlohmann::ordered_json::array();
        context.Print("Restored threat " + threat + " in part; still in quarantine " +
                      quarantineThreatID + ":");
        if (left) {
          for (const auto& f : *left->QThreatLocationFiles()) {
            items.push_back(f->OriginalFilePath());
            context.Print("  file     " + f->OriginalFilePath());
          }
          for (const auto& c : *left->QThreatLocationCookies()) {
            items.push_back(c->OriginalFilePath());
            context.Print("  cookie   " + c->OriginalFilePath());
          }
          for (const auto& f : *left->QThreatLocationFolders()) {
            items.push_back(f->OriginalFolderPath());
            context.Print("  folder   " + f->OriginalFolderPath());
          }
          for (const auto& k : *left->QThreatLocationRegKeys()) {
            std::string key = modHelper::GetRegistryHiveNameFromHive(k->RegHive()) + "\\" +
                              k->Regkey() +
                              (k->RegValueName().empty() ? "" : " [" + k->RegValueName() + "]");
            items.push_back(key);
            context.Print("  registry " + key);
          }
          for (const auto& special : *left->QThreatLocationSpecials()) {
            items.push_back(special->Data1());
            context.Print("  special  " + special->Data1());
          }
        }
        context.result["NotRestored"] = items;
        for (const auto& line : watch.Lines()) std::cerr << "vornex: " << line << '\n';
        std::cerr << "vornex: the restore is incomplete: " << items.size()
                  << " item(s) stay in quarantine " << quarantineThreatID
                  << "; free their places and restore again, or destroy them\n";
        return kExitFailed;
      }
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
  destroy->callback([&] {
    run = [&] {
      auto machine = context.OpenMachine();
      Manager manager;
      ErrorLogWatch watch;
      Variant result = OpenQuarantine(manager, watch)->DestoryThreat(quarantineThreatID);
      FailOnEngineError(watch, "the destroy failed");
      const int32_t code = result.AsLong();
      context.result["QuarantineThreatID"] = quarantineThreatID;
      context.result["Result"] = code;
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
