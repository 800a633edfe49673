// modDataManager: the six data files of the engine folder (ignore list, scan history,
// quarantine, settings, scan locations, threat catalog): load, loaded test, save and release.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornex {

// File names, each in the engine folder.
inline constexpr std::string_view kIgnoredThreatsDataFileName =
    "kvThreatAuditIgnoredThreatsData.kvd";
inline constexpr std::string_view kScanHistoryDataFileName = "kvThreatAuditScanHistoryData.kvd";
inline constexpr std::string_view kQuarantineDataFileName = "kvThreatAuditQuarantineData.kvd";
inline constexpr std::string_view kSettingsDataFileName = "kvThreatAuditSettingsData.kvd";
inline constexpr std::string_view kScanDataFileName = "kvThreatAuditScanData.kvd";
inline constexpr std::string_view kThreatDataFileName = "kvThreatAuditThreatData.kvd";
// Put before kThreatDataFileName for the Spanish and French catalogs.
inline constexpr std::string_view kSpanishThreatDataPrefix = "Spanish_";
inline constexpr std::string_view kFrenchThreatDataPrefix = "French_";

// Root entries of the plain files.
inline constexpr std::string_view kIgnoredThreatsRoot = "IgnoredThreats";
inline constexpr std::string_view kScanHistoryRoot = "ScanHistory";
inline constexpr std::string_view kQuarantineRoot = "Quarantine";
inline constexpr std::string_view kSettingsRoot = "Settings";

// Definition files: the version entry (added as "1.0" when missing), the threat records of the
// catalog, and the scan-location lists.
inline constexpr std::string_view kVersionKey = "Version";
inline constexpr std::string_view kDefaultDataVersion = "1.0";
inline constexpr std::string_view kThreatsKey = "Threats";
inline constexpr std::string_view kScanLocationsKey = "ScanLocations";
inline constexpr std::string_view kFilesMD5Key = "FilesMD5";
inline constexpr std::string_view kFilesNameKey = "FilesName";
inline constexpr std::string_view kFilesPathKey = "FilesPath";
inline constexpr std::string_view kFoldersKey = "Folders";
inline constexpr std::string_view kRegistryKey = "Registry";
inline constexpr std::string_view kCookiesKey = "Cookies";
// Every scan-locations file maps this digest to threat 11111 so that detection can be tried
// with a known file.
inline constexpr std::string_view kTestDigest = "4b4d6e9b6aa1bbc8da65898ee63273a3";
inline constexpr int16_t kTestDigestThreatID = 11111;

// "T" followed by the decimal threat ID: the key of a threat in the catalog, the ignore list
// and the scan history.
inline constexpr std::string_view kThreatKeyPrefix = "T";
inline std::string ThreatKey(int32_t ThreatID) {
  return std::string(kThreatKeyPrefix) + std::to_string(ThreatID);
}

// The setting that holds the definition provider's access code.
inline constexpr std::string_view kDefinitionsAccessCodeSetting = "DefinitionsAccessCode";

// Every operation runs under the error trap of module "modDataManager" and its own name: a
// failure is written to errors.log and the operation returns its default.
//
// Loading creates a missing plain file empty and ensures the root entries; a missing definition
// file is logged and, on a client installation, asked of the definition update library. A file
// that exists but is damaged or foreign is never overwritten: it is renamed aside
// (name.damaged-YYYYMMDD-HHMMSS), the rename is logged, and loading starts from an empty file.
// A file that cannot be read at all leaves the collection unloaded.
namespace modDataManager {

void InitializeIgnoredThreatsData();
bool IsInitializedIgnoredThreatsData();
bool PersistIgnoredThreatsData();  // false when the file could not be written
void UninitializeIgnoredThreatsData();

void InitializeScanHistoryData();
bool IsInitializedScanHistoryData();
bool PersistScanHistoryData();
void UninitializeScanHistoryData();

void InitializeQuarantineData();
bool IsInitializedQuarantineData();
bool PersistQuarantineData();
void UninitializeQuarantineData();

void InitializeSettingsData();
bool IsInitializedSettingsData();
bool PersistSettingsData();
void UninitializeSettingsData();

void InitializeScanData();
bool IsInitializedScanData();
bool PersistScanData();
void UninitializeScanData();

void InitializeThreatData();
bool IsInitializedThreatData();
bool PersistThreatData();
void UninitializeThreatData();

// Asks the definition update library to fetch the missing definition files; its answer, or
// false when the library is missing or fails.
bool UpdateDefinitions();

// The access code the definition update library expects: the setting
// kDefinitionsAccessCodeSetting, or the product's default when it is unset. Never logged.
std::string DefinitionsAccessCode();

// Engine folder + "\" + fileName.
std::string DataFilePath(std::string_view fileName);

}  // namespace modDataManager
}  // namespace vornex
