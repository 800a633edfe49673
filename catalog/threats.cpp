#include "catalog/threats.h"

#include <optional>

#include "base/error.h"
#include "base/text.h"
#include "catalog/threat_summary.h"
#include "engine/state.h"
#include "platform/folder_paths.h"
#include "scan/scanner_cookies.h"
#include "scan/scanner_files.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex {
namespace {

constexpr std::string_view kModule = "Threats";

// The catalog for one call: loaded for the call when it was not, and told whether to release
// it again at the end.
class CatalogUse {
 public:
  CatalogUse() {
    if (!modDataManager::IsInitializedThreatData()) {
      modDataManager::InitializeThreatData();
      loadedHere_ = true;
    }
  }

  // The threat's record, or nullptr when the catalog has none (or no "Threats" at all, as a
  // newly created empty catalog).
  std::shared_ptr<KVCollection> Record(int32_t ThreatID) const {
    const auto& data = CurrentEngineState().threatData;
    if (!data) {
      throw EngineError(kErrNoObject, "Object variable not set: the threat data is not loaded");
    }
    auto threats = data->Child(kThreatsKey);
    return threats ? threats->Child(ThreatKey(ThreatID)) : nullptr;
  }

  void Release() const {
    if (loadedHere_) modDataManager::UninitializeThreatData();
  }

 private:
  bool loadedHere_ = false;
};

// The text of one entry of the threat's record; "" when the record or the entry is absent.
std::string RecordText(int32_t ThreatID, std::string_view key, std::string_view procedure) {
  std::string text;
  Trap(kModule, procedure, [&] {
    CatalogUse catalog;
    if (auto record = catalog.Record(ThreatID)) {
      if (const Variant* value = record->Find(key)) text = value->AsString();
    }
    catalog.Release();
  });
  return text;
}

}  // namespace

std::shared_ptr<Threat> Threats::GetThreatByThreatID(int32_t ThreatID) {
  std::shared_ptr<Threat> threat;
  Trap(kModule, "GetThreatByThreatID", [&] {
    CatalogUse catalog;
    auto record = catalog.Record(ThreatID);
    // A look-up that finds nothing leaves the catalog loaded for the next one.
    if (!record) return;
    auto made = std::make_shared<Threat>();
    made->ThreatID(ThreatID);
    modThreats::FillThreatRecord(*made, *record);
    threat = std::move(made);
    catalog.Release();
  });
  return threat;
}

std::shared_ptr<Threat> Threats::GetThreatByLocation(std::string_view szLocation,
                                                     enThreatLocationTypes ThreatLocationType) {
  std::shared_ptr<Threat> threat;
  bool scanDataLoadedHere = false;
  Trap(kModule, "GetThreatByLocation", [&] {
    if (ThreatLocationType != ThreatLocationTypeFile &&
        ThreatLocationType != ThreatLocationTypeFolder &&
        ThreatLocationType != ThreatLocationTypeCookie) {
      // Registry locations and unknown kinds name no threat.
      return;
    }
    // The tests read the scan-locations lists: loaded for this call when they were not.
    if (!modDataManager::IsInitializedScanData()) {
      modDataManager::InitializeScanData();
      scanDataLoadedHere = true;
    }
    // The file and folder tests translate paths with the current scan's folder-path table;
    // outside a scan there is none, and this machine's own table stands in.
    std::optional<clsFolderPaths> ownTable;
    const clsFolderPaths* table = nullptr;
    if (ThreatLocationType != ThreatLocationTypeCookie && !CurrentEngineState().currentScan) {
      ownTable.emplace();
      ownTable->LoadFolderPaths();
      table = &*ownTable;
    }
    int32_t threatID = 0;
    switch (ThreatLocationType) {
      case ThreatLocationTypeFile:
        threatID = modScannerFiles::IsFileThreat(LCase(szLocation), false, false, false, "", table);
        break;
      case ThreatLocationTypeFolder:
        threatID = modScannerFiles::IsFolderThreat(szLocation, table);
        break;
      default:
        threatID = modScannerCookies::IsCookieThreat(LCase(szLocation));
        break;
    }
    if (threatID > 0) threat = GetThreatByThreatID(threatID);
  });
  if (scanDataLoadedHere) modDataManager::UninitializeScanData();
  return threat;
}

std::string Threats::GetThreatDisplayName(int32_t ThreatID) {
  return RecordText(ThreatID, kThreatNameKey, "GetThreatDisplayName");
}

std::string Threats::GetThreatCategory(int32_t ThreatID) {
  return RecordText(ThreatID, kCategoryKey, "GetThreatCategory");
}

std::string Threats::GetThreatThreatType(int32_t ThreatID) {
  return RecordText(ThreatID, kThreatTypeKey, "GetThreatThreatType");
}

}  // namespace vornex
