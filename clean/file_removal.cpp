// Cleaner.HelperQuarantineFile and Cleaner.HelperQuarantineFolder: taking one file or folder of
// a threat off the machine into its quarantine folder, after dealing with everything that keeps
// the file alive, and handing over what cannot be removed now.
#include <string>

#include "base/error.h"
#include "base/text.h"
#include "clean/autorun_removal.h"
#include "clean/cleaner.h"
#include "clean/cleaner_log.h"
#include "clean/process_termination.h"
#include "clean/processes.h"
#include "clean/protection.h"
#include "clean/quarantine_copy.h"
#include "history/settings.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/helper.h"
#include "platform/md5.h"
#include "platform/os/platform.h"
#include "platform/registry.h"
#include "quarantine/registry_value_record.h"
#include "store/kv_array.h"

namespace vornex {
namespace {

constexpr std::string_view kModule = "Cleaner";
// The Winlogon value Userinit is repaired when it names the file being removed.
constexpr std::string_view kWinlogonKey =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr std::string_view kUserinitValue = "Userinit";
// Settings key for a saved Userinit value; when it yields text, that text is written back in
// preference to the default.
constexpr std::string_view kUserinitSetting =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon Userinit";
constexpr std::string_view kUserinitProgram = "userinit.exe";
constexpr std::string_view kSharedDllsKey =
    "software\\microsoft\\windows\\currentversion\\shareddlls";
// Count recorded as a DWORD when the current SharedDLLs value cannot be read, so that restore
// still recreates an entry.
constexpr std::string_view kSharedDllCount = "1";
// Ends in a backslash because the file path is appended directly to form the key.
constexpr std::string_view kModuleUsageKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ModuleUsage\\";
constexpr std::string_view kAllFiles = "*.*";
// A library loaded by more parents than this is handed over instead; for example, 4 parents means
// nothing is killed.
constexpr std::size_t kMostParentsToClose = 3;

// Looks only at file records and compares their original path with the given path, ignoring case.
bool RecordsFile(const QuarantineLocationList& records, std::string_view path) {
  for (const auto& record : records) {
    auto file = std::dynamic_pointer_cast<QThreatLocationFile>(record);
    if (file && EqualsNoCase(file->OriginalFilePath(), path)) return true;
  }
  return false;
}

// A null list is ignored, so helper results can be appended without a check.
void Append(QuarantineLocationList& to, const std::shared_ptr<QuarantineLocationList>& from) {
  if (!from) return;
  for (const auto& record : *from) to.Add(record);
}

// "C:\a" plus "b" gives "C:\a\b", and so does "C:\a\" plus "b". An empty folder gives the bare
// name.
std::string Joined(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path + std::string(name);
}

}  // namespace

// Looked up by lower-cased path; an entry that is present but empty counts as not required.
bool Cleaner::IsCleanerRequiredFile(std::string_view path) const {
  const std::string* entry = cleanerRequiredFiles_.Find(LCase(path), std::nothrow);
  return entry != nullptr && !entry->empty();
}

bool Cleaner::IsCleanerRequiredFolder(std::string_view path) const {
  const std::string* entry = cleanerRequiredFolders_.Find(LCase(path), std::nothrow);
  return entry != nullptr && !entry->empty();
}

// Works through each hook that keeps the file alive, in order: process and service, Userinit,
// parent processes, LSP, CLSID and COM, the SharedDLLs counter, ModuleUsage, autoruns and the
// running process. It then moves the file into QuarantinePath and returns the records restore
// needs. A refused, required or missing path gives an empty list, and so does a failure caught by
// Trap. Steps that cannot be done now are passed to AddCleanerRequiredforThreat.
std::shared_ptr<QuarantineLocationList> Cleaner::HelperQuarantineFile(
    int32_t ThreatID, std::string_view FilePath, enThreatFileTypes FileType,
    std::string_view QuarantinePath) {
  auto result = std::make_shared<QuarantineLocationList>();
  Trap(kModule, "HelperQuarantineFile", [&] {
    const std::string path(FilePath);
    CleanerLog("Removing file " + path);
    // Each of these four checks returns before anything is changed, leaving the result empty.
    if (modCleanerHelper::RefuseEngineOwnPath(path)) return;
    if (modCleanerHelper::RestrictRemoveFile(path)) {
      CleanerLog("Restrict Remove File " + path);
      return;
    }
    if (IsCleanerRequiredFile(path)) {
      CleanerLog("Cleaner Required File " + path);
      return;
    }
    if (!modKVFileExplorer::FileExists(path)) {
      CleanerLog("File does not exists " + path);
      return;
    }
    Verbose("Removing file " + path + "...");
    // The checks below accept either the given type or the type detected on disk, so a given type
    // never hides a program or library.
    enThreatFileTypes pathType = modCleanerHelper::GetThreatFileType(path);
    if (FileType == ThreatFileTypeUnknown) FileType = pathType;
    auto record = std::make_shared<QThreatLocationFile>();
    record->ThreatFileType(FileType);
    // Detected paths are lower case; the record keeps the name as it stands on the disk, so that
    // restore gives back the same name.
    record->OriginalFilePath(modKVFileExplorer::GetLongFileName(path));

    // Set by any hand-over; at the end it decides whether a file that is not in quarantine is
    // still recorded.
    bool handedOver = false;
    auto handOver = [&](const std::string& reason) {
      AddCleanerRequiredforThreat(ThreatID, reason, path);
      handedOver = true;
    };
    const bool isProgram = FileType == ThreatFileTypeExe || pathType == ThreatFileTypeExe;
    const bool isLibrary = FileType == ThreatFileTypeDll || pathType == ThreatFileTypeDll;

    uint32_t processID = 0;
    if (isProgram) {
      Verbose("Removing file " + path + ", checking process status...");
      processID = modCleanerHelper::GetRunningProcessID(path);
      // The suspended threads are resumed further down only when the kill reports success but the
      // program still runs; on a failed kill the function returns with them suspended.
      if (processID != 0) {
        int32_t threads = 0;
        modProcesses::SuspendThreads(processID, threads);
      }
      std::string service = modCleanerHelper::IsFileRunningAsService(path);
      if (!service.empty()) {
        CleanerLog("Terminating service named " + service + " for " + path);
        // The registration is recorded before the service is disabled, so that restore gives
        // back the start type it had.
        auto registration = modCleanerHelper::RecordServiceKeys(service);
        // A failed stop or removal hands the file over but does not stop the steps; the service
        // registration is still appended below.
        if (modCleanerHelper::KillService(service) != 0) {
          std::string reason = "Could not stop service " + service + " for " + path;
          CleanerLog(reason);
          handOver(reason);
        }
        if (modCleanerHelper::RemoveService(service) != 0) {
          std::string reason = "Could not remove service " + service + " for " + path;
          CleanerLog(reason);
          handOver(reason);
        }
        Append(*result, registration);
      }
      std::string userinit =
          modRegistry::RegistryGetValue(kHiveLocalMachine, kWinlogonKey, kUserinitValue).AsString();
      // Matched by file name contained anywhere in the value, ignoring case, so another path with
      // the same name also triggers the repair.
      if (Contains(userinit, modHelper::GetFileNameFromPath(path), Compare::Text)) {
        CleanerLog("Cleaning Winlogon Userinit for " + path);
        std::string saved = modSettings::View(kUserinitSetting);
        std::string system = modFolderPaths::GetPathSystem();
        // The saved value comes first. Otherwise the default "<system folder>userinit.exe," is
        // written only when that file exists; when neither holds, the value is left as it is.
        if (!saved.empty()) {
          modRegistry::RegistrySetValue(kHiveLocalMachine, kWinlogonKey, kUserinitValue,
                                        Variant(saved), kRegTypeString);
        } else if (!system.empty() &&
                   modKVFileExplorer::FileExists(system + std::string(kUserinitProgram))) {
          modRegistry::RegistrySetValue(kHiveLocalMachine, kWinlogonKey, kUserinitValue,
                                        Variant(system + std::string(kUserinitProgram) + ","),
                                        kRegTypeString);
        }
      }
    }

    if (isLibrary) {
      Verbose("Removing file " + path + ", checking for parent processes...");
      // This digest is the key FindParentProcesses looks up in the parent-process cache.
      std::string digest = LCase(modMD5::MD5File(path));
      std::shared_ptr<Collection<std::string>> parents =
          modCleanerHelper::FindParentProcesses(path, digest);
      // A null list from FindParentProcesses counts as 0 parents.
      int32_t count = parents ? parents->Count() : 0;
      if (count > static_cast<int32_t>(kMostParentsToClose)) {
        std::string reason =
            "To many parent processes to kill (" + std::to_string(count) + ") of " + path;
        CleanerLog(reason);
        handOver(reason);
      } else if (parents) {
        for (const std::string& parent : *parents) {
          // When isCleanerRunning_ is set, each parent is killed directly. Otherwise a parent that
          // ShouldUIKill allows is offered to the callback, and a core or engine-folder program is
          // handed over without a kill.
          if (isCleanerRunning_) {
            CleanerLog("Terminating parent process " + parent + " for file " + path);
            if (modCleanerHelper::KillRunningProcess(parent) != 0) {
              std::string reason = "Could not kill parent process (" + parent + ") of " + path;
              CleanerLog(reason);
              handOver(reason);
            }
          } else if (modCleanerHelper::ShouldUIKill(parent)) {
            Verbose("Removing file " + path + ", waiting to close " + parent + "...");
            CleanerLog("Prompting user to terminate parent process " + parent + " of " + path);
            if (callback_) callback_->EventRequiresKillProcess(std::to_string(ThreatID), parent);
            // Checked as soon as the callback returns, and checked even when there is no callback;
            // a parent still running is handed over.
            if (modCleanerHelper::IsProcessRunning(parent)) {
              CleanerLog("User did not Terminiate parent process " + parent + " of " + path);
              handOver("User did not kill parent process (" + parent + ") of " + path);
            }
          } else {
            CleanerLog("Did not terminate parent process " + parent + " of " + path +
                       " becuase process is core");
            handOver("Should not kill parent process (" + parent + ") of " + path);
          }
        }
      }
      Verbose("Removing file " + path + ", checking LSP status...");
      // Only a result of errLSPRemovedSuccess sets the reboot flag.
      if (HelperRemoveLSP(ThreatID, path) == errLSPRemovedSuccess) {
        CleanerLog("Removed all related Winsock LSP handler for " + path);
        rebootRequired_ = true;
      }
      Verbose("Removing file " + path + ", checking additional integration...");
      if (auto mods = modCleanerHelper::QuarantineCLSIDMods(path)) {
        for (const auto& mod : *mods) {
          // Only registry-key records are kept from the CLSID results; records of any other kind
          // are dropped.
          if (std::dynamic_pointer_cast<QThreatLocationRegKey>(mod)) result->Add(mod);
        }
      }
    }

    // The COM check covers libraries and OCX files, whichever of the two types says so.
    if (isLibrary || FileType == ThreatFileTypeOCX || pathType == ThreatFileTypeOCX) {
      Verbose("Removing file " + path + ", checking COM...");
      if (modCleanerHelper::IsCOMRegistered(path)) {
        Verbose("Removing file " + path + ", unregistering file...");
        CleanerLog("Unregistering COM entry points for file " + path);
        modCleanerHelper::UnRegisterCOM(path);
        // Marks the record so that restore registers the file again.
        record->ActionRegisterFile(true);
      }
    }

    // The value name under SharedDLLs is the path exactly as it was passed in.
    if (modRegistry::RegistryValueExists(kHiveLocalMachine, kSharedDllsKey, path)) {
      CleanerLog("Removing shared dll registry entry for " + path);
      auto counter = std::make_shared<QThreatLocationRegKey>();
      counter->RegHive(kHiveLocalMachine);
      counter->Regkey(std::string(kSharedDllsKey));
      counter->RegValueName(path);
      // The counter as it stands (its count and type), so that restore gives back that count.
      if (!modQuarantineRegistry::RecordRegistryValue(kHiveLocalMachine, kSharedDllsKey, path,
                                                      *counter)) {
        counter->RegValueData(std::string(kSharedDllCount));
        counter->RegValueDataType(kRegTypeDword);
      }
      result->Add(std::move(counter));
      // Deleted only after the record holds the value as it stood.
      modRegistry::RegistryDeleteValue(kHiveLocalMachine, kSharedDllsKey, path);
    }

    std::string moduleUsage = std::string(kModuleUsageKey) + path;
    if (modRegistry::RegistryKeyExists(kHiveLocalMachine, moduleUsage)) {
      CleanerLog("Removing ModuleUsage dll registry entry for " + path);
      Append(*result,
             modCleanerHelper::CreateQuarantineRegKeySet(kHiveLocalMachine, moduleUsage, false));
    }

    const std::string quarantineFolder(QuarantinePath);
    if (isProgram) {
      Verbose("Removing file " + path + ", checking registry autorun locations...");
      Append(*result, modCleanerHelper::KillAutoRunLocationsRegistry(path));
      Verbose("Removing file " + path + ", checking file autorun locations...");
      Append(*result, modCleanerHelper::KillAutoRunLocationsFiles(path, quarantineFolder));
      Verbose("Removing file " + path + ", checking special autorun locations...");
      Append(*result, modCleanerHelper::QuarantineSpecialFileExeParts(path));
      // May update processID, so the later resume acts on the process found here.
      if (modCleanerHelper::IsRunningProcess(path, processID)) {
        CleanerLog("Terminating process " + path);
        // The tree is terminated first; only the result of the direct kill by digest decides the
        // hand-over.
        modCleanerHelper::KillRunningProcessTree(path);
        if (modCleanerHelper::KillRunningProcess(path) != 0) {
          CleanerLog("Could not terminate running process " + path);
          handOver("Could not kill running process " + path);
          // The file stays in place until the restart-time cleaner deletes it: its copy is
          // kept, so that it can still be restored.
          record->QuarantineFileName(modFolderPaths::NewGuidString());
          if (modCleanerHelper::SaveQuarantineCopy(
                  path, quarantineFolder + record->QuarantineFileName())) {
            result->Add(record);
          }
          return;
        }
        if (modCleanerHelper::IsProcessRunning(path)) modProcesses::ResumeThreads(processID, true);
      }
    }

    record->QuarantineFileName(modFolderPaths::NewGuidString());
    const std::string destination = quarantineFolder + record->QuarantineFileName();
    Verbose("Removing file " + path + ", moving file...");
    CleanerLog("Disable file " + path + " and quarantine to " + destination);
    // One more kill by exact executable name and path, for every file type, just before the move.
    modCleanerHelper::KillRunningProcessName(modHelper::GetFileNameFromPath(path), path);
    // Read before the move so that the attribute can be applied again to the quarantine copy.
    const bool readOnly = modKVFileExplorer::FileIsReadOnlyAtt(path);
    bool inQuarantine = modKVFileExplorer::FileMove(path, destination) == kFileMoveDone;
    if (!inQuarantine) {
      // A file that cannot be moved (another drive, a lock) is copied and then deleted. One that
      // can be read but not copied stays where it is rather than be lost; only a file that
      // cannot be read at all is deleted without a copy.
      inQuarantine = modCleanerHelper::SaveQuarantineCopy(path, destination);
      if (!inQuarantine && modCleanerHelper::IsFileReadable(path)) {
        CleanerLog("Could not quarantine file " + path + ", unknown error moving file.");
        return;
      }
      // Reached in two cases. When the copy succeeded, this deletes the original. When the file
      // could not be read, it is deleted with no copy kept.
      if (modKVFileExplorer::FileDelete(path) == kFileDeleteDone) {
        CleanerLog("File completely deleted " + path);
      } else {
        CleanerLog("Delete file " + path + " failed, adding to FileDeleteReboot");
        // Scheduled for deletion at restart, which sets the reboot flag and hands the file over.
        modKVFileExplorer::FileDeleteReboot(path);
        rebootRequired_ = true;
        CleanerLog("Disable file " + path + " failed, file locked or in memory");
        handOver("Could not quarantine file " + path + ", unknown error moving file.");
      }
    }
    if (inQuarantine && readOnly) modQuarantineRegistry::SetReadOnlyAttribute(destination);
    // A file whose copy lies in the quarantine folder is always recorded, so that it can be
    // restored whatever else was handed over for it.
    if (inQuarantine || !handedOver) result->Add(record);
  });
  return result;
}

// Takes subfolders first by recursion, then the shallow files through HelperQuarantineFile. Only
// the top call (IsSubFolder false) copies the leftovers and deletes the tree. A subfolder call
// that is not refused always adds its folder record, while the top folder's record is added only
// when the tree was deleted.
std::shared_ptr<QuarantineLocationList> Cleaner::HelperQuarantineFolder(
    int32_t ThreatID, std::string_view FolderPath, std::string_view QuarantinePath,
    bool IsSubFolder) {
  auto result = std::make_shared<QuarantineLocationList>();
  Trap(kModule, "HelperQuarantineFolder", [&] {
    const std::string path(FolderPath);
    if (modCleanerHelper::RefuseEngineOwnPath(path)) return;
    if (modCleanerHelper::RestrictRemoveFolder(path)) {
      CleanerLog("Restrict Remove Folder " + path);
      return;
    }
    if (IsCleanerRequiredFolder(path)) {
      CleanerLog("Cleaner Required Folder " + path);
      return;
    }
    if (!modKVFileExplorer::FolderExists(path)) {
      CleanerLog("Folder does not exist " + path);
      return;
    }
    Verbose("Removing folder " + path + "...");
    auto record = std::make_shared<QThreatLocationFolder>();
    record->OriginalFolderPath(modKVFileExplorer::GetLongFileName(path));

    for (const std::string& name : modKVFileExplorer::FoldersList(path)) {
      std::string subFolder = Joined(path, name);
      if (modKVFileExplorer::FolderExists(subFolder)) {
        // Subfolder calls pass true, so they never delete anything; all deletion happens once, at
        // the top folder.
        Append(*result, HelperQuarantineFolder(ThreatID, subFolder, QuarantinePath, true));
      }
    }
    for (const std::string& name : modKVFileExplorer::FilesListShallow(path, kAllFiles)) {
      std::string file = Joined(path, name);
      if (modKVFileExplorer::FileExists(file)) {
        Append(*result,
               HelperQuarantineFile(ThreatID, file, ThreatFileTypeUnknown, QuarantinePath));
      }
    }

    bool removed = true;
    if (!IsSubFolder) {
      // The folder goes with everything left in it: what was not taken into quarantine above is
      // copied there first, so that nothing leaves the machine unrecorded. A readable file that
      // cannot be copied keeps the folder in place.
      bool allSaved = true;
      if (auto left = modKVFileExplorer::FilesListDeep(path, false, false)) {
        for (const Variant& item : left->Items()) {
          std::string file = item.AsString();
          // A file handed over to the restart-time cleaner was dealt with (and recorded, when
          // its copy was kept) by the stage that handed it over.
          if (!modKVFileExplorer::FileExists(file) || RecordsFile(*result, file) ||
              IsCleanerRequiredFile(file)) {
            continue;
          }
          auto copy = std::make_shared<QThreatLocationFile>();
          copy->OriginalFilePath(modKVFileExplorer::GetLongFileName(file));
          copy->ThreatFileType(modCleanerHelper::GetThreatFileType(file));
          copy->QuarantineFileName(modFolderPaths::NewGuidString());
          if (modCleanerHelper::SaveQuarantineCopy(
                  file, std::string(QuarantinePath) + copy->QuarantineFileName())) {
            result->Add(std::move(copy));
          } else if (modCleanerHelper::IsFileReadable(file)) {
            allSaved = false;
          }
        }
      }
      // A blocking file skips FolderRemove and leaves code at kFolderRemoveFailed, so the folder
      // stays and its record is not added.
      int32_t code = allSaved ? modKVFileExplorer::FolderRemove(path, true) : kFolderRemoveFailed;
      CleanerLog("Delete folder " + path);
      if (code != kFolderRemoveDone) {
        std::string reason =
            "Could not delete folder " + path + " (error: " + std::to_string(code) + ")";
        CleanerLog(reason);
        // Handed over only when the removal itself failed; a folder kept because a copy failed is
        // not handed over.
        if (allSaved) AddCleanerRequiredforThreat(ThreatID, reason, path);
        removed = false;
      }
    }
    if (removed) result->Add(std::move(record));
  });
  return result;
}

}  // namespace vornex
