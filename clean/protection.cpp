#include "clean/protection.h"

#include <array>
#include <string>

#include "base/error.h"
#include "base/text.h"
#include "platform/folder_paths.h"
#include "platform/helper.h"
#include "platform/process_files.h"
#include "scan/scanner_files.h"
#include "store/data_manager.h"

namespace vornex::modCleanerHelper {
namespace {

constexpr std::string_view kModule = "modCleanerHelper";
constexpr std::string_view kWininitIni = "c:\\windows\\wininit.ini";
constexpr std::string_view kLastGoodInf = "lastgood\\inf";
constexpr std::string_view kMicrosoftPublisher = "microsoft corporation";

constexpr std::string_view kLocalSettings = "local settings";
constexpr std::string_view kLocalSettingsTemp = "local settings\\temp";
constexpr std::string_view kTemporaryInternetFiles = "local settings\\temporary internet files";
constexpr std::string_view kHistoryIe5 = "local settings\\history\\history.ie5";
constexpr std::string_view kPrefetch = "prefetch";
constexpr std::string_view kInstallShieldInformation = "installshield installation information";
constexpr std::string_view kInstallShieldCommon = "common files\\installshield";

constexpr std::array<std::string_view, 25> kProtectedKeys = {
    "SOFTWARE",
    "SOFTWARE\\Classes\\Component Categories",
    "SOFTWARE\\Classes\\Interface",
    "SOFTWARE\\Classes\\TypeLib",
    "SOFTWARE\\Microsoft\\Cryptography",
    "SOFTWARE\\Microsoft\\Cryptography\\services",
    "Software\\Microsoft\\Internet Explorer\\International",
    "Software\\Microsoft\\Internet Explorer\\TypedURLs",
    "Software\\Microsoft\\Search Assistant",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\UserAssist",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\5.0\\Cache",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections",
    "Software\\Microsoft\\Windows\\ShellNoRoam",
    "Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache",
    "SYSTEM",
    "SYSTEM\\ControlSet001",
    "SYSTEM\\ControlSet002",
    "SYSTEM\\ControlSet003",
    "SYSTEM\\CurrentControlSet",
    "SYSTEM\\LastKnownGoodRecovery\\LastGood",
    "Software\\Microsoft\\MediaPlayer\\Control\\PlayBar",
    "Software\\Microsoft\\Multimedia\\ActiveMovie\\Filter Cache",
    "SOFTWARE\\Classes",
    "SOFTWARE\\Classes\\.key",
};

struct ProtectedValue {
  std::string_view key;
  std::string_view name;
};
constexpr std::array<ProtectedValue, 2> kProtectedValues = {{
    {"Software\\Microsoft\\Internet Explorer\\Main", "Use FormSuggest"},
    {"Software\\Microsoft\\Internet Explorer\\Main", "AutoSearch"},
}};

std::string_view WithoutTrailingBackslash(std::string_view path) {
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return path;
}

// A folder the definitions list as belonging to a threat. The scan locations are loaded for the
// question when no scan holds them, and released again.
bool IsThreatFolder(std::string_view folder) {
  bool loadedHere = false;
  if (!modDataManager::IsInitializedScanData()) {
    modDataManager::InitializeScanData();
    loadedHere = true;
  }
  clsFolderPaths table;
  table.LoadFolderPaths();
  bool listed = modScannerFiles::IsFolderThreat(WithoutTrailingBackslash(folder), &table) != 0;
  if (loadedHere) modDataManager::UninitializeScanData();
  return listed;
}

}  // namespace

enThreatFileTypes GetThreatFileType(std::string_view path) {
  if (path.size() < 4) return ThreatFileTypeGeneral;
  std::string extension = LCase(path.substr(path.size() - 3));
  if (extension == "exe") return ThreatFileTypeExe;
  if (extension == "dll") return ThreatFileTypeDll;
  if (extension == "ocx") return ThreatFileTypeOCX;
  return ThreatFileTypeGeneral;
}

bool RestrictRemoveFile(std::string_view path) {
  bool restricted = false;
  Trap(kModule, "RestrictRemoveFile", [&] {
    if (EqualsNoCase(path, kWininitIni)) {
      restricted = true;
      return;
    }
    std::string windows = modFolderPaths::GetPathWindows();
    if (!windows.empty() && Contains(path, windows + std::string(kLastGoodInf), Compare::Text)) {
      restricted = true;
      return;
    }
    std::string publisher = modFiles::GetApplicationPublisherFromPath(path);
    restricted = Contains(publisher, kMicrosoftPublisher, Compare::Text) &&
                 !IsThreatFolder(modHelper::GetFolderFromPath(path));
  });
  return restricted;
}

bool RestrictRemoveFolder(std::string_view path) {
  bool restricted = false;
  Trap(kModule, "RestrictRemoveFolder", [&] {
    std::string profile = modFolderPaths::GetPathProfile();
    std::string windows = modFolderPaths::GetPathWindows();
    std::string programFiles = modFolderPaths::GetPathProgramFiles();
    auto composed = [](const std::string& base, std::string_view tail) {
      return base.empty() ? std::string() : base + std::string(tail);
    };
    const std::string folders[] = {
        modFolderPaths::GetPathSystem(),
        windows,
        modFolderPaths::GetPathDesktop(),
        profile,
        modFolderPaths::GetPathLocalAppData(),
        programFiles,
        modFolderPaths::GetPathStartUpFilesAllUsers(),
        modFolderPaths::GetPathStartUpFilesUser(),
        modFolderPaths::GetPathUserApplicationData(),
        composed(profile, kLocalSettings),
        composed(profile, kLocalSettingsTemp),
        composed(profile, kTemporaryInternetFiles),
        composed(profile, kHistoryIe5),
        composed(windows, kPrefetch),
        composed(programFiles, kInstallShieldInformation),
        composed(programFiles, kInstallShieldCommon),
    };
    // Folders are compared without their trailing backslash, so that a folder given either way
    // is protected.
    std::string_view given = WithoutTrailingBackslash(path);
    for (const std::string& folder : folders) {
      if (!folder.empty() && EqualsNoCase(given, WithoutTrailingBackslash(folder))) {
        restricted = true;
        return;
      }
    }
  });
  return restricted;
}

bool RestrictRemoveRegistryKey(int32_t, std::string_view key) {
  for (std::string_view protectedKey : kProtectedKeys) {
    if (EqualsNoCase(key, protectedKey)) return true;
  }
  return false;
}

bool RestrictRemoveRegistryValue(int32_t, std::string_view key, std::string_view valueName) {
  for (const ProtectedValue& value : kProtectedValues) {
    if (EqualsNoCase(key, value.key) && EqualsNoCase(valueName, value.name)) return true;
  }
  return false;
}

}  // namespace vornex::modCleanerHelper
