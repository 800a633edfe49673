// Cleaner.QuarantineThreat: removes one threat stage by stage — scripts, special cleaning,
// suspension of its programs, files, folders, registry entries, cookies — into a quarantine
// record, and tells the scan history; with the detection it works from.
#include <string>
#include <vector>

#include "base/date.h"
#include "base/error.h"
#include "base/text.h"
#include "catalog/threat.h"
#include "catalog/threats.h"
#include "clean/autorun_removal.h"
#include "clean/cleaner.h"
#include "clean/cleaner_log.h"
#include "clean/custom_scripts.h"
#include "clean/process_termination.h"
#include "clean/processes.h"
#include "clean/protection.h"
#include "clean/quarantine_copy.h"
#include "clean/reboot_handoff.h"
#include "clean/registry_locations.h"
#include "engine/logs.h"
#include "engine/state.h"
#include "history/scan_history.h"
#include "platform/common.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/helper.h"
#include "platform/os/platform.h"
#include "platform/registry.h"
#include "quarantine/quarantine.h"
#include "quarantine/registry_value_record.h"
#include "scan/detected_threat.h"
#include "scan/scanner_custom.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex {
namespace {

// Module and procedure labels under which Trap and the error log report failures from this file.
constexpr std::string_view kModule = "Cleaner";
constexpr std::string_view kProcedure = "QuarantineThreat";
// The threat id is appended to this text, and it is logged with error number "0" when no detection
// can be found or built.
constexpr std::string_view kNoDetectionError =
    ":Could not generated oDetectedThreat locations, ThreatID=";
constexpr std::string_view kNoDetectionLog =
    "Could not generated Detected Threat Locations, clean terminating";
// Wildcard for listing every file in the cookie folder when a cookie has to be found by name.
constexpr std::string_view kAllFiles = "*.*";
// A path holding this mark is taken as a short name and expanded through GetLongFileName.
constexpr std::string_view kLongNameMark = "~";
// Splits a stored registry entry into hive, key, value name and value data, in that order.
constexpr std::string_view kRegistryFieldSeparator = "|";
// Compared with the lowercased last three characters of a path to choose OCX over DLL.
constexpr std::string_view kOcxExtension = "ocx";

// Either the stored type or the type guessed from the path is enough, so one file can match
// several passes; each pass checks again that the file is still present, so a file moved by an
// earlier pass is not handled twice.
bool IsProgram(const ThreatLocationFile& f) {
  return f.ThreatFileType() == ThreatFileTypeExe ||
         modCleanerHelper::GetThreatFileType(f.DetectedFilePath()) == ThreatFileTypeExe;
}

bool IsLibrary(const ThreatLocationFile& f) {
  enThreatFileTypes pathType = modCleanerHelper::GetThreatFileType(f.DetectedFilePath());
  return f.ThreatFileType() == ThreatFileTypeDll || f.ThreatFileType() == ThreatFileTypeOCX ||
         pathType == ThreatFileTypeDll || pathType == ThreatFileTypeOCX;
}

bool IsGeneral(const ThreatLocationFile& f) {
  return f.ThreatFileType() == ThreatFileTypeGeneral ||
         modCleanerHelper::GetThreatFileType(f.DetectedFilePath()) == ThreatFileTypeGeneral;
}

// An empty path never counts as present, so no file call is made for it.
bool PresentFile(const std::string& path) {
  return !path.empty() && modKVFileExplorer::FileExists(path);
}

// The real path of a stored location, in long form when it holds a short name.
std::string RealPath(const clsFolderPaths* table, std::string_view variablePath) {
  // The cleaner's own folder table is used when it has one; otherwise the global translation is
  // used.
  std::string path = table ? table->TranslateFromVariablePath(variablePath)
                           : modFolderPaths::TranslateFromVariablePath(variablePath);
  // For example, a path like C:\PROGRA~1\app.exe contains the mark and is passed to
  // GetLongFileName; a path without "~" is returned as translated.
  if (Contains(path, kLongNameMark)) path = modKVFileExplorer::GetLongFileName(path);
  return path;
}

// The registry type of a value as it is now; 0 when it is missing.
int32_t CurrentValueType(int32_t hive, std::string_view key, std::string_view name) {
  // The zero is written into the quarantine record as the value type, so a missing value and an
  // unread one are stored the same way.
  os::RegValue value;
  if (os::CurrentPlatform().Reg().QueryValue(static_cast<uint32_t>(hive), key, name, value) !=
      os::kErrorSuccess) {
    return 0;
  }
  return static_cast<int32_t>(value.type);
}

// Removes one stripped backslash at each end of a stored registry key.
std::string StoredKey(std::string_view key) {
  // For example, "\Software\X\" becomes "Software\X"; "\\Software" loses only its first backslash.
  if (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  if (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return std::string(key);
}

}  // namespace

// For callers that do not need the id of the quarantine record that is written.
enCleanerErrors Cleaner::QuarantineThreat(int32_t ThreatID, bool ForceDestroy) {
  std::string unused;
  return QuarantineThreat(ThreatID, ForceDestroy, unused);
}

enCleanerErrors Cleaner::QuarantineThreat(int32_t ThreatID, bool ForceDestroy,
                                          std::string& outQuarantineThreatID) {
  enCleanerErrors result = errNone;
  // If Trap catches a failure in the body, the answer stays at the initial errNone.
  Trap(kModule, kProcedure,
       [&] { result = QuarantineThreatBody(ThreatID, ForceDestroy, outQuarantineThreatID); });
  return result;
}

enCleanerErrors Cleaner::QuarantineThreatBody(int32_t ThreatID, bool ForceDestroy,
                                              std::string& outQuarantineThreatID) {
  const std::string id = std::to_string(ThreatID);
  // Threat data is unloaded at the end only when this call loaded it, so data that a caller loaded
  // stays loaded.
  bool loadedHere = !modDataManager::IsInitializedThreatData();
  if (loadedHere) modDataManager::InitializeThreatData();

  Threats threats;
  const std::string name = threats.GetThreatDisplayName(ThreatID);
  currentThreatName_ = name;
  if (callback_) callback_->EventStartThreatClean(name);
  CleanerLog("Clean Threat " + name + " (ID:" + id + ")");

  // An existing record for the threat is reused, so repeated cleans add to one record. Its scan,
  // name, date and folder are overwritten each time.
  Quarantine quarantine;
  std::shared_ptr<vornex::QuarantineThreat> q;
  if (quarantine.QuarantineThreatExists(ThreatID))
    q = quarantine.GetQuarantineThreatByThreatID(ThreatID);
  if (!q) q = std::make_shared<vornex::QuarantineThreat>();
  q->ScanID(scanID_);
  q->ThreatID(ThreatID);
  q->ThreatName(name);
  q->QuarantineDate(Date::Now().ToString());
  // Each clean gets a new GUID-named folder under the quarantine root, so files from an earlier
  // clean of the same threat are never overwritten.
  q->QuarantinePath(QuarantinePath() + modFolderPaths::NewGuidString() + "\\");
  const std::string qpath = q->QuarantinePath();
  if (!modKVFileExplorer::FolderExists(qpath)) modKVFileExplorer::FolderCreatePath(qpath);

  std::shared_ptr<Threat> threat = threats.GetThreatByThreatID(ThreatID);
  if (!threat) {
    // Nothing was removed: the new, empty threat folder goes again.
    modKVFileExplorer::FolderRemove(qpath, false);
    if (loadedHere) modDataManager::UninitializeThreatData();
    return errCouldNotLocateThreat;
  }
  // In destroy mode the threat is still removed and its record stored, but it is not reported to
  // the scan history as quarantined.
  const bool destroyMode = ForceDestroy || !threat->CanQuarantine();

  std::shared_ptr<DetectedThreat> detection;
  // A detection already held by the cleaner is preferred; otherwise one is built from the scan
  // history or from the loaded scan data.
  if (DetectedThreatExists(ThreatID)) detection = GetDetectedThreat(ThreatID);
  if (!detection) detection = GenerateDetectedThreat(ThreatID);
  // With nothing to clean, the empty folder is removed and the call still answers errNone.
  if (!detection) {
    modCommon::WriteErrorLog(std::string(kNoDetectionError) + id, "0", kModule, kProcedure);
    CleanerLog(kNoDetectionLog);
    modKVFileExplorer::FolderRemove(qpath, false);
    return errNone;
  }

  // A browser that is found running is ended before any threat location is touched.
  std::string browser = modCommon::GetBrowserPath();
  if (!browser.empty() && modCleanerHelper::GetRunningProcessID(browser) != 0) {
    modCleanerHelper::KillRunningProcess(browser);
  }

  const enCustomRemovalType removal = threat->CustomRemovalType();
  const std::string& customData = threat->CustomData();
  bool skipRemoval = false;
  // Only the script kinds run anything before removal; the uninstaller kind only reports progress
  // here.
  switch (removal) {
    case CustomRemovalTypeUninstaller:
      Verbose("Running application uninstaller...");
      break;
    case CustomRemovalTypeCustomScript:
    case CustomRemovalTypeCustomScriptOnly: {
      Verbose("Running cleaner script...");
      CleanerLog("Running custom cleaner script");
      enCleanerErrors rc =
          modCleanerHelper::RunCustomScript(modCleanerHelper::kScriptPhasePre, customData);
      if (rc != errNone) CleanerLog("Error running custom cleaner script");
      // For example, CustomScriptOnly with a script that returns errNone skips all removal below;
      // if the script fails, the normal removal still runs.
      skipRemoval = removal == CustomRemovalTypeCustomScriptOnly && rc == errNone;
      break;
    }
    case CustomRemovalTypeCustomScriptDownload:
    case CustomRemovalTypeCustomScriptDownloadOnly: {
      Verbose("Downloading and running cleaner script...");
      CleanerLog("Downloading and running custom cleaner script, " + customData);
      enCleanerErrors rc = modCleanerHelper::RunCustomScriptWithDownload(
          modCleanerHelper::kScriptPhasePre, customData);
      if (removal == CustomRemovalTypeCustomScriptDownloadOnly) {
        if (rc != errNone) {
          // The script is this threat's whole removal: when it could not be fetched or run,
          // nothing was removed, so nothing is stored or marked as quarantined, and the clean
          // answers the script's error.
          CleanerLog("Error downloading and running custom cleaner script");
          modKVFileExplorer::FolderRemove(qpath, false);
          if (loadedHere) modDataManager::UninitializeThreatData();
          return rc;
        }
        // The download-only kind skips removal only after its script succeeds; a failure has
        // already returned above.
        skipRemoval = true;
      }
      break;
    }
    default:
      break;
  }

  if (!skipRemoval) {
    // Every custom location is reported, but only those with pre priority are cleaned here; the
    // post ones run after registry entries and cookies.
    for (const auto& custom : *detection->ThreatLocationCustoms()) {
      Verbose("Running special pre cleaning " + custom->DisplayData() + "...");
      if (custom->CleanPriority() == CustomCleanPriorityPre) {
        CleanerLog("Run custom cleaner " + custom->DisplayData() + " (" +
                   std::to_string(custom->CustomID()) + ")");
        modScannerCustom::CleanCustom(custom);
      }
    }

    Verbose("Terminating spyware processes...");
    // Running programs are suspended, not ended, before their files are moved; the count of
    // suspended threads is only logged.
    for (const auto& file : *detection->ThreatLocationFiles()) {
      const std::string& path = file->DetectedFilePath();
      if (!IsProgram(*file) || !PresentFile(path)) continue;
      // A program the removal will refuse is left running as it was.
      if (modCleanerHelper::RestrictRemoveFile(path)) continue;
      if (uint32_t processID = modCleanerHelper::GetRunningProcessID(path)) {
        int32_t threads = 0;
        modProcesses::SuspendThreads(processID, threads);
        CleanerLog("Suspending " + std::to_string(threads) + " process thread(s) for " + path);
      }
    }

    Verbose("Removing application files...");
    // Files are removed in three passes: programs first, then libraries, then general files. Each
    // pass removes only files that still exist.
    for (const auto& file : *detection->ThreatLocationFiles()) {
      const std::string& path = file->DetectedFilePath();
      if (!IsProgram(*file) || !PresentFile(path)) continue;
      Verbose("Removing file " + path + "...");
      // A location is added to the record only when HelperQuarantineFile returns one.
      if (auto removed = HelperQuarantineFile(ThreatID, path, ThreatFileTypeExe, qpath)) {
        q->AddLocations(*removed);
      }
    }

    Verbose("Removing application memory files...");
    for (const auto& file : *detection->ThreatLocationFiles()) {
      const std::string& path = file->DetectedFilePath();
      if (!IsLibrary(*file) || !PresentFile(path)) continue;
      Verbose("Removing file " + path + "...");
      enThreatFileTypes type =
          LCase(Right(path, 3)) == kOcxExtension ? ThreatFileTypeOCX : ThreatFileTypeDll;
      if (auto removed = HelperQuarantineFile(ThreatID, path, type, qpath)) {
        q->AddLocations(*removed);
      }
    }

    Verbose("Removing additional files...");
    for (const auto& file : *detection->ThreatLocationFiles()) {
      const std::string& path = file->DetectedFilePath();
      if (!IsGeneral(*file) || !PresentFile(path)) continue;
      Verbose("Removing file " + path + "...");
      // General files are stored with the unknown type.
      if (auto removed = HelperQuarantineFile(ThreatID, path, ThreatFileTypeUnknown, qpath)) {
        q->AddLocations(*removed);
      }
    }

    Verbose("Removing folders...");
    for (const auto& folder : *detection->ThreatLocationFolders()) {
      const std::string& path = folder->DetectedFolderPath();
      if (!modKVFileExplorer::FolderExists(path)) continue;
      Verbose("Removing folder " + path + "...");
      if (auto removed = HelperQuarantineFolder(ThreatID, path, qpath, false)) {
        q->AddLocations(*removed);
      }
      // The folder is registered as a cleaner-required folder even when quarantining it returned
      // nothing.
      modCleanerHelper::AddCleanerRequiredFolder(path);
    }

    Verbose("Removing registry entries...");
    for (const auto& location : *detection->ThreatLocationRegKeys()) {
      // Entries with no hive or no key are skipped instead of being passed to the registry calls.
      if (location->RegHive() == 0 || location->Regkey().empty()) continue;
      RemoveRegistryLocation(ThreatID, *detection, *location, *q);
    }

    Verbose("Removing cookies...");
    for (const auto& cookie : *detection->ThreatLocationCookies()) {
      // A cookie whose file is missing or whose path is empty is left out of the record.
      if (!PresentFile(cookie->DetectedFilePath())) continue;
      RemoveCookie(ThreatID, *cookie, *q);
    }

    Verbose("Cleaning polymorphic locations...");
    for (const auto& custom : *detection->ThreatLocationCustoms()) {
      Verbose("Running special post cleaning " + custom->DisplayData() + "...");
      if (custom->CleanPriority() == CustomCleanPriorityPost) {
        CleanerLog("Run custom cleaner " + custom->DisplayData() + " (" +
                   std::to_string(custom->CustomID()) + ")");
        modScannerCustom::CleanCustom(custom);
      }
    }
    // Only the two non-only script kinds run a post-phase script. A failed CustomScriptOnly run
    // reaches this point but gets no post script, and the result of the downloaded post script is
    // not checked.
    if (removal == CustomRemovalTypeCustomScript) {
      Verbose("Running custom removal script...");
      CleanerLog("Running custom removal script");
      if (modCleanerHelper::RunCustomScript(modCleanerHelper::kScriptPhasePost, customData) !=
          errNone) {
        CleanerLog("Running custom removal script failed");
      }
    } else if (removal == CustomRemovalTypeCustomScriptDownload) {
      Verbose("Downloading custom removal script...");
      CleanerLog("Downloading custom removal script, " + customData);
      modCleanerHelper::RunCustomScriptWithDownload(modCleanerHelper::kScriptPhasePost, customData);
    }
  }

  Verbose("Storing clean data...");
  // The record is stored in every mode that reaches here, even when removal was skipped or nothing
  // was moved, and its id is handed back to the caller.
  quarantine.Add(q);
  outQuarantineThreatID = q->QuarantineThreatID();

  if (!destroyMode) {
    Verbose("Finalizing Quarantine...");
    ScanHistory history;
    // When the cleaner has no scan id, the scan that found the threat is looked up; with no scan
    // id either way, no history entry is written.
    std::string scanID = scanID_.empty() ? history.GetScanIDByThreatID(ThreatID) : scanID_;
    if (!scanID.empty()) history.AddQuarantinedThreat(scanID, ThreatID);
    // Only a detection held in the cleaner's detection list is marked; this code does not add a
    // newly built detection to that list.
    if (auto cleaned = GetDetectedThreat(ThreatID)) {
      cleaned->DetectedThreatAction(DetectedThreatActionQuarantined);
    }
  }

  if (callback_) callback_->EventFinishedThreatClean(name);
  CleanerLog("Clean Threat " + name + " (ID:" + id + ") Complete");
  if (loadedHere) modDataManager::UninitializeThreatData();
  return errNone;
}

void Cleaner::RemoveRegistryLocation(int32_t ThreatID, const DetectedThreat& detection,
                                     const ThreatLocationRegKey& location,
                                     vornex::QuarantineThreat& q) {
  const int32_t hive = location.RegHive();
  const std::string& key = location.Regkey();
  const std::string& valueName = location.RegValueName();
  const std::string& valueData = location.RegValueData();
  const std::string hiveName = modHelper::GetRegistryHiveNameFromHive(hive);
  Verbose("Removing registry entry " + hiveName + "\\" + key + "...");

  // The file the entry points to is quarantined first, even when the key itself is then kept or
  // restricted below.
  std::string linked =
      modCleanerHelper::GetFilePathfromRegistryLocations(hive, key, valueName, valueData);
  if (PresentFile(linked)) {
    if (auto removed =
            HelperQuarantineFile(ThreatID, linked, ThreatFileTypeUnknown, q.QuarantinePath())) {
      q.AddLocations(*removed);
    }
  }
  // The keep and restrict checks each return before anything is recorded or deleted.
  if (modCleanerHelper::KeepCLSIDRegistryLocation(ThreatID, detection, hive, key, valueName,
                                                  valueData)) {
    return;
  }
  if (modCleanerHelper::RestrictRemoveRegistryKey(hive, key)) {
    CleanerLog(std::string(modCleanerHelper::kRestrictRemoveRegistryKeyLog) + hiveName + "\\" +
               key);
    return;
  }
  if (!valueName.empty() && modCleanerHelper::RestrictRemoveRegistryValue(hive, key, valueName)) {
    CleanerLog("Restrict Remove Registry Value " + hiveName + "\\" + key + " [" + valueName + "]");
    return;
  }

  auto record = std::make_shared<QThreatLocationRegKey>();
  record->RegHive(hive);
  record->Regkey(key);
  record->RegValueName(valueName);
  record->RegValueData(valueData);
  // The type is read from the registry as it is now, or 0 when the value is missing.
  record->RegValueDataType(CurrentValueType(hive, key, valueName));

  // There are three cases. With a name and data, the value is deleted only when it still holds
  // that data. With a name alone, the value is deleted whatever it holds. With no name, the whole
  // key is quarantined through CreateQuarantineRegKeySet.
  if (!valueName.empty() && !valueData.empty()) {
    // A value whose data has changed since the scan is left alone and not recorded.
    if (!modRegistry::RegistryValueEquals(hive, key, valueName, valueData)) return;
    // The value's own type and bytes are kept, so that restore writes back exactly what was there.
    modQuarantineRegistry::RecordRegistryValue(hive, key, valueName, *record);
    q.QThreatLocationRegKeys()->Add(record);
    CleanerLog("Delete registry value " + hiveName + "\\" + key + " [" + valueName + "=" +
               valueData + "]");
    modRegistry::RegistryDeleteValue(hive, key, valueName);
  } else if (!valueName.empty()) {
    if (!modRegistry::RegistryValueExists(hive, key, valueName)) return;
    // The record keeps the data the value held, so that restore puts the real value back.
    modQuarantineRegistry::RecordRegistryValue(hive, key, valueName, *record);
    const std::string& current = record->RegValueData();
    q.QThreatLocationRegKeys()->Add(record);
    CleanerLog("Delete registry value " + hiveName + "\\" + key + " [" + valueName + "=" + current +
               "]");
    modRegistry::RegistryDeleteValue(hive, key, valueName);
    // Values under keys on the restart list are also registered so that the cleaner can deal with
    // them at restart.
    if (modCleanerHelper::IsRestartListedRegValue(key)) {
      modCleanerHelper::AddCleanerRequiredRegValue(hive, key, valueName);
    }
  } else if (modRegistry::RegistryKeyExists(hive, key)) {
    if (auto removed = modCleanerHelper::CreateQuarantineRegKeySet(hive, key, false)) {
      q.AddLocations(*removed);
    }
    // As with values, keys on the restart list are also registered for handling at restart.
    if (modCleanerHelper::IsRestartListedRegKey(key)) {
      modCleanerHelper::AddCleanerRequiredRegKey(hive, key);
    }
  }
}

void Cleaner::RemoveCookie(int32_t ThreatID, const ThreatLocationCookie& location,
                           vornex::QuarantineThreat& q) {
  const std::string& path = location.DetectedFilePath();
  Verbose("Removing cookie " + path + "...");
  // A path that RefuseEngineOwnPath accepts is neither recorded nor moved.
  if (modCleanerHelper::RefuseEngineOwnPath(path)) return;
  auto record = std::make_shared<QThreatLocationCookie>();
  // The original path is stored in long form so that restore writes to the real name.
  record->OriginalFilePath(modKVFileExplorer::GetLongFileName(path));
  // A new GUID file name keeps cookies with the same name apart inside one quarantine folder.
  record->QuarantineFileName(modFolderPaths::NewGuidString());
  const std::string destination = q.QuarantinePath() + record->QuarantineFileName();
  // The move clears the attributes: the copy carries read-only, as file copies do, so that
  // restore can hand it back.
  const bool readOnly = modKVFileExplorer::FileIsReadOnlyAtt(path);
  // The record is added only when a quarantined copy exists, either moved or copied.
  if (modKVFileExplorer::FileMove(path, destination) == kFileMoveDone) {
    if (readOnly) modQuarantineRegistry::SetReadOnlyAttribute(destination);
    q.QThreatLocationCookies()->Add(std::move(record));
    return;
  }
  // A cookie that cannot be moved is copied and deleted instead, so that it stays restorable;
  // one that can be read but not copied stays where it is.
  bool copied = modCleanerHelper::SaveQuarantineCopy(path, destination);
  const std::string reason = "Could not quarantine cookie " + path + ", moving cookie failed.";
  // For example: when the copy succeeds, the cookie is deleted and recorded; when the copy fails
  // but the file can be read, the cookie stays and is only logged; when it can be neither copied
  // nor read, deletion is still tried and nothing is recorded.
  if (!copied && modCleanerHelper::IsFileReadable(path)) {
    CleanerLog(reason);
    return;
  }
  // If deletion fails, the cookie is registered as cleaner-required for the threat, with the
  // failure reason.
  if (modKVFileExplorer::FileDelete(path) != kFileDeleteDone) {
    AddCleanerRequiredforThreat(ThreatID, reason, path);
  }
  if (copied) {
    if (readOnly) modQuarantineRegistry::SetReadOnlyAttribute(destination);
    q.QThreatLocationCookies()->Add(std::move(record));
  }
}

bool Cleaner::DetectedThreatExists(int32_t ThreatID) {
  return GetDetectedThreat(ThreatID) != nullptr;
}

std::shared_ptr<DetectedThreat> Cleaner::GetDetectedThreat(int32_t ThreatID) {
  // This is a linear search that skips null entries and returns the first detection with a
  // matching threat id.
  for (const auto& detection : *DetectedThreats()) {
    if (detection && detection->ThreatID() == ThreatID) return detection;
  }
  return nullptr;
}

std::shared_ptr<DetectedThreat> Cleaner::GenerateDetectedThreat(int32_t ThreatID) {
  std::shared_ptr<DetectedThreat> result;
  Trap(kModule, "GenerateDetectedThreat", [&] {
    // A saved scan history detail for the cleaner's scan is tried first, and its stored detection
    // is returned as it is.
    if (!scanID_.empty()) {
      ScanHistory history;
      std::shared_ptr<ScanHistoryDetail> detail = history.GetScanHistoryDetail(scanID_);
      if (detail && detail->DetectedThreats()->Count() > 0) {
        for (const auto& detection : *detail->DetectedThreats()) {
          if (detection->ThreatID() == ThreatID) {
            result = detection;
            return;
          }
        }
      }
    }
    // Otherwise a detection is built from the loaded scan data, which is loaded for this call when
    // it is not loaded already.
    bool loadedHere = !modDataManager::IsInitializedScanData();
    if (loadedHere) modDataManager::InitializeScanData();
    const auto& data = CurrentEngineState().scanData;
    std::shared_ptr<KVCollection> locations = data ? data->Child(kScanLocationsKey) : nullptr;
    if (!locations) {
      // Inside Trap, this throw leaves the result null, and the caller treats that as having no
      // detection.
      throw EngineError(kErrNoObject, "Object variable not set: the scan locations are not loaded");
    }
    // Each scan location list maps a location string to a value. Only numeric values equal to the
    // threat id are taken; for example, key C:\a.exe with value 42 belongs to threat 42.
    auto owned = [&](std::string_view list, auto&& take) {
      std::shared_ptr<KVCollection> entries = locations->Child(list);
      if (!entries) return;
      for (const auto& entry : *entries) {
        if (entry.value.IsNumeric() && entry.value.AsLong() == ThreatID) take(entry.key);
      }
    };
    auto detection = std::make_shared<DetectedThreat>();
    detection->ThreatID(ThreatID);
    detection->ScanID(scanID_);
    const clsFolderPaths* table = folderPaths_.get();
    owned(kFilesPathKey, [&](const std::string& key) {
      auto file = std::make_shared<ThreatLocationFile>();
      // The file name is taken from the translated path, not from the stored one.
      file->DetectedFilePath(RealPath(table, key));
      file->FileName(modHelper::GetFileNameFromPath(file->DetectedFilePath()));
      detection->ThreatLocationFiles()->Add(std::move(file));
    });
    owned(kFoldersKey, [&](const std::string& key) {
      auto folder = std::make_shared<ThreatLocationFolder>();
      // The stored variable form and the translated real path are both kept.
      folder->FolderPath(key);
      folder->DetectedFolderPath(RealPath(table, key));
      detection->ThreatLocationFolders()->Add(std::move(folder));
    });
    owned(kRegistryKey, [&](const std::string& key) {
      // For example, hive|\Software\X\|Run|c:\a.exe yields key Software\X, value name Run and data
      // c:\a.exe. Entries with fewer than four fields are dropped, and fields after the fourth are
      // ignored.
      std::vector<std::string> fields = Split(key, kRegistryFieldSeparator);
      if (fields.size() < 4) return;
      auto reg = std::make_shared<ThreatLocationRegKey>();
      reg->RegHive(modHelper::GetRegistryHiveFromHiveName(Trim(fields[0])));
      reg->Regkey(StoredKey(fields[1]));
      reg->RegValueName(fields[2]);
      reg->RegValueData(fields[3]);
      detection->ThreatLocationRegKeys()->Add(std::move(reg));
    });
    owned(kCookiesKey, [&](const std::string& key) {
      auto cookie = std::make_shared<ThreatLocationCookie>();
      cookie->Cookie(key);
      // The path comes from a detected cookie when there is one; otherwise the cookie folder is
      // searched by site name.
      cookie->DetectedFilePath(GetCookieFilePath(ThreatID, key));
      detection->ThreatLocationCookies()->Add(std::move(cookie));
    });
    if (loadedHere) modDataManager::UninitializeScanData();
    result = std::move(detection);
  });
  return result;
}

std::string Cleaner::GetFilePathFromDetectedFile(int32_t ThreatID, std::string_view FileName) {
  if (auto detection = GetDetectedThreat(ThreatID)) {
    for (const auto& file : *detection->ThreatLocationFiles()) {
      // The name is matched without regard to case, and the file name is taken from the path when
      // none is stored; the first match wins, and an empty string means none.
      std::string name = file->FileName().empty()
                             ? modHelper::GetFileNameFromPath(file->DetectedFilePath())
                             : file->FileName();
      if (EqualsNoCase(name, FileName)) return file->DetectedFilePath();
    }
  }
  return "";
}

std::string Cleaner::GetFilePathFromDetectedCookie(int32_t ThreatID, std::string_view Cookie) {
  if (auto detection = GetDetectedThreat(ThreatID)) {
    for (const auto& cookie : *detection->ThreatLocationCookies()) {
      if (EqualsNoCase(cookie->Cookie(), Cookie)) return cookie->DetectedFilePath();
    }
  }
  return "";
}

std::string Cleaner::GetCookieFilePath(int32_t ThreatID, std::string_view Cookie) {
  std::string path = GetFilePathFromDetectedCookie(ThreatID, Cookie);
  if (!path.empty()) return path;
  // The cleaner's own cookie folder is used when it is set and not empty; otherwise the global one
  // is used.
  std::string folder = folderPaths_ && !folderPaths_->PathCookies().empty()
                           ? folderPaths_->PathCookies()
                           : modFolderPaths::GetPathCookies();
  if (folder.empty()) return "";
  for (const std::string& name : modKVFileExplorer::FilesListShallow(folder, kAllFiles)) {
    // Cookie files are named user@site[n].txt.
    std::size_t at = name.find('@');
    if (at == std::string::npos) continue;
    std::size_t bracket = name.find('[', at + 1);
    if (bracket == std::string::npos) continue;
    // For example, in "user@example[1].txt" '@' is at 4 and '[' at 12, so substr(5, 7) gives
    // "example", which is compared without regard to case.
    if (EqualsNoCase(std::string_view(name).substr(at + 1, bracket - at - 1), Cookie)) {
      std::string file = folder;
      // A backslash is added only when the folder lacks one, and the first matching file is
      // returned.
      if (file.back() != '\\') file += '\\';
      return file + name;
    }
  }
  return "";
}

}  // namespace vornex
