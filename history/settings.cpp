/*
 * Keeps named text values in the settings part of the engine's settings data. Each public call
 * checks the name and then runs its work through WithSettings. WithSettings loads the data if
 * needed, finds the settings root and releases the data afterwards. Save and Delete persist at
 * once after a change. Since the data is released every time, the next call loads the file anew.
 */
#include "history/settings.h"

#include <memory>

#include "base/error.h"
#include "engine/state.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex::modSettings {
namespace {

constexpr std::string_view kModule = "modSettings";

// Runs body on the loaded settings collection under the trap of procedure, then releases the
// settings whatever happened.
template <class F>
void WithSettings(std::string_view procedure, F&& body) {
  Trap(kModule, procedure, [&] {
    if (!modDataManager::IsInitializedSettingsData()) modDataManager::InitializeSettingsData();
    const auto& data = CurrentEngineState().settingsData;
    auto settings = data ? data->Child(kSettingsRoot) : nullptr;
    if (!settings) {
      throw EngineError(kErrNoObject, "Object variable not set: the settings are not loaded");
    }
    body(*settings);
  });
  modDataManager::UninitializeSettingsData();
}

}  // namespace

void Save(std::string_view szName, std::string_view szValue) {
  if (szName.empty()) return;
  WithSettings("Save", [&](KVCollection& settings) {
    // An existing name is updated through SetItem, so it keeps its place; the test expects A to
    // stay first after it is replaced.
    if (settings.Exists(szName)) {
      settings.SetItem(Variant(szName), Variant(szValue));
    } else {
      settings.Add(Variant(szValue), std::string(szName));
    }
    modDataManager::PersistSettingsData();
  });
}

std::string View(std::string_view szName) {
  std::string value;
  if (szName.empty()) return value;
  WithSettings("View", [&](KVCollection& settings) {
    // A missing name leaves value empty; a stored number such as 5 comes back as its text "5".
    if (const Variant* stored = settings.Find(szName)) value = stored->AsString();
  });
  return value;
}

void Delete(std::string_view szName) {
  if (szName.empty()) return;
  WithSettings("Delete", [&](KVCollection& settings) {
    // An absent name returns before persisting, so the file is not rewritten.
    if (!settings.Exists(szName)) return;
    settings.Remove(settings.Index(szName));
    // Deleting reaches the file like every other change.
    modDataManager::PersistSettingsData();
  });
}

}  // namespace vornex::modSettings
