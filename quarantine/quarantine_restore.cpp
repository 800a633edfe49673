// Quarantine.RestoreThreat and Quarantine.DestoryThreat: putting a quarantined threat back, or
// deleting its copies and record for good.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "clean/reboot_handoff.h"
#include "engine/logs.h"
#include "engine/product.h"
#include "platform/common.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/helper.h"
#include "platform/os/platform.h"
#include "platform/registry.h"
#include "quarantine/quarantine.h"
#include "quarantine/registry_value_record.h"

namespace vornex {
namespace {

constexpr std::string_view kModule = "Quarantine";
constexpr std::string_view kRestoreProcedure = "RestoreThreat";
constexpr int32_t kEventRestoreFolderNotRemoved = 30;
constexpr int32_t kEventDestroyFolderNotRemoved = 32;
constexpr int16_t kDestroyDone = 0;
constexpr int32_t kDestroyNothing = 100;
constexpr std::string_view kProgramExtension = ".exe";
constexpr std::string_view kLineBreak = "\r\n";

std::string FolderNotRemovedText(const QuarantineThreat& q) {
  return "ThreatID " + std::to_string(q.ThreatID()) + ": failed to remove the quarantine folder " +
         q.QuarantinePath() + ".";
}

void LogRestoreFailure(const std::string& text) {
  modCommon::WriteErrorLog("ln 0:" + text, "0", kModule, kRestoreProcedure);
}

// False when the line should have gone back but win.ini (system.ini) could not be written. A
// missing or empty file, or a line already there, leave nothing to do.
bool RestoreIniLine(const std::string& iniPath, const std::string& line) {
  if (iniPath.empty()) return true;
  std::string text = modKVFileExplorer::TextFileRead(iniPath, true);
  if (text.empty() || Contains(text, line, Compare::Text)) return true;
  modKVFileExplorer::FileClearAttributes(iniPath);
  return modKVFileExplorer::TextFileWrite(text + std::string(kLineBreak) + line, iniPath);
}

// The record names something outside its own quarantine folder: nothing of it is touched.
void LogRefusedRecord(std::string_view procedure, const QuarantineThreat& q,
                      const std::string& why) {
  modCommon::WriteErrorLog("ln 0:Refused quarantine record " + q.QuarantineThreatID() +
                               " (ThreatID " + std::to_string(q.ThreatID()) + "): " + why,
                           "0", kModule, procedure);
}

bool SameBytes(const std::string& a, const std::string& b) {
  os::FileSystem& fs = os::CurrentPlatform().Files();
  uint32_t error = 0;
  std::unique_ptr<os::FileReader> ra = fs.OpenRead(a, error);
  std::unique_ptr<os::FileReader> rb = fs.OpenRead(b, error);
  if (!ra || !rb) return false;
  constexpr std::size_t kChunk = 64 * 1024;
  std::string ba(kChunk, '\0');
  std::string bb(kChunk, '\0');
  for (;;) {
    const int64_t na = ra->Read(ba.data(), kChunk);
    const int64_t nb = rb->Read(bb.data(), kChunk);
    if (na != nb || na < 0) return false;
    if (na == 0) return true;
    if (ba.compare(0, static_cast<std::size_t>(na), bb, 0, static_cast<std::size_t>(nb)) != 0) {
      return false;
    }
  }
}

enum class PutBack { kDone, kNoCopy, kFailed };

// Moves a quarantined copy back to its place, with its read-only attribute.
PutBack PutBackCopy(const std::string& copy, const std::string& original) {
  // A copy that was never made (the file was deleted when it could not be moved) or has vanished
  // leaves nothing to put back.
  if (!modKVFileExplorer::FileExists(copy)) return PutBack::kNoCopy;
  const bool readOnly = modKVFileExplorer::FileIsReadOnlyAtt(copy);
  if (modKVFileExplorer::FileMove(copy, original) == kFileMoveDone) {
    if (readOnly) modQuarantineRegistry::SetReadOnlyAttribute(original);
    return PutBack::kDone;
  }
  // A file that could not be removed (handed over to the restart) is still in its place: its
  // copy is the same file, and nothing is lost when the copy goes with the quarantine folder.
  if (modKVFileExplorer::FileExists(original) && SameBytes(copy, original)) return PutBack::kDone;
  return PutBack::kFailed;
}

// PutBackCopy, with the error-log line of a copy that could not go back.
PutBack PutBackCopyOrLog(const std::string& copy, const std::string& original) {
  PutBack back = PutBackCopy(copy, original);
  if (back == PutBack::kFailed) {
    LogRestoreFailure("Could not move file for threat restore (" + copy + " To " + original + ")");
  }
  return back;
}

// What a restore put back, to take out of the restart-time lists: full paths and
// hive name + "\" + key, each with the value names restored below it.
struct RestoredItems {
  std::vector<std::string> paths;
  struct Value {
    std::string key;  // hive name + "\" + key
    std::string name;
    bool wholeKey;
  };
  std::vector<Value> registry;
};

// path equals item or lies above it: deleting it at restart would delete the item.
bool CoversPath(std::string_view listed, std::string_view item) {
  if (EqualsNoCase(listed, item)) return true;
  std::string prefix(listed);
  if (prefix.empty()) return false;
  if (prefix.back() != '\\') prefix += '\\';
  return StartsWithNoCase(item, prefix);
}

void DropListedValues(
    std::string_view list,
    const std::function<bool(const std::string& name, const std::string& data)>& names) {
  os::Registry& reg = os::CurrentPlatform().Reg();
  const uint32_t hklm = static_cast<uint32_t>(kHiveLocalMachine);
  const std::string key = modCleanerHelper::CleanerListKey(list);
  std::vector<os::RegValue> values;
  if (reg.EnumValues(hklm, key, values) != os::kErrorSuccess) return;
  for (const os::RegValue& value : values) {
    // List entries are plain texts, stored with or without their terminating NUL.
    std::string_view data = value.data;
    if (!data.empty() && data.back() == '\0') data.remove_suffix(1);
    if (names(value.name, std::string(data))) reg.DeleteValue(hklm, key, value.name);
  }
}

bool KeyHoldsValues(uint32_t hive, const std::string& key) {
  os::Registry& reg = os::CurrentPlatform().Reg();
  std::vector<os::RegValue> values;
  if (reg.EnumValues(hive, key, values) == os::kErrorSuccess && !values.empty()) return true;
  std::vector<std::string> subKeys;
  reg.EnumKeys(hive, key, subKeys);
  for (const std::string& subKey : subKeys) {
    if (KeyHoldsValues(hive, key + "\\" + subKey)) return true;
  }
  return false;
}

// Takes out of the restart-time lists every entry that would remove something just restored, and
// the threat's own entries; when nothing is left the lists go and the cleaner is no longer armed.
void ReleaseRestartLists(int32_t ThreatID, const RestoredItems& restored) {
  const uint32_t hklm = static_cast<uint32_t>(kHiveLocalMachine);
  const std::string root = modCleanerHelper::CleanerListKey(modCleanerHelper::kCleanerExeKey);
  if (!os::CurrentPlatform().Reg().KeyExists(hklm, root)) return;
  const std::string threat = std::to_string(ThreatID);
  auto isThreat = [&](const std::string& name, const std::string&) { return name == threat; };
  DropListedValues(modCleanerHelper::kCleanerExeKey, isThreat);
  DropListedValues(modCleanerHelper::kDestroyKey, isThreat);
  auto coversPath = [&](const std::string& name, const std::string&) {
    for (const std::string& path : restored.paths) {
      if (CoversPath(name, path)) return true;
    }
    return false;
  };
  DropListedValues(modCleanerHelper::kDelFoldersKey, coversPath);
  DropListedValues(modCleanerHelper::kDelFilesKey, coversPath);
  DropListedValues(modCleanerHelper::kDelRegKeysKey,
                   [&](const std::string& name, const std::string&) {
                     for (const auto& item : restored.registry) {
                       if (CoversPath(name, item.key)) return true;
                     }
                     return false;
                   });
  DropListedValues(modCleanerHelper::kDelRegValuesKey, [&](const std::string& name,
                                                           const std::string& data) {
    std::size_t blank = name.find(' ');
    std::string_view key =
        blank == std::string::npos ? std::string_view() : std::string_view(name).substr(blank + 1);
    for (const auto& item : restored.registry) {
      if (EqualsNoCase(key, item.key) && (item.wholeKey || EqualsNoCase(data, item.name))) {
        return true;
      }
    }
    return false;
  });
  if (KeyHoldsValues(hklm, root)) return;
  modRegistry::RegistryDeleteKeyTree(kHiveLocalMachine, root);
  modRegistry::RegistryDeleteValue(kHiveLocalMachine, modCleanerHelper::kRunOnceKey,
                                   modCleanerHelper::kRunOnceValue);
}

// Takes back the delete-at-restart requests that name something just restored (made when it
// could not be deleted during the clean): carried out at the next restart, they would delete the
// restored item again. Other requests stay as they are.
void CancelDeleteAtRestart(const RestoredItems& restored) {
  os::Registry& reg = os::CurrentPlatform().Reg();
  const uint32_t hklm = static_cast<uint32_t>(kHiveLocalMachine);
  os::RegValue value;
  if (reg.QueryValue(hklm, os::kSessionManagerKey, os::kPendingFileRenameOperations, value) !=
      os::kErrorSuccess) {
    return;
  }
  std::vector<std::string> requests = os::DecodeMultiString(value.data);
  std::vector<std::string> kept;
  bool dropped = false;
  for (std::size_t i = 0; i < requests.size(); i += 2) {
    std::string_view source = requests[i];
    const bool isDelete = i + 1 >= requests.size() || requests[i + 1].empty();
    if (StartsWithNoCase(source, os::kNativePathPrefix)) {
      source.remove_prefix(os::kNativePathPrefix.size());
    }
    bool restoredItem = false;
    for (const std::string& path : restored.paths) {
      if (EqualsNoCase(source, path)) restoredItem = true;
    }
    if (isDelete && restoredItem) {
      dropped = true;
      continue;
    }
    kept.push_back(requests[i]);
    kept.push_back(i + 1 < requests.size() ? requests[i + 1] : std::string());
  }
  if (!dropped) return;
  if (kept.empty()) {
    reg.DeleteValue(hklm, os::kSessionManagerKey, os::kPendingFileRenameOperations);
  } else {
    reg.SetValue(hklm, os::kSessionManagerKey, os::kPendingFileRenameOperations, value.type,
                 os::EncodeMultiString(kept));
  }
}

// False when the value or key could not be written.
bool RestoreRegistryEntry(const QThreatLocationRegKey& entry, RestoredItems& restored) {
  const int32_t hive = entry.RegHive();
  const std::string& key = entry.Regkey();
  if (hive == 0 || key.empty()) return true;
  // A value is any entry with a name, a recorded type or data: the default value of a key has no
  // name but is a value all the same, and one of type none (0) is told by its data, which is
  // always recorded with the "hex:" mark. Type 0 without data is the key's own entry.
  const bool isValue = !entry.RegValueName().empty() || entry.RegValueDataType() != 0 ||
                       !entry.RegValueData().empty();
  const bool done =
      isValue ? modQuarantineRegistry::RestoreRegistryValue(
                    hive, key, entry.RegValueName(), entry.RegValueData(), entry.RegValueDataType())
              : modRegistry::RegistryCreateKey(hive, key);
  if (done) {
    restored.registry.push_back({modHelper::GetRegistryHiveNameFromHive(hive) + "\\" + key,
                                 entry.RegValueName(), !isValue});
  }
  return done;
}

}  // namespace

enQuarantineErrors Quarantine::RestoreThreat(std::string_view QuarantineThreatID) {
  enQuarantineErrors result = errNone;
  Trap(kModule, kRestoreProcedure, [&] {
    std::shared_ptr<QuarantineThreat> q = GetQuarantineThreat(QuarantineThreatID);
    if (!q || q->ThreatID() == 0) {
      result = errInvalidThreatID;
      return;
    }
    if (std::string why = UnsafeQuarantineRecordReason(*q); !why.empty()) {
      LogRefusedRecord(kRestoreProcedure, *q, why);
      result = errInvalidThreatID;
      return;
    }
    const std::string& store = q->QuarantinePath();
    RestoredItems restored;
    // What went back (or had nothing to put back) leaves the record; the rest stays in it, with
    // its copy, for a later restore or destroy.
    LocationPositions done;
    bool allBack = true;
    std::size_t position = 0;

    for (const auto& cookie : *q->QThreatLocationCookies()) {
      const std::string copy = store + cookie->QuarantineFileName();
      const std::string& original = cookie->OriginalFilePath();
      PutBack back = PutBackCopyOrLog(copy, original);
      if (back == PutBack::kFailed) {
        allBack = false;
      } else {
        done.cookies.push_back(position);
        if (back == PutBack::kDone) restored.paths.push_back(original);
      }
      ++position;
    }
    position = 0;
    for (const auto& entry : *q->QThreatLocationRegKeys()) {
      if (RestoreRegistryEntry(*entry, restored)) {
        done.regKeys.push_back(position);
      } else {
        LogRestoreFailure("Could not write registry entry for threat restore (" +
                          modHelper::GetRegistryHiveNameFromHive(entry->RegHive()) + "\\" +
                          entry->Regkey() + " [" + entry->RegValueName() + "])");
        allBack = false;
      }
      ++position;
    }
    position = 0;
    for (const auto& folder : *q->QThreatLocationFolders()) {
      const std::string& path = folder->OriginalFolderPath();
      if (modKVFileExplorer::FolderCreatePath(path) != 0) {
        LogRestoreFailure("Could not create folder for threat restore (" + path + ")");
        allBack = false;
      } else {
        done.folders.push_back(position);
        restored.paths.push_back(path);
      }
      ++position;
    }
    position = 0;
    for (const auto& file : *q->QThreatLocationFiles()) {
      const std::string& original = file->OriginalFilePath();
      const std::string copy = store + file->QuarantineFileName();
      std::string folder = modHelper::GetFolderFromPath(original);
      if (!folder.empty() && !modKVFileExplorer::FolderExists(folder) &&
          modKVFileExplorer::FolderCreatePath(folder) != 0) {
        LogRestoreFailure("Could not create folder for threat restore (" + folder + ")");
      }
      PutBack back = PutBackCopyOrLog(copy, original);
      if (back == PutBack::kFailed) {
        allBack = false;
      } else {
        done.files.push_back(position);
      }
      if (back == PutBack::kDone) {
        restored.paths.push_back(original);
        if (file->ActionRegisterFile() && !EndsWithNoCase(original, kProgramExtension)) {
          modCommon::RegisterSvrEx(original);
        }
      }
      ++position;
    }
    position = 0;
    for (const auto& special : *q->QThreatLocationSpecials()) {
      bool back = true;
      if (special->QSpecialType() == QSpecialTypeWinIniLine) {
        back = RestoreIniLine(modFolderPaths::GetWinIniPath(), special->Data1());
      } else if (special->QSpecialType() == QSpecialTypeSystemIniLine) {
        back = RestoreIniLine(modFolderPaths::GetSystemIniPath(), special->Data1());
      }
      if (back) {
        done.specials.push_back(position);
      } else {
        LogRestoreFailure("Could not write ini line for threat restore (" + special->Data1() + ")");
        allBack = false;
      }
      ++position;
    }
    ReleaseRestartLists(q->ThreatID(), restored);
    CancelDeleteAtRestart(restored);

    if (!allBack) {
      RemoveLocations(q->QuarantineThreatID(), done);
      result = errRestoreRebootRequired;
      return;
    }
    if (modKVFileExplorer::FolderRemove(store, true) != kFolderRemoveDone) {
      modCommon::EventLog(kEventRestoreFolderNotRemoved, FolderNotRemovedText(*q));
    }
    Delete(q->QuarantineThreatID());
  });
  return result;
}

Variant Quarantine::DestoryThreat(std::string_view QuarantineThreatID) {
  Variant result;
  Trap(kModule, "DestoryThreat", [&] {
    std::shared_ptr<QuarantineThreat> q = GetQuarantineThreat(QuarantineThreatID);
    if (!q || q->ThreatID() == 0) {
      result = Variant(kDestroyNothing);
      return;
    }
    if (std::string why = UnsafeQuarantineRecordReason(*q); !why.empty()) {
      LogRefusedRecord("DestoryThreat", *q, why);
      result = Variant(kDestroyNothing);
      return;
    }
    if (modKVFileExplorer::FolderRemove(q->QuarantinePath(), true) != kFolderRemoveDone) {
      modCommon::EventLog(kEventDestroyFolderNotRemoved, FolderNotRemovedText(*q));
    }
    Delete(q->QuarantineThreatID());
    result = Variant(kDestroyDone);
  });
  return result;
}

}  // namespace vornex
