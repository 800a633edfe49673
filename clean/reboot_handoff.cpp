/*
 * Queues removals that cannot finish now for a separate cleaner program that runs at the next
 * logon, and later works those queues off. The writers enter folders, files, registry keys and
 * registry values as values under list keys below the product key in HKEY_LOCAL_MACHINE. They skip
 * protected items and arm the cleaner through RunOnce. AddCleanerRequiredforThreat also records
 * the path and threat in the Cleaner's own collections, and DestroyThreat either defers a threat
 * to the Destroy list or destroys its quarantine record and files it as deleted. The RunAll
 * methods read one list each, try every entry, and then delete the whole list key.
 */
#include "clean/reboot_handoff.h"

#include <charconv>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "catalog/threats.h"
#include "clean/cleaner.h"
#include "clean/cleaner_log.h"
#include "clean/protection.h"
#include "engine/product.h"
#include "engine/resource_files.h"
#include "history/scan_history.h"
#include "platform/file_explorer.h"
#include "platform/helper.h"
#include "platform/os/platform.h"
#include "platform/registry.h"
#include "quarantine/quarantine.h"
#include "scan/detected_threat.h"
#include "store/data_manager.h"

namespace vornex {
namespace {

constexpr std::string_view kModule = "Cleaner";
// Data written for folder and file entries; the RunAll methods read back only the value name,
// which is the path.
constexpr std::string_view kListed = "1";
// The key and value writers drop any registry key shorter than this, e.g. "Run" (3 characters) is
// never listed.
constexpr std::size_t kShortestKey = 6;
constexpr std::string_view kHandOverReason =
    "Special cleaner required to remove threat on restart, reason: ";
constexpr std::string_view kCleanerRunningMark = " (CLEANER RUNNING)";

// Matched case-insensitively anywhere in a key path, so a family also covers its subkeys.
constexpr std::string_view kRestartListedKeyFamilies[] = {
    "CurrentVersion\\Explorer\\Browser Helper Objects", "Internet Explorer\\Extensions",
    "Code Store Database\\Distribution Units"};
// As a substring, "CurrentVersion\\Run" also matches "...\\CurrentVersion\\RunOnce" and
// "...\\RunServices".
constexpr std::string_view kRestartListedValueFamilies[] = {
    "PROTOCOLS\\Filter",
    "Internet Explorer\\Toolbar\\ShellBrowser",
    "Internet Explorer\\Toolbar\\WebBrowser",
    "Internet Explorer\\Explorer Bars",
    "Internet Explorer\\Toolbar",
    "Internet Explorer\\URLSearchHooks",
    "Explorer\\ShellExecuteHooks",
    "CurrentVersion\\ShellServiceObjectDelayLoad",
    "CurrentVersion\\Run"};

// Writes name = data into the list unless the list holds name already; true when written.
bool ListOnce(std::string_view list, std::string_view name, std::string_view data) {
  // The item is the value name, so a second call for the same item finds it and returns false, and
  // the caller does not arm the cleaner again.
  std::string key = modCleanerHelper::CleanerListKey(list);
  if (modRegistry::RegistryValueExists(kHiveLocalMachine, key, name)) return false;
  return modRegistry::RegistrySetValue(kHiveLocalMachine, key, name, Variant(data), kRegTypeString);
}

template <std::size_t N>
bool ContainsAny(std::string_view text, const std::string_view (&marks)[N]) {
  // Returns at the first family found; the order of the array does not change the yes/no result.
  for (std::string_view mark : marks) {
    if (Contains(text, mark, Compare::Text)) return true;
  }
  return false;
}

}  // namespace

namespace modCleanerHelper {

std::string CleanerListKey(std::string_view list) {
  // Every list constant begins with a backslash, so plain concatenation gives e.g. product key +
  // "\CleanerExe\DelFiles".
  return std::string(kProductRegistryKey) + std::string(list);
}

void ArmRestartCleaner() {
  // Failures in installing or writing are swallowed, so listing an item never fails because arming
  // did.
  IgnoreErrors([] {
    if (!modResourceFiles::IsFilekvASCleanerEXEInstalled()) {
      modResourceFiles::InstallFilekvASCleanerEXE();
      // Checked again after the install: if the program is still missing, RunOnce is not written.
      if (!modResourceFiles::IsFilekvASCleanerEXEInstalled()) return;
    }
    // Windows runs a RunOnce entry once at the next logon and removes it, so every hand-over
    // writes it again.
    modRegistry::RegistrySetValue(kHiveLocalMachine, kRunOnceKey, kRunOnceValue,
                                  Variant(modResourceFiles::CleanerPath()), kRegTypeString);
  });
}

void AddCleanerRequiredFolder(std::string_view path) {
  IgnoreErrors([&] {
    // The engine's own paths and restricted folders are never listed.
    if (RefuseEngineOwnPath(path) || RestrictRemoveFolder(path)) return;
    // The cleaner is armed only for a newly written entry.
    if (ListOnce(kDelFoldersKey, path, kListed)) ArmRestartCleaner();
  });
}

void AddCleanerRequiredFile(std::string_view path) {
  IgnoreErrors([&] {
    if (RefuseEngineOwnPath(path) || RestrictRemoveFile(path)) return;
    if (ListOnce(kDelFilesKey, path, kListed)) ArmRestartCleaner();
  });
}

void AddCleanerRequiredRegKey(int32_t hive, std::string_view key) {
  IgnoreErrors([&] {
    if (key.size() < kShortestKey || RestrictRemoveRegistryKey(hive, key)) return;
    std::string hiveName = modHelper::GetRegistryHiveNameFromHive(hive);
    // Named by hive name + "\" + key, with the hive name as data; RunAllCleanerRegistryKeys parses
    // only the name.
    if (ListOnce(kDelRegKeysKey, hiveName + "\\" + std::string(key), hiveName)) {
      ArmRestartCleaner();
    }
  });
}

void AddCleanerRequiredRegValue(int32_t hive, std::string_view key, std::string_view valueName) {
  IgnoreErrors([&] {
    if (key.size() < kShortestKey || RestrictRemoveRegistryValue(hive, key, valueName)) return;
    // No duplicate check here: each call adds a new numbered entry. The deleter skips entries
    // whose value is already gone.
    std::string list = CleanerListKey(kDelRegValuesKey);
    // Past the highest number in use: entries taken out by a restore leave gaps, and counting
    // the entries would reuse a number still held.
    int64_t highest = 0;
    for (const std::string& entry :
         modRegistry::RegistryListAllValueNames(kHiveLocalMachine, list)) {
      int64_t number = 0;
      // from_chars reads the leading digits of a name such as "4 <hive>\<key>" and stops at the
      // blank; names without leading digits fail and are ignored. With entries 1 and 4 present,
      // the new name begins "5 ".
      auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), number);
      if (error == std::errc() && number > highest) highest = number;
    }
    const int64_t sequence = highest + 1;
    std::string name = std::to_string(sequence) + " " +
                       modHelper::GetRegistryHiveNameFromHive(hive) + "\\" + std::string(key);
    modRegistry::RegistrySetValue(kHiveLocalMachine, list, name, Variant(valueName),
                                  kRegTypeString);
    // Armed on every call, because every call writes an entry.
    ArmRestartCleaner();
  });
}

// E.g. "...\Internet Explorer\Extensions\{id}" matches a key family.
bool IsRestartListedRegKey(std::string_view key) {
  return ContainsAny(key, kRestartListedKeyFamilies);
}

bool IsRestartListedRegValue(std::string_view key) {
  return ContainsAny(key, kRestartListedValueFamilies);
}

}  // namespace modCleanerHelper

// A path at which a folder exists goes to the folder lists; anything else, including a missing
// path, goes to the file lists. The in-memory collections are keyed by the lower-cased path, while
// the registry writers get Path unchanged.
void Cleaner::AddCleanerRequiredforThreat(int32_t ThreatID, std::string_view Reason,
                                          std::string_view Path) {
  Trap(kModule, "AddCleanerRequiredforThreat", [&] {
    // The program is installed up front, because the running-cleaner branch below does not call
    // ArmRestartCleaner.
    if (!modResourceFiles::IsFilekvASCleanerEXEInstalled()) {
      modResourceFiles::InstallFilekvASCleanerEXE();
    }
    std::string key = LCase(Path);
    if (!modKVFileExplorer::FolderExists(Path)) {
      if (!cleanerRequiredFiles_.Exists(key)) cleanerRequiredFiles_.Add(std::string(Path), key);
      modCleanerHelper::AddCleanerRequiredFile(Path);
    } else {
      if (!cleanerRequiredFolders_.Exists(key)) cleanerRequiredFolders_.Add(std::string(Path), key);
      modCleanerHelper::AddCleanerRequiredFolder(Path);
    }
    std::string threatKey = DetectionKey(ThreatID);
    // Once recorded here, IsThreatCleanerRequired returns true and DestroyThreat defers the
    // threat.
    if (!cleanerRequiredThreats_.Exists(threatKey)) {
      cleanerRequiredThreats_.Add(threatKey, threatKey);
    }
    // Inside the restart-time cleaner only a log line is written: no reboot flags and no
    // CleanerExe record. The list writers above may still have armed RunOnce.
    if (isCleanerRunning_) {
      CleanerLog(std::string(kHandOverReason) + std::string(Reason) +
                 std::string(kCleanerRunningMark));
      return;
    }
    rebootRequired_ = true;
    cleanerRequired_ = true;
    modCleanerHelper::ArmRestartCleaner();
    // A value named by the threat ID, with the scan ID as data, directly under the CleanerExe key.
    modRegistry::RegistrySetValue(
        kHiveLocalMachine, modCleanerHelper::CleanerListKey(modCleanerHelper::kCleanerExeKey),
        std::to_string(ThreatID), Variant(scanID_), kRegTypeString);
    CleanerLog(std::string(kHandOverReason) + std::string(Reason));
  });
}

bool Cleaner::IsThreatCleanerRequired(int32_t ThreatID) const {
  // True only for IDs entered by AddCleanerRequiredforThreat on this object; the set lives in
  // memory, so a new Cleaner knows none.
  const std::string* entry = cleanerRequiredThreats_.Find(DetectionKey(ThreatID), std::nothrow);
  return entry != nullptr && !entry->empty();
}

enCleanerErrors Cleaner::DestroyThreat(int32_t ThreatID) {
  enCleanerErrors result = errNone;
  Trap(kModule, "DestroyThreat", [&] {
    // Threat data loaded here is unloaded at the end, so a caller that already had it loaded keeps
    // it loaded.
    bool loadedHere = !modDataManager::IsInitializedThreatData();
    if (loadedHere) modDataManager::InitializeThreatData();
    const std::string id = std::to_string(ThreatID);
    CleanerLog("Remove Threat (ID:" + id + ")");
    std::string quarantineThreatID;
    // Also fills quarantineThreatID, which the destroy branch below prefers for finding the
    // record.
    enCleanerErrors removal = QuarantineThreat(ThreatID, true, quarantineThreatID);
    if (removal != errNone) {
      // The definitions do not know the threat, or its removal script failed: nothing was
      // removed, so no earlier record of the threat is destroyed in its place and nothing is
      // filed as deleted.
      result = removal;
    } else if (IsThreatCleanerRequired(ThreatID)) {
      // The record stays, so that the restart-time cleaner can finish the threat.
      if (ListOnce(modCleanerHelper::kDestroyKey, id, scanID_)) {
        // Destroy entries are named by threat ID with the scan ID as data. Destroying the same
        // threat twice finds the entry and does not arm again, but rebootRequired_ is still set
        // and the result stays errNone.
        modCleanerHelper::ArmRestartCleaner();
      }
      rebootRequired_ = true;
    } else {
      Quarantine quarantine;
      // The ID from the quarantine step is used first; without it the record is looked up by
      // threat ID, and none found means nothing is destroyed.
      std::shared_ptr<vornex::QuarantineThreat> record =
          quarantineThreatID.empty() ? quarantine.GetQuarantineThreatByThreatID(ThreatID)
                                     : quarantine.GetQuarantineThreat(quarantineThreatID);
      if (record) quarantine.DestoryThreat(record->QuarantineThreatID());
      ScanHistory history;
      // The cleaner's own scan ID wins; otherwise history is asked, and when no scan is known
      // nothing is filed as deleted.
      std::string scanID = scanID_.empty() ? history.GetScanIDByThreatID(ThreatID) : scanID_;
      if (!scanID.empty()) history.AddDeletedThreat(scanID, ThreatID);
      if (auto detection = GetDetectedThreat(ThreatID)) {
        detection->DetectedThreatAction(DetectedThreatActionDeleted);
      }
      CleanerLog("Remove Threat (ID:" + id + ") Complete");
    }
    if (loadedHere) modDataManager::UninitializeThreatData();
  });
  return result;
}

namespace {

// The values of a hand-over list in registry order; false when the list does not exist.
bool ListEntries(std::string_view list, std::string& key, std::vector<os::RegValue>& values) {
  // key is filled before the test, but a missing list makes WorkOffList return without logging
  // anything.
  key = modCleanerHelper::CleanerListKey(list);
  if (!modRegistry::RegistryKeyExists(kHiveLocalMachine, key)) return false;
  os::CurrentPlatform().Reg().EnumValues(static_cast<uint32_t>(kHiveLocalMachine), key, values);
  return true;
}

// The list goes in every case: an entry that failed is logged and not tried again.
void WorkOffList(std::string_view list, std::string_view startLine,
                 const std::function<void(const os::RegValue& entry)>& perEntry) {
  std::string key;
  std::vector<os::RegValue> values;
  if (!ListEntries(list, key, values)) return;
  CleanerLog(std::string(startLine));
  for (const os::RegValue& entry : values) {
    // Each entry runs inside IgnoreErrors, so one failing entry does not stop the rest.
    IgnoreErrors([&] { perEntry(entry); });
  }
  // Skipped, protected and failed entries go with the key; they come back only if a writer lists
  // them again.
  modRegistry::RegistryDeleteKeyTree(kHiveLocalMachine, key);
}

// The text of a list value (its terminating NUL dropped).
std::string EntryText(const os::RegValue& entry) {
  std::string_view text = entry.data;
  // Registry string data carries its terminating NUL; left in, it would become part of the value
  // name looked up later.
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

void Cleaner::RunAllCleanerFolders() {
  Trap(kModule, "RunAllCleanerFolders", [&] {
    WorkOffList(
        modCleanerHelper::kDelFoldersKey, "---Starting Quick Cleaner DelFolders",
        [](const os::RegValue& entry) {
          const std::string& path = entry.name;
          // Paths that are already gone are skipped without a log line.
          if (!modKVFileExplorer::FolderExists(path)) return;
          // The lists may have been written by anything: they are held to the same protection
          // as the writers.
          if (modCleanerHelper::RefuseEngineOwnPath(path)) return;
          if (modCleanerHelper::RestrictRemoveFolder(path)) {
            CleanerLog("Restrict Remove Folder " + path);
            return;
          }
          // Success is judged by checking for the folder again, not by the call's result.
          modKVFileExplorer::FolderRemove(path, true);
          CleanerLog((modKVFileExplorer::FolderExists(path) ? "Folder delete failed for "
                                                            : "Folder delete complete for ") +
                     path);
        });
  });
}

void Cleaner::RunAllCleanerFiles() {
  Trap(kModule, "RunAllCleanerFiles", [&] {
    WorkOffList(modCleanerHelper::kDelFilesKey, "---Starting Quick Cleaner DelFiles",
                [](const os::RegValue& entry) {
                  const std::string& path = entry.name;
                  if (!modKVFileExplorer::FileExists(path)) return;
                  if (modCleanerHelper::RefuseEngineOwnPath(path)) return;
                  if (modCleanerHelper::RestrictRemoveFile(path)) {
                    CleanerLog("Restrict Remove File " + path);
                    return;
                  }
                  modKVFileExplorer::FileDelete(path);
                  CleanerLog((modKVFileExplorer::FileExists(path) ? "File delete failed for "
                                                                  : "File delete complete for ") +
                             path);
                });
  });
}

void Cleaner::RunAllCleanerRegistryKeys() {
  Trap(kModule, "RunAllCleanerRegistryKeys", [&] {
    WorkOffList(modCleanerHelper::kDelRegKeysKey, "---Starting Quick Cleaner DelRegKeys",
                [](const os::RegValue& entry) {
                  const std::string& name = entry.name;
                  // Hive 0 means the name did not begin with a known hive; such entries are
                  // dropped.
                  int32_t hive = modHelper::GetRegistryHiveFromFullPath(name);
                  std::string key = modHelper::GetRegistryKeyFromFullPath(name);
                  if (hive == 0 || key.empty() || !modRegistry::RegistryKeyExists(hive, key) ||
                      modCleanerHelper::RestrictRemoveRegistryKey(hive, key)) {
                    return;
                  }
                  modRegistry::RegistryDeleteKeyTree(hive, key);
                  CleanerLog((modRegistry::RegistryKeyExists(hive, key)
                                  ? "Registry key delete failed for "
                                  : "Registry key delete complete for ") +
                             name);
                });
  });
}

void Cleaner::RunAllCleanerRegistryValues() {
  Trap(kModule, "RunAllCleanerRegistryValues", [&] {
    WorkOffList(
        modCleanerHelper::kDelRegValuesKey, "---Starting Quick Cleaner DelRegValues",
        [](const os::RegValue& entry) {
          // Only the first blank splits the name, so a key containing blanks stays whole: "12
          // <hive>\My Key" gives "<hive>\My Key".
          std::size_t blank = entry.name.find(' ');
          if (blank == std::string::npos) return;
          const std::string fullKey = entry.name.substr(blank + 1);
          // The value name is stored as the entry's data, not in its name.
          const std::string valueName = EntryText(entry);
          int32_t hive = modHelper::GetRegistryHiveFromFullPath(fullKey);
          std::string key = modHelper::GetRegistryKeyFromFullPath(fullKey);
          if (hive == 0 || key.empty() || !modRegistry::RegistryValueExists(hive, key, valueName)) {
            return;
          }
          // Only success is logged; a failed delete leaves no trace once the list is removed.
          if (modRegistry::RegistryDeleteValue(hive, key, valueName)) {
            CleanerLog("Registry value delete complete for " + fullKey + "[" + valueName + "]");
          }
        });
  });
}

}  // namespace vornex
