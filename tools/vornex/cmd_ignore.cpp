// vornex ignore list|add|remove: the threat IDs the scans pass over.
#include <cstdlib>

#include "catalog/threats.h"
#include "engine/manager.h"
#include "history/ignored_threats.h"
#include "tools/vornex/cli.h"
#include "tools/vornex/engine_errors.h"

namespace vornex::cli {

// Registers the ignore subcommands, which read and change the engine's list of ignored threat IDs
// through Manager::IgnoredThreats. Each run opens the machine and watches the engine's error log,
// and add and remove share the static idText.
void RegisterIgnore(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* ignore = app.add_subcommand("ignore", "The ignore list of threat IDs");
  ignore->require_subcommand(1);
  static std::string idText;

  auto* list = ignore->add_subcommand("list", "Print the ignored threat IDs, one a line");
  list->callback([&] {
    run = [&] {
      auto machine = context.OpenPlatform();
      Manager manager;
      ErrorLogWatch watch;
      // The list holds the IDs as text. Each is printed as read and converted with atoi for the
      // JSON, so non-numeric text would appear as 0. A null list gives an empty array.
      auto ids = manager.IgnoredThreats()->GetIgnoredThreatIDs();
      FailOnEngineError(watch, "cannot read the ignore list");
      auto json = nlohmann::ordered_json::array();
      if (ids) {
        for (const auto& text : *ids) {
          context.Print(text);
          json.push_back(std::atoi(text.c_str()));
        }
      }
      context.result["threatIds"] = json;
      return kExitOk;
    };
  });

  auto* add = ignore->add_subcommand("add", "Ignore a threat ID");
  add->add_option("ID", idText, "The threat ID (a number from 1 to 2147483646)")->required();
  add->callback([&] {
    run = [&] {
      // The ID is parsed before the machine is opened, so bad input fails without touching the
      // machine.
      const int32_t id = ParseThreatID(idText);
      auto machine = context.OpenPlatform();
      Manager manager;
      ErrorLogWatch watch;
      const bool known = manager.Threats()->GetThreatByThreatID(id) != nullptr;
      watch.Clear();  // a machine without a catalog knows no threat: that is what is warned of
      // An ID missing from the catalog is only warned about; it is still added below.
      if (!known) {
        Warn("threat " + std::to_string(id) +
             " is not in the threat catalog; it is ignored all the same");
      }
      auto ignored = manager.IgnoredThreats();
      // Read before the add, so added reports whether the ID was absent from the list beforehand.
      bool already = ignored->IsIgnoredThreatID(id);
      ignored->AddIgnoredThreat(id);
      FailOnEngineError(watch, "cannot ignore threat " + std::to_string(id));
      context.result["threatId"] = id;
      context.result["added"] = !already;
      context.result["known"] = known;
      context.Print(already ? "Threat " + std::to_string(id) + " was already ignored"
                            : "Ignoring threat " + std::to_string(id));
      return kExitOk;
    };
  });

  auto* remove = ignore->add_subcommand("remove", "Stop ignoring a threat ID");
  remove->add_option("ID", idText, "The threat ID")->required();
  remove->callback([&] {
    run = [&] {
      const int32_t id = ParseThreatID(idText);
      auto machine = context.OpenPlatform();
      Manager manager;
      ErrorLogWatch watch;
      auto ignored = manager.IgnoredThreats();
      // Removing an ID that is not ignored is not an error; removed is then false.
      bool was = ignored->IsIgnoredThreatID(id);
      ignored->RemoveIgnoredThreat(id);
      FailOnEngineError(watch, "cannot stop ignoring threat " + std::to_string(id));
      context.result["threatId"] = id;
      context.result["removed"] = was;
      context.Print(was ? "No longer ignoring threat " + std::to_string(id)
                        : "Threat " + std::to_string(id) + " was not ignored");
      return kExitOk;
    };
  });
}

}  // namespace vornex::cli
