// modScannerRegistry: registry detection — every registry location of the scan-locations data
// is checked, and a hit pulls in the values below it and the files it refers to.
#pragma once

#include <cstdint>
#include <string_view>

namespace vornex::modScannerRegistry {

// Every routine runs under the error trap of module "modScannerRegistry" and its own name: an
// error is logged and the routine ends, keeping what it filed. The routines report to the
// engine's current scan; without one they fail and log.

// Checks each entry of the "Registry" list ("hive|key|value name|value data"): a key, a value
// whatever its data, or a value holding that data (compared ignoring case). Protected entries
// are never filed. Stops at the abort flag; pumps messages once per entry.
void ScanRegistry();
// Files every value anywhere below the key (the subkeys themselves are not filed). Nothing for
// an ignored threat.
void AddDetectedThreatRegistrySubItems(int32_t ThreatID, int32_t RegHive, std::string_view Regkey);
// Files the file the location refers to, with that file's own relations, and for an ActiveX
// download unit the setup information file it was installed from. Nothing for an ignored
// threat.
void AddDetectedThreatRegistryRelations(int32_t ThreatID, int32_t RegHive, std::string_view Regkey,
                                        std::string_view RegValueName,
                                        std::string_view RegValueData);

}  // namespace vornex::modScannerRegistry
