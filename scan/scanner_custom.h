// modScannerCustom: the custom checks for polymorphic threats, whose files change from copy to
// copy (planted boot-time renames, hijacked open commands and browser pages, four named
// families), and CleanCustom, the repair the cleaner runs for each custom location they file.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace vornex {

class ThreatLocationCustom;

namespace modScannerCustom {

// The identities of the custom locations, which tell CleanCustom what to repair.
inline constexpr int32_t kCustomIDWininit = 100001;
inline constexpr int32_t kCustomIDShellOpenCommand = 100002;
inline constexpr int32_t kCustomIDBrowserHijack = 148311;
inline constexpr int32_t kCustomIDNotepad32 = 40921;
// The fixed threats of the family checks.
inline constexpr int32_t kThreatIDBrowserHijack = 14831;
inline constexpr int32_t kThreatIDNotepad32 = 4092;
inline constexpr int32_t kThreatIDJimmyHelp = 14898;
inline constexpr int32_t kThreatIDBloodhound = 14933;
inline constexpr int32_t kThreatIDOmegaSearch = 14960;

// Runs the seven checks in order, each announced by its message (counted as a scanned process),
// and stops after a check once the abort flag is set. Errors are logged under module
// "modScannerCustom"; a failing step of a family check is skipped and the check goes on.
void ScanCustom();

// The open commands of the executable, text, batch, command, script, media, mail and web file
// classes: a program there that passes the file test is filed with a repairable location.
void Custom_ShellOpenCommands();
void Helper_Custom_ShellOpenCommands(int32_t RegHive, std::string_view Regkey,
                                     std::string_view FileClass);
// Files a browser hijack when the page setting holds a known hijacker address, or differs from
// the value the user saved (unless it is one of the browser maker's own addresses).
void Helper_Custom_14831_1(int32_t RegHive, std::string_view Regkey, std::string_view RegValueName);

// Repairs what the custom location records: the wininit.ini line, the class's standard open
// command, the browser's page settings, or the text-file open command. Other identities do
// nothing. Errors are logged under module "modScannerCustom".
void CleanCustom(const std::shared_ptr<ThreatLocationCustom>& oThreatLocationCustom);

}  // namespace modScannerCustom
}  // namespace vornex
