// The removal of a threat file's hooks: autostart values and shortcuts, ini lines and open
// commands, browser and shell registrations of its classes, services and Winsock providers.
#include "clean/autorun_removal.h"

#include <algorithm>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "clean/cleaner.h"
#include "clean/cleaner_log.h"
#include "clean/protection.h"
#include "clean/reboot_handoff.h"
#include "clean/registry_locations.h"
#include "platform/common.h"
#include "platform/extension_points.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/helper.h"
#include "platform/os/platform.h"
#include "platform/registry.h"
#include "quarantine/registry_value_record.h"

namespace vornex {
namespace {

// Errors caught by Trap in these helpers are reported under this module name.
constexpr std::string_view kModule = "modCleanerHelper";
constexpr std::string_view kClsidKey = "CLSID";
constexpr std::string_view kInprocServer32 = "\\InprocServer32";
constexpr std::string_view kProgramExtension = ".exe";
// Helpers that check this length return an empty result for shorter paths, such as "C:".
constexpr std::size_t kShortestPath = 3;
constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
constexpr std::string_view kImagePathValue = "ImagePath";
constexpr std::string_view kStartValue = "Start";
// The Start value KillService writes to a service's key to disable it.
constexpr int32_t kServiceDisabled = 4;
// Where a service is registered, each followed by the service name (ControlSet002 is left).
constexpr std::string_view kServiceRegistrationKeys[] = {
    "SYSTEM\\CurrentControlSet\\Services\\",      "System\\ControlSet001\\Services\\",
    "System\\ControlSet003\\Services\\",          "SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_",
    "SYSTEM\\ControlSet001\\Enum\\Root\\LEGACY_", "SYSTEM\\ControlSet003\\Enum\\Root\\LEGACY_"};

// One autostart key: the hive and the key path within it.
struct RegistryPlace {
  int32_t hive;
  std::string_view key;
};
// The autostart keys, in the order they are cleaned.
constexpr RegistryPlace kAutorunKeys[] = {
    {kHiveLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {kHiveLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {kHiveLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx"},
    {kHiveCurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {kHiveCurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {kHiveCurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx"},
    {kHiveLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce"},
    {kHiveLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices"},
    {kHiveCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices"}};

// The pattern that lists every file of a startup folder.
constexpr std::string_view kAllFiles = "*.*";
// Shortcut targets shorter than this are never compared with the threat path.
constexpr std::size_t kShortestShortcutTarget = 3;

// Ini text is split into lines on this break and rejoined with it.
constexpr std::string_view kLineBreak = "\r\n";
// The program open command, reset to the one Windows ships with.
constexpr std::string_view kExeOpenCommand = "\"%1\" %*";
// A key holding the program open command, with the log line written when its default value is
// reset.
struct ExeOpenCommand {
  int32_t hive;
  std::string_view key;
  std::string_view resetLog;
};
constexpr ExeOpenCommand kExeOpenCommands[] = {
    {kHiveClassesRoot, "exefile\\shell\\open\\command",
     "Reset HKEY_CLASSES_ROOT\\exefile\\shell\\open\\command"},
    {kHiveLocalMachine, "Software\\CLASSES\\exefile\\shell\\open\\command",
     "Reset HKEY_LOCAL_MACHINE\\exefile\\shell\\open\\command"}};

// Browser and shell registrations of a class.
constexpr std::size_t kShortestClassId = 21;
// Protocol filters are read twice: through the merged classes-root view, and under the machine's
// own Classes key.
constexpr std::string_view kClassesRootFilterKey = "PROTOCOLS\\Filter";
constexpr std::string_view kMachineFilterKey = "SOFTWARE\\Classes\\PROTOCOLS\\Filter";
constexpr std::string_view kFilterClassValue = "CLSID";
constexpr std::string_view kDelayLoadKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ShellServiceObjectDelayLoad";

// The Winsock provider catalog.
constexpr std::string_view kDefaultControlSet = "CurrentControlSet";
// CatalogKey joins these pieces around the control set name.
constexpr std::string_view kCatalogKeyStart = "SYSTEM\\";
constexpr std::string_view kCatalogKeyEnd = "\\Services\\WinSock2\\Parameters\\Protocol_Catalog9";
constexpr std::string_view kCatalogEntriesKey = "\\Catalog_Entries";
constexpr std::string_view kPackedCatalogItem = "PackedCatalogItem";
constexpr std::string_view kNumCatalogEntries = "Num_Catalog_Entries";
// Catalog entry names are padded with zeros to this many digits.
constexpr std::size_t kCatalogEntryDigits = 12;
// Subkeys shorter than this, or not all digits, are not treated as catalog entries.
constexpr std::size_t kShortestCatalogEntry = 3;

// Gives the hive's name for log lines.
std::string HiveName(int32_t hive) { return modHelper::GetRegistryHiveNameFromHive(hive); }

// A null list is ignored, so helper results can be merged without checking each one.
void Append(QuarantineLocationList& to, const std::shared_ptr<QuarantineLocationList>& from) {
  if (!from) return;
  for (const auto& record : *from) to.Add(record);
}

// The key's path as the registry stores it, each part spelt as its parent's listing gives it
// (names match without regard to case), so that restore recreates the same names. From the
// first part that is not listed on, the path is kept as given.
std::string StoredKeyPath(int32_t hive, std::string_view key) {
  // Example: for "software\evil", with the root listing "SOFTWARE" and that key listing "Evil",
  // the result is "SOFTWARE\Evil".
  const std::vector<std::string> parts = Split(key, "\\");
  std::string stored;
  std::vector<std::string> names;
  bool listed = true;
  for (const std::string& part : parts) {
    // An empty part, from a leading, doubled or trailing backslash, returns the whole key as
    // given.
    if (part.empty()) return std::string(key);
    std::string_view name = part;
    if (listed) {
      // The children of the path built so far are listed; for the first part, stored is "", so the
      // hive's root keys are listed.
      listed = os::CurrentPlatform().Reg().EnumKeys(static_cast<uint32_t>(hive), stored, names) ==
               os::kErrorSuccess;
      auto found = std::find_if(names.begin(), names.end(),
                                [&](const std::string& n) { return EqualsNoCase(n, part); });
      // Once enumeration fails or no name matches, listed stays false and the remaining parts are
      // appended unchanged, with no further enumeration.
      listed = listed && found != names.end();
      if (listed) name = *found;
    }
    if (!stored.empty()) stored += '\\';
    stored += name;
  }
  return stored;
}

// Recurses depth-first, so each subkey's records come before its parent's. Each value is recorded
// with its name, data text and type, and each key gets a record without a value name.
void RecordKeySet(int32_t hive, const std::string& key, bool isSubKey,
                  QuarantineLocationList& records) {
  std::string hiveName = HiveName(hive);
  // Subkeys are recorded with isSubKey true, so only the outermost call deletes anything.
  for (const auto& subKey : modRegistry::RegistryListSubKeys(hive, key)) {
    RecordKeySet(hive, key + "\\" + subKey, true, records);
  }
  std::vector<os::RegValue> values;
  os::CurrentPlatform().Reg().EnumValues(static_cast<uint32_t>(hive), key, values);
  for (const auto& value : values) {
    auto record = std::make_shared<QThreatLocationRegKey>();
    record->RegHive(hive);
    record->Regkey(key);
    record->RegValueName(value.name);
    record->RegValueData(modQuarantineRegistry::ValueDataText(value));
    record->RegValueDataType(static_cast<int32_t>(value.type));
    CleanerLog("Removing registry value " + hiveName + "\\" + key + " [" + value.name + "=" +
               record->RegValueData() + "]");
    records.Add(std::move(record));
  }
  auto keyRecord = std::make_shared<QThreatLocationRegKey>();
  keyRecord->RegHive(hive);
  keyRecord->Regkey(key);
  CleanerLog("Removing registry value " + hiveName + "\\" + key);
  records.Add(std::move(keyRecord));
  // The outermost call deletes the whole tree once, after everything below it has been recorded,
  // so nothing is deleted before its record exists.
  if (!isSubKey) {
    CleanerLog("Removing registry key " + hiveName + "\\" + key);
    modRegistry::RegistryDeleteKeyTree(hive, key);
  }
}

// Records the value with its exact type and data, deletes it and lists it for the restart, so
// that a browser or autostart that writes it back loses it again. Returns the record, or
// nullptr when the value is not there.
std::shared_ptr<QThreatLocationRegKey> RemoveValue(int32_t hive, const std::string& key,
                                                   const std::string& name,
                                                   QuarantineLocationList& records) {
  // Hive, key and name are set before RecordRegistryValue fills in the data and type.
  auto record = std::make_shared<QThreatLocationRegKey>();
  record->RegHive(hive);
  record->Regkey(key);
  record->RegValueName(name);
  // A value that cannot be recorded is neither added nor deleted.
  if (!modQuarantineRegistry::RecordRegistryValue(hive, key, name, *record)) return nullptr;
  records.Add(record);
  modRegistry::RegistryDeleteValue(hive, key, name);
  CleanerLog("Remove registry value " + HiveName(hive) + "\\" + key + " [" + name + "=" +
             record->RegValueData() + "]");
  // The value is listed for the restart only after it has been recorded and deleted.
  modCleanerHelper::AddCleanerRequiredRegValue(hive, key, name);
  return record;
}

// Records and deletes the key with everything below it, and lists it for the restart.
void RemoveKey(int32_t hive, const std::string& key, QuarantineLocationList& records) {
  // Goes through CreateQuarantineRegKeySet with IsSubKey false, so a protected key is refused
  // there; the key is listed for the restart in either case.
  Append(records, modCleanerHelper::CreateQuarantineRegKeySet(hive, key, false));
  modCleanerHelper::AddCleanerRequiredRegKey(hive, key);
}

// A command (autostart value, open command) runs the file.
bool CommandRunsFile(std::string_view command, std::string_view path) {
  // An empty command never matches. Otherwise, the path that GetFilePathFromCommandLine takes from
  // the command must equal path, ignoring case.
  if (command.empty()) return false;
  return EqualsNoCase(modCleanerHelper::GetFilePathFromCommandLine(command), path);
}

// An empty control set stands for CurrentControlSet; "ControlSet001" gives
// SYSTEM\ControlSet001\Services\WinSock2\Parameters\Protocol_Catalog9.
std::string CatalogKey(std::string_view controlSet) {
  return std::string(kCatalogKeyStart) +
         std::string(controlSet.empty() ? kDefaultControlSet : controlSet) +
         std::string(kCatalogKeyEnd);
}

std::string CatalogEntriesKey(std::string_view controlSet) {
  // The key under which each catalog entry is a numbered subkey.
  return CatalogKey(controlSet) + std::string(kCatalogEntriesKey);
}

// The name of the catalog entry at a 1-based position: the number with leading zeros to twelve
// digits.
std::string CatalogEntryName(std::size_t position) {
  // Example: position 7 gives "000000000007"; a number with 12 or more digits is returned as it
  // is.
  std::string digits = std::to_string(position);
  if (digits.size() >= kCatalogEntryDigits) return digits;
  return std::string(kCatalogEntryDigits - digits.size(), '0') + digits;
}

// True only for a non-empty string of ASCII digits.
bool IsNumber(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Orders numeric names by their value, whatever their number of leading zeros.
bool NumericallyBefore(std::string_view a, std::string_view b) {
  // Leading zeros are dropped, and an all-zero name becomes empty, which sorts first.
  auto significant = [](std::string_view s) {
    std::size_t first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : s.substr(first);
  };
  std::string_view x = significant(a);
  std::string_view y = significant(b);
  // A shorter significant part is the smaller number: "000000000009" sorts before "000000000010"
  // because "9" is shorter than "10". Equal lengths compare as text, which for digits follows
  // numeric order.
  if (x.size() != y.size()) return x.size() < y.size();
  return x < y;
}

// Copies every value (type and bytes as they stand) and subkey of from into to.
bool CopyKey(uint32_t hive, const std::string& from, const std::string& to) {
  os::Registry& reg = os::CurrentPlatform().Reg();
  // The target is created first, so a key with no values or subkeys is still copied.
  if (reg.CreateKey(hive, to) != os::kErrorSuccess) return false;
  std::vector<os::RegValue> values;
  if (reg.EnumValues(hive, from, values) != os::kErrorSuccess) return false;
  for (const os::RegValue& value : values) {
    // The first failed value write ends the copy with false, leaving a partial target that the
    // caller removes.
    if (reg.SetValue(hive, to, value.name, value.type, value.data) != os::kErrorSuccess) {
      return false;
    }
  }
  std::vector<std::string> subKeys;
  reg.EnumKeys(hive, from, subKeys);
  for (const std::string& subKey : subKeys) {
    if (!CopyKey(hive, from + "\\" + subKey, to + "\\" + subKey)) return false;
  }
  return true;
}

// Renames a catalog entry with all it holds. False, with the old entry left in place, when the
// new name is taken or the copy fails, so that no provider is lost.
bool MoveCatalogEntry(const std::string& entries, const std::string& from, const std::string& to) {
  const uint32_t hklm = static_cast<uint32_t>(kHiveLocalMachine);
  const std::string target = entries + "\\" + to;
  // An existing target is never overwritten, so another provider's entry cannot be replaced.
  if (os::CurrentPlatform().Reg().KeyExists(hklm, target)) return false;
  if (!CopyKey(hklm, entries + "\\" + from, target)) {
    // A partial copy is removed, and the source is kept.
    modRegistry::RegistryDeleteKeyTree(kHiveLocalMachine, target);
    return false;
  }
  // The source is deleted only after the copy has fully succeeded.
  modRegistry::RegistryDeleteKeyTree(kHiveLocalMachine, entries + "\\" + from);
  return true;
}

}  // namespace

namespace modCleanerHelper {

// Each autostart key is cleaned in table order, and all removed values are merged into one list.
std::shared_ptr<QuarantineLocationList> KillAutoRunLocationsRegistry(std::string_view path) {
  auto records = std::make_shared<QuarantineLocationList>();
  Trap(kModule, "KillAutoRunLocationsRegistry", [&] {
    for (const RegistryPlace& place : kAutorunKeys) {
      Append(*records, HelperKillAutoRunLocationsRegistry(path, place.hive, place.key));
    }
    // Every merged record is logged; records that are not registry values are skipped by the cast.
    for (const auto& item : *records) {
      auto record = std::dynamic_pointer_cast<QThreatLocationRegKey>(item);
      if (!record) continue;
      CleanerLog("Removed registry auto start " + HiveName(record->RegHive()) + "\\" +
                 record->Regkey() + " [" + record->RegValueName() + "=" + record->RegValueData() +
                 "]");
    }
  });
  return records;
}

std::shared_ptr<QuarantineLocationList> HelperKillAutoRunLocationsRegistry(std::string_view path,
                                                                           int32_t hive,
                                                                           std::string_view key) {
  auto records = std::make_shared<QuarantineLocationList>();
  Trap(kModule, "HelperKillAutoRunLocationsRegistry", [&] {
    // A short path removes nothing and returns an empty list.
    if (path.size() < kShortestPath) return;
    const std::string keyText(key);
    // Every value of the key whose command runs the file is recorded, deleted and listed for the
    // restart by RemoveValue.
    for (const std::string& name : modRegistry::RegistryListAllValueNames(hive, keyText)) {
      std::string command = modRegistry::RegistryGetValue(hive, keyText, name).AsString();
      if (CommandRunsFile(command, path)) RemoveValue(hive, keyText, name, *records);
    }
  });
  return records;
}

std::shared_ptr<QuarantineLocationList> KillAutoRunLocationsFiles(std::string_view path,
                                                                  std::string_view quarantinePath) {
  auto records = std::make_shared<QuarantineLocationList>();
  Trap(kModule, "KillAutoRunLocationsFiles", [&] {
    // Nothing is moved without a quarantine folder to move into.
    if (path.size() < kShortestPath || quarantinePath.empty()) return;
    // The all-users startup folder is searched first, then the current user's; a folder with no
    // path is skipped.
    const std::string folders[] = {modFolderPaths::GetPathStartUpFilesAllUsers(),
                                   modFolderPaths::GetPathStartUpFilesUser()};
    for (const std::string& folder : folders) {
      if (folder.empty()) continue;
      for (const std::string& name : modKVFileExplorer::FilesListShallow(folder, kAllFiles)) {
        const std::string file = folder + name;
        if (!modKVFileExplorer::FileExists(file)) continue;
        std::string target = modKVFileExplorer::GetShortcutTarget(file);
        // Only shortcuts whose target equals the threat path, ignoring case, are taken.
        if (target.size() < kShortestShortcutTarget || !EqualsNoCase(target, path)) continue;
        // Files for which RefuseEngineOwnPath answers true are left in place.
        if (RefuseEngineOwnPath(file)) continue;
        auto record = std::make_shared<QThreatLocationFile>();
        record->OriginalFilePath(file);
        // Each moved shortcut gets a fresh GUID name inside the quarantine folder, so names cannot
        // collide.
        record->QuarantineFileName(modFolderPaths::NewGuidString());
        // A record is kept only when the move reports kFileMoveDone; a failed move leaves the
        // shortcut and adds no record.
        if (modKVFileExplorer::FileMove(file, std::string(quarantinePath) +
                                                  record->QuarantineFileName()) != kFileMoveDone) {
          continue;
        }
        records->Add(std::move(record));
        CleanerLog("Removed auto start file " + file);
      }
    }
  });
  return records;
}

std::shared_ptr<QuarantineLocationList> QuarantineSpecialFileExeParts(std::string_view path) {
  auto records = std::make_shared<QuarantineLocationList>();
  Trap(kModule, "QuarantineSpecialFileExeParts", [&] {
    if (path.size() < kShortestPath) return;
    const struct {
      std::string iniPath;
      enQSpecialType type;
    } iniFiles[] = {{modFolderPaths::GetWinIniPath(), QSpecialTypeWinIniLine},
                    {modFolderPaths::GetSystemIniPath(), QSpecialTypeSystemIniLine}};
    for (const auto& ini : iniFiles) {
      if (ini.iniPath.empty()) continue;
      // A file whose text does not contain the path is neither split nor written.
      const std::string text = modKVFileExplorer::TextFileRead(ini.iniPath, true);
      if (!Contains(text, path, Compare::Text)) continue;
      // The text read ends every line in CR LF: the piece after the last one is no line.
      std::vector<std::string> lines = Split(text, kLineBreak);
      // Example: "a\r\nrun=C:\evil.exe\r\nb\r\n" splits into "a", "run=C:\evil.exe", "b" and "".
      // After the last piece is dropped, kept is "a\r\nb", with one line dropped.
      if (!lines.empty() && lines.back().empty()) lines.pop_back();
      std::string kept;
      bool firstKept = true;
      std::vector<std::string> dropped;
      for (const std::string& line : lines) {
        // Any line containing the path is dropped, wherever in the line it appears.
        if (Contains(line, path, Compare::Text)) {
          dropped.push_back(line);
          continue;
        }
        if (!firstKept) kept += kLineBreak;
        kept += line;
        firstKept = false;
      }
      // The writer ends the text with the last line's break.
      if (dropped.empty() || !modKVFileExplorer::TextFileWrite(kept, ini.iniPath)) {
        continue;
      }
      // Every dropped line is kept for restore, not only the last one.
      for (const std::string& line : dropped) {
        auto special = std::make_shared<QThreatLocationSpecial>();
        special->QSpecialType(ini.type);
        special->Data1(line);
        records->Add(std::move(special));
        CleanerLog("Removed entry " + line + " from " + ini.iniPath);
      }
    }

    // Both open command keys are checked: the merged classes view, and the machine's Classes key.
    for (const ExeOpenCommand& open : kExeOpenCommands) {
      const std::string key(open.key);
      std::string command = modRegistry::RegistryGetValue(open.hive, key, "").AsString();
      // The command matches when it runs the file, or when it merely contains the path somewhere.
      if (!CommandRunsFile(command, path) && !Contains(command, path, Compare::Text)) continue;
      auto record = std::make_shared<QThreatLocationRegKey>();
      record->RegHive(open.hive);
      record->Regkey(key);
      // The old command is recorded before the reset; if it cannot be recorded, it is not reset.
      if (!modQuarantineRegistry::RecordRegistryValue(open.hive, key, "", *record)) continue;
      records->Add(record);
      // The default value is overwritten as a string with the stock program open command.
      modRegistry::RegistrySetValue(open.hive, key, "", Variant(kExeOpenCommand), kRegTypeString);
      CleanerLog(open.resetLog);
    }
  });
  return records;
}

std::shared_ptr<QuarantineLocationList> QuarantineCLSIDMods(std::string_view path) {
  auto records = std::make_shared<QuarantineLocationList>();
  Trap(kModule, "QuarantineCLSIDMods", [&] {
    // Without class IDs for the file, nothing is removed.
    std::shared_ptr<Collection<std::string>> classIds = modCommon::GetDllCLSIDs(path);
    if (!classIds) return;
    const std::string file(path);
    for (const std::string& id : *classIds) {
      // Class IDs shorter than 21 characters are skipped.
      if (id.size() < kShortestClassId) continue;
      const std::string forFile = " for file " + file;

      // Protocol filters served by the class, seen through the merged classes view and then
      // in the machine's own classes.
      for (const std::string& filter :
           modRegistry::RegistryListSubKeys(kHiveClassesRoot, kClassesRootFilterKey)) {
        std::string key = std::string(kClassesRootFilterKey) + "\\" + filter;
        // A filter is taken only when its CLSID value equals this class ID.
        if (!modRegistry::RegistryValueEquals(kHiveClassesRoot, key, kFilterClassValue, id)) {
          continue;
        }
        CleanerLog("Removing HKEY_CLASSES_ROOT PROTOCOLS\\Filter " + filter + " (" + id + ")" +
                   forFile);
        // Filters seen through the classes-root view are recorded and deleted, but not listed for
        // the restart.
        Append(*records, CreateQuarantineRegKeySet(kHiveClassesRoot, key, false));
      }
      for (const std::string& filter :
           modRegistry::RegistryListSubKeys(kHiveLocalMachine, kMachineFilterKey)) {
        std::string key = std::string(kMachineFilterKey) + "\\" + filter;
        if (!modRegistry::RegistryValueEquals(kHiveLocalMachine, key, kFilterClassValue, id)) {
          continue;
        }
        CleanerLog("Removing HKEY_LOCAL_MACHINE PROTOCOLS\\Filter " + filter + " (" + id + ")" +
                   forFile);
        // Listed as a key: the restart-time cleaner must take the whole registration away.
        RemoveKey(kHiveLocalMachine, key, *records);
      }

      // Removes the key formed by appending the class ID to the parent path as it is, if that key
      // exists.
      auto removeKey = [&](int32_t hive, std::string_view parent, std::string_view log) {
        std::string key = std::string(parent) + id;
        if (!modRegistry::RegistryKeyExists(hive, key)) return;
        CleanerLog(std::string(log) + id + forFile);
        RemoveKey(hive, key, *records);
      };
      // Removes the value named by the class ID under the key, if that value exists.
      auto removeValue = [&](int32_t hive, std::string_view key, std::string_view log) {
        const std::string keyText(key);
        if (!modRegistry::RegistryValueExists(hive, keyText, id)) return;
        CleanerLog(std::string(log) + id + forFile);
        RemoveValue(hive, keyText, id, *records);
      };
      // The browser and shell places are cleaned in this fixed order, each only if it holds the
      // class.
      removeKey(kHiveLocalMachine, kBrowserHelperObjectsKey, "Removing BHO ");
      removeKey(kHiveLocalMachine, kBrowserExtensionsKey, "Removing IE Extension ");
      removeKey(kHiveCurrentUser, kBrowserExtensionsKey, "Removing IE Extension ");
      removeValue(kHiveLocalMachine, kBrowserToolbarKey, "Removing IE Toolbar ");
      removeKey(kHiveLocalMachine, kExplorerBarsKey, "Removing IE Explorer Bar ");
      removeValue(kHiveCurrentUser, kShellBrowserToolbarKey, "Removing IE ShellBrowser ");
      removeValue(kHiveCurrentUser, kWebBrowserToolbarKey, "Removing IE WebBrowser ");
      removeValue(kHiveCurrentUser, kUrlSearchHooksKey, "Removing IE URLSearchHook ");
      removeKey(kHiveLocalMachine, kDistributionUnitsKey, "Removing IE ActiveX ");
      removeValue(kHiveLocalMachine, kShellExecuteHooksKey, "Removing IE ShellExecuteHook ");

      // Further values of other protocol filters that name the class.
      for (const std::string& filter :
           modRegistry::RegistryListSubKeys(kHiveLocalMachine, kMachineFilterKey)) {
        // Filters whose CLSID named the class were removed above; this pass removes any other
        // value of the remaining filters that equals the class ID.
        std::string key = std::string(kMachineFilterKey) + "\\" + filter;
        for (const std::string& name :
             modRegistry::RegistryListAllValueNames(kHiveLocalMachine, key)) {
          if (!modRegistry::RegistryValueEquals(kHiveLocalMachine, key, name, id)) continue;
          CleanerLog("Removing Protocol filer " + id + forFile);
          RemoveValue(kHiveLocalMachine, key, name, *records);
        }
      }
      // Shell service objects whose class is served by the file.
      const std::string delayLoad(kDelayLoadKey);
      for (const std::string& name :
           modRegistry::RegistryListAllValueNames(kHiveLocalMachine, delayLoad)) {
        // Each delay-load value holds a class ID; it is removed when GetFilePathFromCLSID resolves
        // that ID to this very file.
        std::string classId =
            modRegistry::RegistryGetValue(kHiveLocalMachine, delayLoad, name).AsString();
        if (classId.empty() || !EqualsNoCase(modCommon::GetFilePathFromCLSID(classId), file)) {
          continue;
        }
        CleanerLog("Removing Protocol ShellServiceObjectDelayLoad " + name + forFile);
        RemoveValue(kHiveLocalMachine, delayLoad, name, *records);
      }
    }
  });
  return records;
}

std::shared_ptr<QuarantineLocationList> CreateQuarantineRegKeySet(int32_t hive,
                                                                  std::string_view key,
                                                                  bool IsSubKey) {
  auto records = std::make_shared<QuarantineLocationList>();
  Trap(kModule, "CreateQuarantineRegKeySet", [&] {
    // The one place where the clean deletes a key tree: no spelling of a protected key gets here.
    if (!IsSubKey && RestrictRemoveRegistryKey(hive, key)) {
      CleanerLog(std::string(kRestrictRemoveRegistryKeyLog) + HiveName(hive) + "\\" +
                 std::string(key));
      return;
    }
    // The path is first respelt as the registry stores it, so the records restore the same names.
    RecordKeySet(hive, StoredKeyPath(hive, key), IsSubKey, *records);
  });
  return records;
}

bool IsCOMRegistered(std::string_view path) {
  bool registered = false;
  Trap(kModule, "IsCOMRegistered", [&] {
    if (path.size() < kShortestPath) return;
    std::string name = modHelper::GetFileNameFromPath(path);
    // Each registered class whose InprocServer32 default value contains the file name is checked
    // further, using the full path that GetFilePathFromCLSID resolves.
    for (const auto& clsid : modRegistry::RegistryListSubKeys(kHiveClassesRoot, kClsidKey)) {
      std::string server =
          modRegistry::RegistryGetValue(
              kHiveClassesRoot,
              std::string(kClsidKey) + "\\" + clsid + std::string(kInprocServer32), "")
              .AsString();
      if (!Contains(server, name, Compare::Text)) continue;
      if (EqualsNoCase(modCommon::GetFilePathFromCLSID(clsid), path)) {
        registered = true;
        // The first class that resolves to the path ends the search.
        return;
      }
    }
  });
  return registered;
}

int32_t UnRegisterCOM(std::string_view path) {
  // 0 means success and 1 failure; short paths and thrown errors leave 1.
  int32_t result = 1;
  Trap(kModule, "UnRegisterCOM", [&] {
    if (path.size() < kShortestPath) return;
    // A .exe path counts as unregistered without calling UnRegisterSvrEx.
    if (EndsWithNoCase(path, kProgramExtension) || modCommon::UnRegisterSvrEx(path)) result = 0;
  });
  return result;
}

int32_t RegisterCOM(std::string_view path) {
  int32_t result = 1;
  Trap(kModule, "RegisterCOM", [&] {
    if (path.size() < kShortestPath) return;
    // As in UnRegisterCOM, a .exe path counts as registered without a call.
    if (EndsWithNoCase(path, kProgramExtension) || modCommon::RegisterSvrEx(path)) result = 0;
  });
  return result;
}

// Returns the name of the first service whose ImagePath names this file, ignoring case, or "" when
// none does.
std::string IsFileRunningAsService(std::string_view path) {
  std::string service;
  Trap(kModule, "IsFileRunningAsService", [&] {
    for (const auto& name : modRegistry::RegistryListSubKeys(kHiveLocalMachine, kServicesKey)) {
      std::string image =
          modRegistry::RegistryGetValue(kHiveLocalMachine, std::string(kServicesKey) + "\\" + name,
                                        kImagePathValue)
              .AsString();
      if (image.empty()) continue;
      if (EqualsNoCase(GetFilePathFromCommandLine(image), path)) {
        service = name;
        return;
      }
    }
  });
  return service;
}

int32_t KillService(std::string_view name) {
  int32_t result = 0;
  Trap(kModule, "KillService", [&] {
    // Set to 1 on entry, so an error thrown later leaves the failure result.
    result = 1;
    uint32_t stopped = os::CurrentPlatform().Svc().StopService(name);
    // A service that is not running or does not exist counts as stopped.
    bool stopFailed = stopped != os::kErrorSuccess && stopped != os::kErrorServiceNotActive &&
                      stopped != os::kErrorServiceDoesNotExist;
    std::string key = std::string(kServicesKey) + "\\" + std::string(name);
    bool disableFailed = false;
    // The Start value is written only when the service key exists; a missing key is not a failure.
    if (modRegistry::RegistryKeyExists(kHiveLocalMachine, key)) {
      disableFailed = !modRegistry::RegistrySetValue(kHiveLocalMachine, key, kStartValue,
                                                     Variant(kServiceDisabled), kRegTypeDword);
    }
    // 0 only when stopping succeeded or was not needed, and disabling succeeded or was skipped.
    result = stopFailed || disableFailed ? 1 : 0;
  });
  return result;
}

std::shared_ptr<QuarantineLocationList> RecordServiceKeys(std::string_view name) {
  auto records = std::make_shared<QuarantineLocationList>();
  Trap(kModule, "RecordServiceKeys", [&] {
    for (std::string_view prefix : kServiceRegistrationKeys) {
      std::string key = std::string(prefix) + std::string(name);
      if (!modRegistry::RegistryKeyExists(kHiveLocalMachine, key)) continue;
      // Each existing registration key is recorded as a subkey, so nothing is deleted here;
      // RemoveService deletes the keys afterwards.
      RecordKeySet(kHiveLocalMachine, StoredKeyPath(kHiveLocalMachine, key), true, *records);
    }
  });
  return records;
}

int32_t RemoveService(std::string_view name) {
  int32_t result = 0;
  Trap(kModule, "RemoveService", [&] {
    result = 1;
    bool left = false;
    for (std::string_view prefix : kServiceRegistrationKeys) {
      std::string key = std::string(prefix) + std::string(name);
      // Every registration key is deleted, and the result is 1 if any of them is still there
      // afterwards.
      modRegistry::RegistryDeleteKeyTree(kHiveLocalMachine, key);
      left = left || modRegistry::RegistryKeyExists(kHiveLocalMachine, key);
    }
    result = left ? 1 : 0;
  });
  return result;
}

std::shared_ptr<Collection<std::string>> GetLSPCatalogEntries(std::string_view path,
                                                              std::string_view controlSet) {
  auto entries = std::make_shared<Collection<std::string>>();
  Trap(kModule, "GetLSPCatalogEntries", [&] {
    // An empty path matches no provider.
    if (path.empty()) return;
    const std::string key = CatalogEntriesKey(controlSet);
    const uint32_t hklm = static_cast<uint32_t>(kHiveLocalMachine);
    for (const std::string& entry : modRegistry::RegistryListSubKeys(kHiveLocalMachine, key)) {
      os::RegValue item;
      if (os::CurrentPlatform().Reg().QueryValue(hklm, key + "\\" + entry, kPackedCatalogItem,
                                                 item) != os::kErrorSuccess) {
        continue;
      }
      // The item starts with the provider's path, ended by a zero byte.
      std::string provider = modFolderPaths::TranslateEnvironmentVariablesPaths(
          std::string_view(item.data).substr(0, item.data.find('\0')));
      if (!provider.empty() && EqualsNoCase(provider, path)) entries->Add(entry);
    }
  });
  return entries;
}

std::shared_ptr<Collection<std::string>> GetAllLSPCatalogEntries(std::string_view controlSet) {
  auto entries = std::make_shared<Collection<std::string>>();
  Trap(kModule, "GetAllLSPCatalogEntries", [&] {
    for (const std::string& entry :
         modRegistry::RegistryListSubKeys(kHiveLocalMachine, CatalogEntriesKey(controlSet))) {
      // Only all-digit names of three or more characters count as entries.
      if (entry.size() >= kShortestCatalogEntry && IsNumber(entry)) entries->Add(entry);
    }
  });
  return entries;
}

}  // namespace modCleanerHelper

namespace modServices {
void ServiceStop(std::string_view, std::string_view name) {
  // The first argument is not used, and a failed stop is ignored.
  IgnoreErrors([&] { os::CurrentPlatform().Svc().StopService(name); });
}
}  // namespace modServices

enCleanerErrors Cleaner::HelperRemoveLSP(int32_t ThreatID, std::string_view path) {
  // Cleans the current control set.
  return HelperRemoveLSPByControlSet(ThreatID, path, kDefaultControlSet);
}

enCleanerErrors Cleaner::HelperRemoveLSPByControlSet(int32_t, std::string_view path,
                                                     std::string_view controlSet) {
  // When no provider serves the path, the result stays errNone and the catalog is left untouched.
  enCleanerErrors result = errNone;
  Trap("Cleaner", "HelperRemoveLSPByControlSet", [&] {
    auto providers = modCleanerHelper::GetLSPCatalogEntries(path, controlSet);
    if (!providers || providers->Count() == 0) return;
    const std::string entries = CatalogEntriesKey(controlSet);
    for (const std::string& entry : *providers) {
      modRegistry::RegistryDeleteKeyTree(kHiveLocalMachine, entries + "\\" + entry);
    }
    // Set as soon as the matching entries have been deleted, before the renumbering.
    result = errLSPRemovedSuccess;

    // Winsock reads the catalog by position: the remaining entries are renumbered from 1 in
    // their numeric order, each moved with everything it holds.
    auto remaining = modCleanerHelper::GetAllLSPCatalogEntries(controlSet);
    std::vector<std::string> names(remaining->begin(), remaining->end());
    // Example: entries 1 to 5, with 3 removed, leave 1, 2, 4 and 5. Entry 4 moves to 000000000003
    // and entry 5 to 000000000004.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return NumericallyBefore(a, b);
    });
    std::vector<std::string> notMoved;
    for (std::size_t position = 1; position <= names.size(); ++position) {
      const std::string& name = names[position - 1];
      std::string wanted = CatalogEntryName(position);
      // An entry already at its wanted name is not moved.
      if (name == wanted) continue;
      // A failed move keeps the old entry and goes on with the next one.
      if (!MoveCatalogEntry(entries, name, wanted)) notMoved.push_back(name);
    }
    // The count is the number of remaining entries, written even when some moves failed.
    modRegistry::RegistrySetValue(kHiveLocalMachine, CatalogKey(controlSet), kNumCatalogEntries,
                                  Variant(static_cast<int32_t>(names.size())), kRegTypeDword);
    if (!notMoved.empty()) {
      // The error is raised only after every move has been tried and the count written; it names
      // the first entry left unmoved.
      throw EngineError(kErrFileIo,
                        "Winsock catalog entry " + notMoved.front() + " could not be renumbered");
    }
  });
  return result;
}

}  // namespace vornex
