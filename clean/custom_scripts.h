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

// Script command switches, each with its leading blank; a command line is the phase, the switch
// and the argument.
inline constexpr std::string_view kSwitchHostFileRemove = " -HostFileRemove";
inline constexpr std::string_view kSwitchSystemIniRemove = " -SystemIniRemove";
inline constexpr std::string_view kSwitchWinIniRemove = " -WinIniRemove";
inline constexpr std::string_view kSwitchRestoreIEURLSettings = " -RestoreIEURLSettings";
inline constexpr std::string_view kSwitchAddRegistrySetting = " -AddRegistrySetting";
inline constexpr std::string_view kSwitchRemoveTrustedZone = " -RemoveTrustedZone";

// The setting that lets scripts be fetched over plain http:// ("1"); without it only https://
// addresses (certificates verified) are fetched.
inline constexpr std::string_view kAllowInsecureScriptDownloadSetting =
    "AllowInsecureScriptDownload";
inline constexpr std::string_view kAllowInsecureScriptDownloadOn = "1";

// The hijacked sites of the browser's trusted zone, one subkey per domain (HKEY_CURRENT_USER).
inline constexpr std::string_view kTrustedZoneDomainsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains";

// Runs the script's commands of the phase, line by line (lines end in CR LF): errNone, or
// errCustomScriptFailedScriptBlank for a script of fewer than 2 characters and for a run that
// an error ended (later lines are then not run; the error is logged).
enCleanerErrors RunCustomScript(std::string_view phase, std::string_view script);
// Downloads the script from the address into a temporary file of the engine folder, runs it and
// deletes the file: the script's result, errCustomScriptFailedDownloadURLBlank for an address
// without "http", errCustomScriptFailedDownloadDataBlank when nothing was fetched. Only https://
// addresses are fetched, and http:// when kAllowInsecureScriptDownloadSetting is on; any other
// (file:// among them) is refused without a download.
enCleanerErrors RunCustomScriptWithDownload(std::string_view phase, std::string_view address);

// Deletes (with everything below) each trusted-zone domain whose name contains text, ignoring
// case; an empty text deletes nothing. Logged in cleaner.log.
void RemoveTrustedZone(std::string_view text);

// True when the file has the name (ignoring case) or the MD5 digest of one of the detection's
// file locations.
bool IsFileInDetectedThreat(std::string_view path, const DetectedThreat& detection);
// True when a class registration (a class or AppID key) must stay in place: its class has no
// existing file, or a file that is not part of the threat. Every other location gives false.
// A kept file of other software is reported to the update library when the user opted in to
// system feedback; a failed report is logged and changes nothing.
bool KeepCLSIDRegistryLocation(int32_t ThreatID, const DetectedThreat& detection, int32_t hive,
                               std::string_view key, std::string_view valueName,
                               std::string_view valueData);

}  // namespace modCleanerHelper
}  // namespace vornex
