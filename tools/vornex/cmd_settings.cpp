// vornex settings get|set|delete: the engine's named settings.
#include "engine/manager.h"
#include "engine/state.h"
#include "history/settings.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"
#include "tools/vornex/cli.h"
#include "tools/vornex/engine_errors.h"

namespace vornex::cli {
namespace {

// Rejects an empty name with the usage exit status before any platform or engine is opened;
// required() only ensures that the argument was given.
void RequireName(const std::string& name) {
  if (name.empty()) throw CommandError(kExitUsage, "a setting name must not be empty");
}

// True when the setting holds a value: the engine's View answers "" for both an empty and an
// absent setting, so the settings file is read here.
bool IsSet(const std::string& name) {
  bool set = false;
  // The settings file is loaded only for this check and unloaded again before returning, and set
  // is taken while it is still loaded.
  modDataManager::InitializeSettingsData();
  const auto& data = CurrentEngineState().settingsData;
  // Missing settings data and a missing settings root both count as not set.
  auto settings = data ? data->Child(kSettingsRoot) : nullptr;
  set = settings && settings->Exists(name);
  modDataManager::UninitializeSettingsData();
  return set;
}

}  // namespace

void RegisterSettings(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* settings = app.add_subcommand("settings", "The engine's named settings");
  settings->require_subcommand(1);
  // Shared by the three subcommands, since exactly one of them runs; static storage outlives this
  // function, which the deferred run lambdas rely on.
  static std::string name;
  static std::string value;

  auto* get = settings->add_subcommand("get", "Print a setting's value (an empty line if unset)");
  get->add_option("NAME", name, "The setting's name (case-exact)")->required();
  get->callback([&] {
    // The callback only stores the work; run is invoked after parsing, so the platform is opened
    // only once the command line has been parsed.
    run = [&] {
      RequireName(name);
      auto machine = context.OpenPlatform();
      Manager manager;
      ErrorLogWatch watch;
      std::string text = manager.Settings()->View(name);
      // View alone cannot tell absent from empty, so IsSet decides the JSON value: an absent
      // setting gives null and an empty printed line, while an empty one gives "".
      const bool isSet = IsSet(name);
      // Checked after both reads, so an error logged by either one fails the command.
      FailOnEngineError(watch, "cannot read setting " + name);
      context.result["name"] = name;
      context.result["value"] = isSet ? nlohmann::ordered_json(text) : nlohmann::ordered_json();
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
      auto machine = context.OpenPlatform();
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
      auto machine = context.OpenPlatform();
      Manager manager;
      ErrorLogWatch watch;
      const bool isSet = IsSet(name);
      // Delete runs only for a set name; an absent one reports deleted false with exit 0, so a
      // repeated delete is not an error.
      if (isSet) manager.Settings()->Delete(name);
      FailOnEngineError(watch, "cannot delete setting " + name);
      context.result["name"] = name;
      context.result["deleted"] = isSet;
      context.Print(isSet ? "Deleted setting " + name : "Setting " + name + " was not set");
      return kExitOk;
    };
  });
}

}  // namespace vornex::cli
