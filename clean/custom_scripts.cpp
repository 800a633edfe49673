#include "clean/custom_scripts.h"

#include <string>

#include "base/error.h"
#include "base/text.h"
#include "clean/registry_locations.h"
#include "platform/common.h"
#include "platform/file_explorer.h"
#include "platform/helper.h"
#include "platform/md5.h"
#include "platform/registry.h"
#include "scan/detected_threat.h"

namespace vornex::modCleanerHelper {
namespace {

constexpr std::string_view kModule = "modCleanerHelper";
// Class registrations: keys below these (lower case), in HKEY_CLASSES_ROOT without the
// "software\classes\" part.
constexpr std::string_view kClassesPrefix = "software\\classes\\";
constexpr std::string_view kClassRegistrationPrefixes[] = {"clsid\\", "appid\\"};

bool IsClassRegistration(int32_t hive, std::string_view key) {
  std::string lower = LCase(key);
  std::string_view rest = lower;
  if (rest.starts_with(kClassesPrefix)) {
    rest.remove_prefix(kClassesPrefix.size());
  } else if (hive != kHiveClassesRoot) {
    return false;
  }
  for (std::string_view prefix : kClassRegistrationPrefixes) {
    if (rest.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

// The script language and its commands are the next stage of the cleaner. Until then every
// script fails, so that removal always goes on (a "script only" threat is removed in full).
enCleanerErrors RunCustomScript(std::string_view, std::string_view) {
  return errCustomScriptFailedScriptBlank;
}

enCleanerErrors RunCustomScriptWithDownload(std::string_view, std::string_view address) {
  if (!Contains(Trim(address), "http", Compare::Text)) return errCustomScriptFailedDownloadURLBlank;
  return errCustomScriptFailedDownloadDataBlank;
}

bool IsFileInDetectedThreat(std::string_view path, const DetectedThreat& detection) {
  bool found = false;
  Trap(kModule, "IsFileInDetectedThreat", [&] {
    std::string name = modHelper::GetFileNameFromPath(path);
    std::string digest;
    for (const auto& file : *detection.ThreatLocationFiles()) {
      if (EqualsNoCase(modHelper::GetFileNameFromPath(file->DetectedFilePath()), name)) {
        found = true;
        return;
      }
      if (digest.empty()) digest = LCase(modMD5::MD5File(path));
      std::string other =
          file->MD5().empty() ? modMD5::MD5File(file->DetectedFilePath()) : file->MD5();
      if (EqualsNoCase(other, digest)) {
        found = true;
        return;
      }
    }
  });
  return found;
}

bool KeepCLSIDRegistryLocation(int32_t, const DetectedThreat& detection, int32_t hive,
                               std::string_view key, std::string_view valueName,
                               std::string_view valueData) {
  bool keep = false;
  Trap(kModule, "KeepCLSIDRegistryLocation", [&] {
    if (!IsClassRegistration(hive, key)) return;
    std::string clsid = GetCLSIDfromRegistryLocations(hive, key, valueName, valueData);
    std::string file = clsid.empty() ? std::string() : modCommon::GetFilePathFromCLSID(clsid);
    if (file.empty() || !modKVFileExplorer::FileExists(file)) {
      keep = true;
      return;
    }
    // A class served by a file of other software stays. The kept-class report to the
    // definition provider is left out: this build carries no reporting object.
    keep = !IsFileInDetectedThreat(file, detection);
  });
  return keep;
}

}  // namespace vornex::modCleanerHelper
