#include "clean/custom_scripts.h"

#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "clean/browser_settings.h"
#include "clean/cleaner_log.h"
#include "clean/file_lines.h"
#include "clean/registry_locations.h"
#include "engine/system_feedback.h"
#include "history/settings.h"
#include "platform/common.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/helper.h"
#include "platform/md5.h"
#include "platform/os/platform.h"
#include "platform/process_files.h"
#include "platform/registry.h"
#include "scan/detected_threat.h"
#include "store/data_manager.h"
#include "store/update_library.h"

namespace vornex::modCleanerHelper {
namespace {

constexpr std::string_view kModule = "modCleanerHelper";
// Class registrations: keys below these (lower case), in HKEY_CLASSES_ROOT without the
// "software\classes\" part.
constexpr std::string_view kClassesPrefix = "software\\classes\\";
constexpr std::string_view kClassRegistrationPrefixes[] = {"clsid\\", "appid\\"};

constexpr int32_t kErrCannotCreateObject = 429;
constexpr std::string_view kLineBreak = "\r\n";
// Scripts shorter than this (after trimming) are blank.
constexpr std::size_t kMinScriptLength = 2;
// " -AddRegistrySetting" fields: hive name, key, value name, data, type name.
constexpr std::string_view kFieldSeparator = "|";
constexpr std::size_t kRegistrySettingFields = 5;
constexpr std::string_view kScriptAddressMark = "http";
constexpr std::string_view kSecureHttpScheme = "https://";
constexpr std::string_view kPlainHttpScheme = "http://";
constexpr std::string_view kTrustedZoneLogLine = "Remove trusted zone ";

void AddRegistrySetting(std::string_view argument) {
  if (!Contains(argument, kFieldSeparator)) return;
  std::vector<std::string> fields = Split(argument, kFieldSeparator);
  if (fields.size() != kRegistrySettingFields) return;
  int32_t hive = modHelper::GetRegistryHiveFromHiveName(fields[0]);
  if (hive == 0) return;
  const std::string& key = fields[1];
  const std::string& name = fields[2];
  const std::string& data = fields[3];
  // Failed writes are ignored: the registry layer reports them only through its result.
  switch (modHelper::GetRegistryDataTypeFromDataTypeName(fields[4])) {
    case kRegTypeString:
      modRegistry::RegistrySetValue(hive, key, name, Variant(data), kRegTypeString);
      break;
    case kRegTypeDword:
      modRegistry::RegistrySetValue(hive, key, name, Variant(data), kRegTypeDword);
      break;
    case kRegTypeExpandString:
      modRegistry::RegistrySetExpandStringValue(hive, key, name, data);
      break;
    case kRegTypeBinary: {
      // Binary data is written as hexadecimal pairs, as the registry layer shows it.
      std::string bytes = modRegistry::DecodeBinaryText(data);
      if (bytes.empty() && !data.empty()) return;
      modRegistry::RegistrySetBinaryValue(hive, key, name, bytes);
      break;
    }
    default:
      break;
  }
}

struct ScriptCommand {
  std::string_view switchText;
  void (*run)(std::string_view argument);
};
// In the order a line is tested against them.
constexpr ScriptCommand kScriptCommands[] = {
    {kSwitchHostFileRemove, &RemoveHostFileLine},
    {kSwitchSystemIniRemove, &RemoveSystemIniLine},
    {kSwitchWinIniRemove, &RemoveWinIniLine},
    {kSwitchRestoreIEURLSettings, [](std::string_view) { RestoreIEURLSettings(); }},
    {kSwitchAddRegistrySetting, &AddRegistrySetting},
    {kSwitchRemoveTrustedZone, &RemoveTrustedZone},
};

// A downloaded script changes the machine, so it is fetched only over https:// (certificates
// verified); plain http:// needs the user's explicit setting. Any other scheme (file:// among
// them: a definition must not make the engine read a file of its own choosing) is refused
// before any download. The address is not repeated in the error: it may carry credentials.
void RequireTrustedScriptSource(std::string_view url) {
  if (StartsWithNoCase(url, kSecureHttpScheme)) return;
  if (StartsWithNoCase(url, kPlainHttpScheme)) {
    if (modSettings::View(kAllowInsecureScriptDownloadSetting) == kAllowInsecureScriptDownloadOn) {
      return;
    }
    throw EngineError(kErrInvalidCall,
                      "The script download is refused: plain http:// needs the setting " +
                          std::string(kAllowInsecureScriptDownloadSetting));
  }
  throw EngineError(kErrInvalidCall, "The script download is refused: only https:// is accepted");
}

// The kept-class report to the update library, sent only with the user's opt-in.
void ReportKeptClassFile(int32_t ThreatID, const std::string& file) {
  if (!modCommon::SendSystemFeedBack()) return;
  auto library = os::CurrentPlatform().Sh().CreateObject(kUpdateLibraryProgId);
  if (!library) {
    throw EngineError(kErrCannotCreateObject, "ActiveX component can't create object \"" +
                                                  std::string(kUpdateLibraryProgId) + "\"");
  }
  std::vector<Variant> code{Variant(modDataManager::DefinitionsAccessCode())};
  library->Invoke(kUpdateLibraryAuthCode, code);
  std::vector<Variant> report{Variant(modMD5::MD5File(file)),
                              Variant(file),
                              Variant(modFiles::GetApplicationVersionFromPath(file)),
                              Variant(modFiles::GetApplicationPublisherFromPath(file)),
                              Variant(modFiles::GetApplicationDisplayNameFromPath(file)),
                              Variant(std::to_string(modKVFileExplorer::FileLength(file))),
                              Variant(ThreatID)};
  library->Invoke(kUpdateLibraryReportKeptClass, report);
}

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

enCleanerErrors RunCustomScript(std::string_view phase, std::string_view script) {
  // A run that an error ends did not do its work: it must not pass for a successful one (a
  // "script only" removal would then skip the removal).
  enCleanerErrors result = errCustomScriptFailedScriptBlank;
  Trap(kModule, "RunCustomScript", [&] {
    std::string text = Trim(script);
    if (text.size() < kMinScriptLength) return;
    std::vector<std::string> markers;
    markers.reserve(std::size(kScriptCommands));
    for (const ScriptCommand& command : kScriptCommands) {
      markers.push_back(std::string(phase) + std::string(command.switchText));
    }
    for (const std::string& line : Split(text, kLineBreak)) {
      for (std::size_t i = 0; i < markers.size(); ++i) {
        if (!Contains(line, markers[i], Compare::Text)) continue;
        kScriptCommands[i].run(Trim(Replace(line, markers[i], "", Compare::Text)));
      }
    }
    result = errNone;
  });
  return result;
}

enCleanerErrors RunCustomScriptWithDownload(std::string_view phase, std::string_view address) {
  enCleanerErrors result = errCustomScriptFailedDownloadDataBlank;
  std::string temporary;
  Trap(kModule, "RunCustomScriptWithDownload", [&] {
    std::string url = Trim(address);
    if (!Contains(url, kScriptAddressMark, Compare::Text)) {
      result = errCustomScriptFailedDownloadURLBlank;
      return;
    }
    RequireTrustedScriptSource(url);
    temporary = os::CurrentPlatform().Sh().EngineFolder() + "\\" + modFolderPaths::NewGuidString();
    if (!modCommon::DownloadFile(temporary, url)) return;
    std::string script;
    if (os::CurrentPlatform().Files().ReadFile(temporary, script) != os::kErrorSuccess) return;
    result = RunCustomScript(phase, script);
  });
  if (!temporary.empty()) modKVFileExplorer::FileDelete(temporary);
  return result;
}

void RemoveTrustedZone(std::string_view text) {
  Trap(kModule, "RemoveTrustedZone", [&] {
    CleanerLog(std::string(kTrustedZoneLogLine) + std::string(text));
    // Every domain contains the empty text: it must not empty the whole zone.
    if (text.empty()) return;
    for (const std::string& domain :
         modRegistry::RegistryListSubKeys(kHiveCurrentUser, kTrustedZoneDomainsKey)) {
      if (!Contains(domain, text, Compare::Text)) continue;
      modRegistry::RegistryDeleteKeyTree(kHiveCurrentUser,
                                         std::string(kTrustedZoneDomainsKey) + "\\" + domain);
    }
  });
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

bool KeepCLSIDRegistryLocation(int32_t ThreatID, const DetectedThreat& detection, int32_t hive,
                               std::string_view key, std::string_view valueName,
                               std::string_view valueData) {
  bool keep = false;
  std::string keptFile;
  Trap(kModule, "KeepCLSIDRegistryLocation", [&] {
    if (!IsClassRegistration(hive, key)) return;
    std::string clsid = GetCLSIDfromRegistryLocations(hive, key, valueName, valueData);
    std::string file = clsid.empty() ? std::string() : modCommon::GetFilePathFromCLSID(clsid);
    if (file.empty() || !modKVFileExplorer::FileExists(file)) {
      keep = true;
      return;
    }
    // A class served by a file of other software stays.
    keep = !IsFileInDetectedThreat(file, detection);
    if (keep) keptFile = file;
  });
  // Its own trap: a failed report must not turn the kept registration into a removed one.
  if (!keptFile.empty()) {
    Trap(kModule, "KeepCLSIDRegistryLocation", [&] { ReportKeptClassFile(ThreatID, keptFile); });
  }
  return keep;
}

}  // namespace vornex::modCleanerHelper
