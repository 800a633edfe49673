// Custom removal scripts of threat definitions (run before and after removal), and the test that
// keeps the class registrations of software that is not part of the threat (modCleanerHelper).
#pragma once

#include <cstdint>
#include <string_view>

#include "clean/result_codes.h"

namespace vornex {

class DetectedThreat;

namespace modCleanerHelper {

// Script phases.
inline constexpr std::string_view kScriptPhasePre = "PRE";
inline constexpr std::string_view kScriptPhasePost = "POST";

// Runs the script's commands of the phase: errNone, or errCustomScriptFailedScriptBlank.
enCleanerErrors RunCustomScript(std::string_view phase, std::string_view script);
// Downloads the script from the address and runs it: the script's result, or
// errCustomScriptFailedDownloadURLBlank / errCustomScriptFailedDownloadDataBlank.
enCleanerErrors RunCustomScriptWithDownload(std::string_view phase, std::string_view address);

// True when the file has the name (ignoring case) or the MD5 digest of one of the detection's
// file locations.
bool IsFileInDetectedThreat(std::string_view path, const DetectedThreat& detection);
// True when a class registration (a class or AppID key) must stay in place: its class has no
// existing file, or a file that is not part of the threat. Every other location gives false.
bool KeepCLSIDRegistryLocation(int32_t ThreatID, const DetectedThreat& detection, int32_t hive,
                               std::string_view key, std::string_view valueName,
                               std::string_view valueData);

}  // namespace modCleanerHelper
}  // namespace vornex
