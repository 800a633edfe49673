#include "clean/autorun_removal.h"

#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "clean/cleaner.h"
#include "clean/cleaner_log.h"
#include "clean/registry_locations.h"
#include "platform/common.h"
#include "platform/helper.h"
#include "platform/os/platform.h"
#include "platform/registry.h"
#include "quarantine/registry_value_record.h"

namespace vornex {
namespace {

constexpr std::string_view kModule = "modCleanerHelper";
constexpr std::string_view kClsidKey = "CLSID";
constexpr std::string_view kInprocServer32 = "\\InprocServer32";
constexpr std::string_view kProgramExtension = ".exe";
constexpr std::size_t kShortestPath = 3;
constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
constexpr std::string_view kImagePathValue = "ImagePath";
constexpr std::string_view kStartValue = "Start";
constexpr int32_t kServiceDisabled = 4;
// Where a service is registered, each followed by the service name (ControlSet002 is left).
constexpr std::string_view kServiceRegistrationKeys[] = {
    "SYSTEM\\CurrentControlSet\\Services\\",      "System\\ControlSet001\\Services\\",
    "System\\ControlSet003\\Services\\",          "SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_",
    "SYSTEM\\ControlSet001\\Enum\\Root\\LEGACY_", "SYSTEM\\ControlSet003\\Enum\\Root\\LEGACY_"};

void RecordKeySet(int32_t hive, const std::string& key, bool isSubKey,
                  QuarantineLocationList& records) {
  std::string hiveName = modHelper::GetRegistryHiveNameFromHive(hive);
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
  if (!isSubKey) {
    CleanerLog("Removing registry key " + hiveName + "\\" + key);
    modRegistry::RegistryDeleteKeyTree(hive, key);
  }
}

}  // namespace

namespace modCleanerHelper {

// The autostart, startup-folder, ini-file, class-hook, service and Winsock removals are the
// next stage of the cleaner; until then they find nothing to remove.
std::shared_ptr<QuarantineLocationList> KillAutoRunLocationsRegistry(std::string_view) {
  return std::make_shared<QuarantineLocationList>();
}

std::shared_ptr<QuarantineLocationList> HelperKillAutoRunLocationsRegistry(std::string_view,
                                                                           int32_t,
                                                                           std::string_view) {
  return std::make_shared<QuarantineLocationList>();
}

std::shared_ptr<QuarantineLocationList> KillAutoRunLocationsFiles(std::string_view,
                                                                  std::string_view) {
  return std::make_shared<QuarantineLocationList>();
}

std::shared_ptr<QuarantineLocationList> QuarantineSpecialFileExeParts(std::string_view) {
  return std::make_shared<QuarantineLocationList>();
}

std::shared_ptr<QuarantineLocationList> QuarantineCLSIDMods(std::string_view) {
  return std::make_shared<QuarantineLocationList>();
}

std::shared_ptr<QuarantineLocationList> CreateQuarantineRegKeySet(int32_t hive,
                                                                  std::string_view key,
                                                                  bool IsSubKey) {
  auto records = std::make_shared<QuarantineLocationList>();
  Trap(kModule, "CreateQuarantineRegKeySet",
       [&] { RecordKeySet(hive, std::string(key), IsSubKey, *records); });
  return records;
}

bool IsCOMRegistered(std::string_view path) {
  bool registered = false;
  Trap(kModule, "IsCOMRegistered", [&] {
    if (path.size() < kShortestPath) return;
    std::string name = modHelper::GetFileNameFromPath(path);
    for (const auto& clsid : modRegistry::RegistryListSubKeys(kHiveClassesRoot, kClsidKey)) {
      std::string server =
          modRegistry::RegistryGetValue(
              kHiveClassesRoot,
              std::string(kClsidKey) + "\\" + clsid + std::string(kInprocServer32), "")
              .AsString();
      if (!Contains(server, name, Compare::Text)) continue;
      if (EqualsNoCase(modCommon::GetFilePathFromCLSID(clsid), path)) {
        registered = true;
        return;
      }
    }
  });
  return registered;
}

int32_t UnRegisterCOM(std::string_view path) {
  int32_t result = 1;
  Trap(kModule, "UnRegisterCOM", [&] {
    if (path.size() < kShortestPath) return;
    if (EndsWithNoCase(path, kProgramExtension) || modCommon::UnRegisterSvrEx(path)) result = 0;
  });
  return result;
}

int32_t RegisterCOM(std::string_view path) {
  int32_t result = 1;
  Trap(kModule, "RegisterCOM", [&] {
    if (path.size() < kShortestPath) return;
    if (EndsWithNoCase(path, kProgramExtension) || modCommon::RegisterSvrEx(path)) result = 0;
  });
  return result;
}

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
    result = 1;
    uint32_t stopped = os::CurrentPlatform().Svc().StopService(name);
    bool stopFailed = stopped != os::kErrorSuccess && stopped != os::kErrorServiceNotActive &&
                      stopped != os::kErrorServiceDoesNotExist;
    std::string key = std::string(kServicesKey) + "\\" + std::string(name);
    bool disableFailed = false;
    if (modRegistry::RegistryKeyExists(kHiveLocalMachine, key)) {
      disableFailed = !modRegistry::RegistrySetValue(kHiveLocalMachine, key, kStartValue,
                                                     Variant(kServiceDisabled), kRegTypeDword);
    }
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
      RecordKeySet(kHiveLocalMachine, key, true, *records);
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
      modRegistry::RegistryDeleteKeyTree(kHiveLocalMachine, key);
      left = left || modRegistry::RegistryKeyExists(kHiveLocalMachine, key);
    }
    result = left ? 1 : 0;
  });
  return result;
}

std::shared_ptr<Collection<std::string>> GetLSPCatalogEntries(std::string_view, std::string_view) {
  return std::make_shared<Collection<std::string>>();
}

std::shared_ptr<Collection<std::string>> GetAllLSPCatalogEntries(std::string_view) {
  return std::make_shared<Collection<std::string>>();
}

}  // namespace modCleanerHelper

namespace modServices {
void ServiceStop(std::string_view, std::string_view name) {
  IgnoreErrors([&] { os::CurrentPlatform().Svc().StopService(name); });
}
}  // namespace modServices

enCleanerErrors Cleaner::HelperRemoveLSP(int32_t ThreatID, std::string_view path) {
  return HelperRemoveLSPByControlSet(ThreatID, path, "CurrentControlSet");
}

enCleanerErrors Cleaner::HelperRemoveLSPByControlSet(int32_t, std::string_view, std::string_view) {
  return errNone;
}

}  // namespace vornex
