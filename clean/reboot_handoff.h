// The hand-over to the restart-time cleaner (modCleanerHelper): the lists under the product key
// of what must be removed at the next logon, and the RunOnce value that starts the cleaner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornex::modCleanerHelper {

// Below the product key under HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kCleanerExeKey = "\\CleanerExe";
inline constexpr std::string_view kDelFoldersKey = "\\CleanerExe\\DelFolders";
inline constexpr std::string_view kDelFilesKey = "\\CleanerExe\\DelFiles";
inline constexpr std::string_view kDelRegKeysKey = "\\CleanerExe\\DelRegKeys";
inline constexpr std::string_view kDelRegValuesKey = "\\CleanerExe\\DelRegValues";
inline constexpr std::string_view kDestroyKey = "\\CleanerExe\\Destroy";
// The RunOnce value that starts the restart-time cleaner program from the engine folder.
inline constexpr std::string_view kRunOnceKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr std::string_view kRunOnceValue = "VornexCleaner";

// The product key followed by one of the list keys above.
std::string CleanerListKey(std::string_view list);
// Installs the restart-time cleaner program beside the engine when it is missing, then writes the
// RunOnce value that starts it. When the program cannot be installed RunOnce is left alone: it
// would start nothing, and the lists stay for the next hand-over, which tries again.
void ArmRestartCleaner();

// The list writers: each enters one item (unless it is protected) and arms the restart-time
// cleaner; a file, folder or key already listed is not entered twice. Errors are swallowed.
void AddCleanerRequiredFolder(std::string_view path);
void AddCleanerRequiredFile(std::string_view path);
void AddCleanerRequiredRegKey(int32_t hive, std::string_view key);
// Values are entered as sequence number + " " + hive name + "\" + key, with the value name as
// data, so that two values of one key stay apart.
void AddCleanerRequiredRegValue(int32_t hive, std::string_view key, std::string_view valueName);

// The browser-family tests: a removed key (value) that the browser or the autostart may write
// back, and which is therefore listed again for removal at restart.
bool IsRestartListedRegKey(std::string_view key);
bool IsRestartListedRegValue(std::string_view key);

}  // namespace vornex::modCleanerHelper
