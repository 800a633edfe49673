/*
 * Gives the scan steps checked access to the engine state: the current scan, its abort flag, its
 * folder-path table and the loaded scan-location lists. CurrentScan, CurrentScanFolderPaths and
 * ScanLocationsList throw EngineError kErrNoObject when something is absent. FindScanLocationsList
 * returns nullptr at any missing level, so a caller can test for it instead.
 */
#include "scan/current_scan.h"

#include <string>

#include "base/error.h"
#include "engine/state.h"
#include "scan/scan.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex {

const std::shared_ptr<Scan>& CurrentScan() {
  const auto& scan = CurrentEngineState().currentScan;
  if (!scan) throw EngineError(kErrNoObject, "Object variable not set: there is no current scan");
  return scan;
}

bool ScanAbortRequested() { return CurrentEngineState().abortScan; }

const clsFolderPaths& CurrentScanFolderPaths() {
  const auto& table = CurrentScan()->FolderPaths();
  if (!table) {
    throw EngineError(kErrNoObject, "Object variable not set: the scan has no folder-path table");
  }
  return *table;
}

std::shared_ptr<KVCollection> FindScanLocationsList(std::string_view list) {
  const auto& data = CurrentEngineState().scanData;
  // Each level may be missing: no scan data, no locations child, or no list of that name. Any gap
  // yields nullptr.
  std::shared_ptr<KVCollection> locations = data ? data->Child(kScanLocationsKey) : nullptr;
  return locations ? locations->Child(list) : nullptr;
}

std::shared_ptr<KVCollection> ScanLocationsList(std::string_view list) {
  std::shared_ptr<KVCollection> found = FindScanLocationsList(list);
  if (!found) {
    throw EngineError(kErrNoObject, "Object variable not set: the scan locations (" +
                                        std::string(list) + ") are not loaded");
  }
  return found;
}

}  // namespace vornex
