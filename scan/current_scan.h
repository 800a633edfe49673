// The engine's current scan and abort flag as the scan steps and detection modules reach them:
// the scan every hit is filed into, and the flag every walk tests once per item.
#pragma once

#include <memory>
#include <string_view>

namespace vornex {

class clsFolderPaths;
class KVCollection;
class Scan;

// The current scan, never nullptr; EngineError 91 when there is none (no InitializeScan yet).
const std::shared_ptr<Scan>& CurrentScan();
// True once the running scan was asked to stop.
bool ScanAbortRequested();
// The folder-path table of the current scan; EngineError 91 when there is no scan or no table.
const clsFolderPaths& CurrentScanFolderPaths();
// One list of the loaded scan locations ("Registry", "Cookies", ...); EngineError 91 when the
// scan locations are not loaded.
std::shared_ptr<KVCollection> ScanLocationsList(std::string_view list);
// The same list, or nullptr when the scan locations are not loaded.
std::shared_ptr<KVCollection> FindScanLocationsList(std::string_view list);

}  // namespace vornex
