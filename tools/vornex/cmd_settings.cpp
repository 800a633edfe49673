// vornex settings get|set|delete: the engine's named settings.
#include "engine/manager.h"
#include "history/settings.h"
#include "tools/vornex/cli.h"
#include "tools/vornex/engine_errors.h"

namespace vornex::cli {
namespace {

void RequireName(const std::string& name) {
  if (name.empty()) throw CommandError(kExitUsage, "a setting name must not be empty");
}

}  // namespace

void RegisterSettings(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* settings = app.add_subcommand("settings", "The engine's named settings");
  settings->require_subcommand(1);
  static std::string name;
  static std::string value;

  auto* get = settings->add_subcommand("get", "Print a setting's value (an empty line if unset)");
  get->add_option("NAME", name, "The setting's name (case-exact)")->required();
  get->callback([&] {
    run = [&] {
      RequireName(name);
      auto machine = context.OpenMachine();
      Manager manager;
      ErrorLogWatch watch;
      std::string text = manager.Settings()->View(name);
      FailOnEngineError(watch, "cannot read setting " + name);
      context.result["name"] = name;
      context.result["value"] = text;
      context.Print(text);
      return kExitOk;
    };
  });

  auto* set = settings->add_subcommand("set", "Save a setting's value");
  set->add_option("NAME", name, "The setting's name (case-exact)")->required();
  set->add_option("VALUE", value, "The value")->required();
  set->callback([&] {
    run = [&] {
      RequireName(name);
      auto machine = context.OpenMachine();
      Manager manager;
      ErrorLogWatch watch;
      manager.Settings()->Save(name, value);
      FailOnEngineError(watch, "cannot save setting " + name);
      context.result["name"] = name;
      context.result["value"] = value;
      context.Print("Saved setting " + name);
      return kExitOk;
    };
  });

  auto* del = settings->add_subcommand("delete", "Delete a setting");
  del->add_option("NAME", name, "The setting's name (case-exact)")->required();
  del->callback([&] {
    run = [&] {
      RequireName(name);
      auto machine = context.OpenMachine();
      Manager manager;
      ErrorLogWatch watch;
      manager.Settings()->Delete(name);
      FailOnEngineError(watch, "cannot delete setting " + name);
      context.result["name"] = name;
      context.result["deleted"] = true;
      context.Print("Deleted setting " + name);
      return kExitOk;
    };
  });
}

}  // namespace vornex::cli
