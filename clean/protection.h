// The cleaner's protection tests, which keep removal away from system files, folders and
// registry entries, and the file kinds by which a file is removed (modCleanerHelper).
#pragma once

#include <cstdint>
#include <string_view>

#include "scan/threat_location.h"

namespace vornex::modCleanerHelper {

// General for paths shorter than 4 characters; otherwise the last three characters (any case)
// give "exe" Exe, "dll" Dll, "ocx" OCX, anything else General.
enThreatFileTypes GetThreatFileType(std::string_view path);

// All tests compare without regard to case and never raise (an error answers false).
//
// True for "c:\windows\wininit.ini", for paths holding the Windows folder + "lastgood\inf",
// and for files published by Microsoft Corporation outside the folders the definitions list
// as threat folders.
bool RestrictRemoveFile(std::string_view path);
// True for the system, Windows, program files, profile, desktop, application data and startup
// folders and the profile's and Windows' housekeeping folders (with or without a trailing
// backslash).
bool RestrictRemoveFolder(std::string_view path);
// True for 25 system keys, whatever the hive; their subkeys are not protected.
bool RestrictRemoveRegistryKey(int32_t hive, std::string_view key);
// True for the browser's "Use FormSuggest" and "AutoSearch" settings, whatever the hive.
bool RestrictRemoveRegistryValue(int32_t hive, std::string_view key, std::string_view valueName);

}  // namespace vornex::modCleanerHelper
