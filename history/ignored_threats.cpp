/*
 * Keeps the threat IDs to ignore as the kIgnoredThreatsRoot child of the engine state's
 * ignoredThreatsData, loading it through modDataManager when it is not loaded. Each entry is
 * stored with ThreatKey(id) as both its key and its value, so lookups go by key, and listing
 * strips kThreatKeyPrefix to give the decimal IDs back. Every function body runs under Trap, so a
 * failure to load or read is logged under "modIgnoredThreats" or "IgnoredThreats", and the caller
 * gets the default it started with. Add and remove write the file only when the list actually
 * changed.
 */
#include "history/ignored_threats.h"

#include "base/error.h"
#include "base/text.h"
#include "engine/state.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex {
namespace {

// The names Trap logs under: the class's methods use the first, the module's functions the second.
constexpr std::string_view kClassModule = "IgnoredThreats";
constexpr std::string_view kModule = "modIgnoredThreats";

// The "IgnoredThreats" collection of the ignore list, loading the file first when needed.
KVCollection& IgnoreList() {
  if (!modDataManager::IsInitializedIgnoredThreatsData()) {
    modDataManager::InitializeIgnoredThreatsData();
  }
  const auto& data = CurrentEngineState().ignoredThreatsData;
  // Missing data or a missing root child throws; the caller's Trap catches it and logs it.
  auto list = data ? data->Child(kIgnoredThreatsRoot) : nullptr;
  if (!list) {
    throw EngineError(kErrNoObject, "Object variable not set: the ignore list is not loaded");
  }
  return *list;
}

}  // namespace

namespace modIgnoredThreats {

bool IsIgnoredThreatID(int32_t ThreatID) {
  bool ignored = false;
  Trap(kModule, "IsIgnoredThreatID", [&] { ignored = IgnoreList().Exists(ThreatKey(ThreatID)); });
  return ignored;
}

std::shared_ptr<Collection<std::string>> GetIgnoredThreatIDs() {
  std::shared_ptr<Collection<std::string>> ids;
  Trap(kModule, "GetIgnoredThreatIDs", [&] {
    KVCollection& list = IgnoreList();
    auto result = std::make_shared<Collection<std::string>>();
    // Reserving space only sizes the result; entries are still added one by one in the list's own
    // order.
    result->Reserve(static_cast<std::size_t>(list.Count()));
    // A 32-bit position: an ignore list may hold more than 32,767 entries.
    for (int32_t i = 1; i <= list.Count(); ++i) {
      // The stored value is the threat key, so the prefix is removed: "T42" gives "42" and "T-7"
      // gives "-7".
      result->Add(Replace(list.Item(Variant(i)).AsString(), kThreatKeyPrefix, ""));
    }
    ids = std::move(result);
  });
  return ids;
}

int32_t GetIgnoredThreatCount() {
  int32_t count = 0;
  Trap(kModule, "GetIgnoredThreatCount", [&] { count = IgnoreList().Count(); });
  return count;
}

}  // namespace modIgnoredThreats

IgnoredThreats::IgnoredThreats() {
  Trap(kClassModule, "Class_Initialize", [] {
    if (!modDataManager::IsInitializedIgnoredThreatsData()) {
      modDataManager::InitializeIgnoredThreatsData();
    }
  });
}

void IgnoredThreats::AddIgnoredThreat(int32_t ThreatID) {
  Trap(kClassModule, "AddIgnoredThreat", [&] {
    KVCollection& list = IgnoreList();
    std::string key = ThreatKey(ThreatID);
    // An ID that is already in the list returns before the file is saved, so adding it again
    // writes nothing.
    if (list.Exists(key)) return;
    list.Add(Variant(key), key);
    modDataManager::PersistIgnoredThreatsData();
  });
}

void IgnoredThreats::RemoveIgnoredThreat(int32_t ThreatID) {
  Trap(kClassModule, "RemoveIgnoredThreat", [&] {
    KVCollection& list = IgnoreList();
    std::string key = ThreatKey(ThreatID);
    if (!list.Exists(key)) return;
    // The entry is removed by its position, which Index finds from the key. The save only runs
    // when the key was present.
    list.Remove(list.Index(key));
    modDataManager::PersistIgnoredThreatsData();
  });
}

}  // namespace vornex
