/*
 * Decides which files, folders, registry keys and values the cleaner must leave in place, and
 * sorts a file into the kind by which it is removed. Paths are first brought to one canonical
 * form: variables are expanded, then modKVFileExplorer::CanonicalPath is applied. Keys are brought
 * to modRegistry::CanonicalRegistryKey. Only then are they compared with the protected lists, so
 * each test works on one spelling. The file and folder tests both run the engine-own test first,
 * and that test also counts every folder that holds the engine folder. Each path test runs inside
 * Trap, so an exception answers false.
 */
#include "clean/protection.h"

#include <array>
#include <string>

#include "base/error.h"
#include "base/text.h"
#include "clean/cleaner_log.h"
#include "engine/resource_files.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/helper.h"
#include "platform/os/platform.h"
#include "platform/process_files.h"
#include "platform/registry.h"
#include "scan/scanner_files.h"
#include "store/data_manager.h"

namespace vornex::modCleanerHelper {
namespace {

constexpr std::string_view kModule = "modCleanerHelper";
// Compared after canonicalizing, so any case or separator spelling of this file is refused.
constexpr std::string_view kWininitIni = "c:\\windows\\wininit.ini";
// Searched for anywhere inside a path, placed after the Windows folder and a backslash.
constexpr std::string_view kLastGoodInf = "lastgood\\inf";
// Matched as a part of the publisher text, ignoring case.
constexpr std::string_view kMicrosoftPublisher = "microsoft corporation";

// These tails carry no leading separator, because they are appended to folders taken to end in a
// backslash. Lower case is enough because the comparison is made on canonical forms.
constexpr std::string_view kLocalSettings = "local settings";
constexpr std::string_view kLocalSettingsTemp = "local settings\\temp";
constexpr std::string_view kTemporaryInternetFiles = "local settings\\temporary internet files";
constexpr std::string_view kHistoryIe5 = "local settings\\history\\history.ie5";
constexpr std::string_view kPrefetch = "prefetch";
constexpr std::string_view kInstallShieldInformation = "installshield installation information";
constexpr std::string_view kInstallShieldCommon = "common files\\installshield";

// Each key is compared whole, never as a prefix, so a subkey of any of them is not protected. The
// first match returns, so the order does not matter.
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

// A value is protected only when both its key and its name match.
struct ProtectedValue {
  std::string_view key;
  std::string_view name;
};
constexpr std::array<ProtectedValue, 2> kProtectedValues = {{
    {"Software\\Microsoft\\Internet Explorer\\Main", "Use FormSuggest"},
    {"Software\\Microsoft\\Internet Explorer\\Main", "AutoSearch"},
}};

// 16 characters long. KeyMatches uses this length to split a classes-root key from its tail.
constexpr std::string_view kClassesKey = "SOFTWARE\\Classes";
// Followed by the path as the caller gave it, not its canonical form.
constexpr std::string_view kEngineOwnPathLog = "Restrict Remove Engine Path ";

// The path as the protection tests compare it: path variables expanded, then canonical.
std::string ComparablePath(std::string_view path) {
  // Without a '%' there is nothing to expand.
  if (path.find('%') == std::string_view::npos) return modKVFileExplorer::CanonicalPath(path);
  // Variables the folder table knows are expanded first. If a '%' is still left, environment
  // variables are expanded next, so "%SystemRoot%\System32" also reaches the system folder.
  std::string expanded = modFolderPaths::TranslateFromVariablePath(path);
  if (expanded.find('%') != std::string::npos) {
    expanded = modFolderPaths::TranslateEnvironmentVariablesPaths(expanded);
  }
  return modKVFileExplorer::CanonicalPath(expanded);
}

// A folder as the protection tests compare it; "" when the folder is unknown.
std::string ComparableFolder(const std::string& folder) {
  // Keeps an unknown folder empty instead of canonicalizing an empty string, so callers can skip
  // it.
  return folder.empty() ? std::string() : modKVFileExplorer::CanonicalPath(folder);
}

// path is folder or lies below it; both canonical.
bool IsAtOrBelow(std::string_view path, std::string_view folder) {
  // An empty folder matches nothing, and a path shorter than the folder cannot lie in it.
  if (folder.empty() || path.size() < folder.size()) return false;
  if (path.substr(0, folder.size()) != folder) return false;
  // The next character must be a separator. With folder "c:\a\vornex", the path "c:\a\vornex
  // tools\x.exe" fails and "c:\a\vornex\x.kvd" passes. A folder that ends in a backslash, such as
  // "c:\", holds every path on its drive.
  return path.size() == folder.size() || folder.back() == '\\' || path[folder.size()] == '\\';
}

bool IsEngineOwnCanonical(std::string_view path) {
  if (path.empty()) return false;
  std::string engine = ComparableFolder(os::CurrentPlatform().Sh().EngineFolder());
  // Tested in both directions: the path lies in the engine folder, or the path is a folder that
  // holds it, such as "c:\program files" or "c:\".
  if (!engine.empty() && (IsAtOrBelow(path, engine) || IsAtOrBelow(engine, path))) return true;
  std::string library = modResourceFiles::MD5LibraryPath();
  // The MD5 library counts only as that exact file, not as a folder.
  return !library.empty() && path == modKVFileExplorer::CanonicalPath(library);
}

// A folder the definitions list as belonging to a threat. The scan locations are loaded for the
// question when no scan holds them, and released again.
bool IsThreatFolder(std::string_view folder) {
  bool loadedHere = false;
  // Scan data loaded here is released after the query. Data that is already loaded is left loaded,
  // so a running scan keeps it.
  if (!modDataManager::IsInitializedScanData()) {
    modDataManager::InitializeScanData();
    loadedHere = true;
  }
  clsFolderPaths table;
  table.LoadFolderPaths();
  bool listed = modScannerFiles::IsFolderThreat(folder, &table) != 0;
  if (loadedHere) modDataManager::UninitializeScanData();
  return listed;
}

// The key's canonical spellings: as given, and for HKEY_CLASSES_ROOT also the machine-wide
// classes key it shows.
bool KeyMatches(int32_t hive, const std::string& canonical, std::string_view listed) {
  // The plain spellings match whatever hive is named.
  if (EqualsNoCase(canonical, listed)) return true;
  if (hive != kHiveClassesRoot) return false;
  // An empty key under HKEY_CLASSES_ROOT is the root, which stands for "SOFTWARE\Classes" itself.
  if (canonical.empty()) return EqualsNoCase(listed, kClassesKey);
  // Example: the canonical key "Interface" needs a listed key of 16 + 1 + 9 = 26 characters, made
  // of "SOFTWARE\Classes", a backslash and "Interface". The key "Interface\X" is longer and fails.
  return listed.size() == kClassesKey.size() + 1 + canonical.size() &&
         StartsWithNoCase(listed, kClassesKey) && listed[kClassesKey.size()] == '\\' &&
         EqualsNoCase(listed.substr(kClassesKey.size() + 1), canonical);
}

}  // namespace

enThreatFileTypes GetThreatFileType(std::string_view path) {
  if (path.size() < 4) return ThreatFileTypeGeneral;
  // The last three characters are lowered, so "C:\x.OCX" gives "ocx" and OCX.
  std::string extension = LCase(path.substr(path.size() - 3));
  if (extension == "exe") return ThreatFileTypeExe;
  if (extension == "dll") return ThreatFileTypeDll;
  if (extension == "ocx") return ThreatFileTypeOCX;
  return ThreatFileTypeGeneral;
}

bool RestrictRemoveFile(std::string_view path) {
  bool restricted = false;
  Trap(kModule, "RestrictRemoveFile", [&] {
    const std::string canonical = ComparablePath(path);
    // A path that canonicalizes to nothing is not restricted.
    if (canonical.empty()) return;
    if (IsEngineOwnCanonical(canonical) ||
        canonical == modKVFileExplorer::CanonicalPath(kWininitIni)) {
      restricted = true;
      return;
    }
    // When the Windows folder is unknown, this test is skipped rather than searching for the tail
    // alone.
    std::string windows = ComparableFolder(modFolderPaths::GetPathWindows());
    if (!windows.empty() && Contains(canonical, windows + "\\" + std::string(kLastGoodInf))) {
      restricted = true;
      return;
    }
    std::string publisher = modFiles::GetApplicationPublisherFromPath(canonical);
    // Only a file whose publisher names Microsoft Corporation reaches the threat-folder query,
    // which may load scan data. Such a file stays removable when its folder is one the definitions
    // list as a threat folder.
    restricted =
        Contains(publisher, kMicrosoftPublisher, Compare::Text) &&
        !IsThreatFolder(modKVFileExplorer::CanonicalPath(modHelper::GetFolderFromPath(canonical)));
  });
  return restricted;
}

bool RestrictRemoveFolder(std::string_view path) {
  bool restricted = false;
  Trap(kModule, "RestrictRemoveFolder", [&] {
    const std::string given = ComparablePath(path);
    if (given.empty()) return;
    if (IsEngineOwnCanonical(given)) {
      restricted = true;
      return;
    }
    std::string profile = modFolderPaths::GetPathProfile();
    std::string windows = modFolderPaths::GetPathWindows();
    std::string programFiles = modFolderPaths::GetPathProgramFiles();
    // An unknown base gives an empty string instead of a bare tail such as "prefetch", which would
    // be a relative path.
    auto composed = [](const std::string& base, std::string_view tail) {
      return base.empty() ? std::string() : base + std::string(tail);
    };
    // A folder is protected only when the path equals it exactly; anything below it is not.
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
    for (const std::string& folder : folders) {
      if (!folder.empty() && given == ComparableFolder(folder)) {
        restricted = true;
        return;
      }
    }
  });
  return restricted;
}

bool RestrictRemoveRegistryKey(int32_t hive, std::string_view key) {
  // Canonicalized once, then matched against each protected key.
  const std::string canonical = modRegistry::CanonicalRegistryKey(key);
  for (std::string_view protectedKey : kProtectedKeys) {
    if (KeyMatches(hive, canonical, protectedKey)) return true;
  }
  return false;
}

bool RestrictRemoveRegistryValue(int32_t hive, std::string_view key, std::string_view valueName) {
  const std::string canonical = modRegistry::CanonicalRegistryKey(key);
  for (const ProtectedValue& value : kProtectedValues) {
    // The value name is compared ignoring case, and the key is compared through KeyMatches.
    if (KeyMatches(hive, canonical, value.key) && EqualsNoCase(valueName, value.name)) return true;
  }
  return false;
}

bool IsEngineOwnPath(std::string_view path) {
  bool own = false;
  // An exception while canonicalizing or reading the engine folder answers false.
  Trap(kModule, "IsEngineOwnPath", [&] { own = IsEngineOwnCanonical(ComparablePath(path)); });
  return own;
}

bool RefuseEngineOwnPath(std::string_view path) {
  if (!IsEngineOwnPath(path)) return false;
  // The log line carries the path as given, for example "C:\PROGRA~1", not its canonical form.
  CleanerLog(std::string(kEngineOwnPathLog) + std::string(path));
  return true;
}

}  // namespace vornex::modCleanerHelper
