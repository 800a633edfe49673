// The cleaner's protection tests, which keep removal away from system files, folders and
// registry entries, and the file kinds by which a file is removed (modCleanerHelper).
#pragma once

#include <cstdint>
#include <string_view>

#include "scan/threat_location.h"

namespace vornex::modCleanerHelper {

// The cleaner-log line that says a protected key was left in place, followed by hive and key.
inline constexpr std::string_view kRestrictRemoveRegistryKeyLog = "Restrict Remove Registry Key ";

// General for paths shorter than 4 characters; otherwise the last three characters (any case)
// give "exe" Exe, "dll" Dll, "ocx" OCX, anything else General.
enThreatFileTypes GetThreatFileType(std::string_view path);

// All tests compare without regard to case and never raise (an error answers false). Paths are
// compared in their canonical form (modKVFileExplorer::CanonicalPath, path variables expanded
// first), keys in theirs (modRegistry::CanonicalRegistryKey), so that no other spelling of a
// protected place gets past them.
//
// True for the engine's own files (IsEngineOwnPath), for "c:\windows\wininit.ini", for paths
// holding the Windows folder + "lastgood\inf", and for files published by Microsoft Corporation
// outside the folders the definitions list as threat folders.
bool RestrictRemoveFile(std::string_view path);
// True for the engine's own folders (IsEngineOwnPath), the system, Windows, program files,
// profile, desktop, application data and startup folders and the profile's and Windows'
// housekeeping folders.
bool RestrictRemoveFolder(std::string_view path);
// True for 25 system keys, whatever the hive (a HKEY_CLASSES_ROOT key also under its
// "SOFTWARE\Classes" name); their subkeys are not protected.
bool RestrictRemoveRegistryKey(int32_t hive, std::string_view key);
// True for the browser's "Use FormSuggest" and "AutoSearch" settings, whatever the hive.
bool RestrictRemoveRegistryValue(int32_t hive, std::string_view key, std::string_view valueName);

// The engine's own files and folders, which nothing in the clean moves, deletes or hands to the
// restart-time cleaner: the engine folder and everything below it (data files, logs, carried
// programs, the Quarantine folder with every record's copies), every folder that holds the
// engine folder, and the MD5 library the engine carries into the system folder.
bool IsEngineOwnPath(std::string_view path);
// IsEngineOwnPath, writing the cleaner-log line "Restrict Remove Engine Path " + path when true.
bool RefuseEngineOwnPath(std::string_view path);

}  // namespace vornex::modCleanerHelper
