/*
 * Maps a registry location a threat uses (hive, key, value name and value data) to the file behind
 * it, or to the class ID it names. GetFilePathfromRegistryLocations picks one case by marks in the
 * lower-cased key: distribution units, type libraries, interfaces, shared DLLs and module usage.
 * In any other case it takes the class ID from ClassId, then the program of an autostart value.
 * ClassId first matches extension families anywhere in the key, then class registration prefixes
 * at the key's start. Both public lookups run inside Trap, and file paths come back lower-cased.
 */
#include "clean/registry_locations.h"

#include <array>

#include "base/error.h"
#include "base/text.h"
#include "platform/common.h"
#include "platform/extension_points.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/helper.h"
#include "platform/registry.h"

namespace vornex::modCleanerHelper {
namespace {

constexpr std::string_view kModule = "modCleanerHelper";

constexpr std::string_view kDistributionUnitsMark =
    "software\\microsoft\\code store database\\distribution units";
constexpr std::string_view kContainedFilesSubkey = "\\Contains\\Files";
constexpr std::string_view kDownloadInformationSubkey = "\\DownloadInformation";
constexpr std::string_view kDownloadInfValue = "INF";

constexpr std::string_view kTypeLibMark = "typelib\\{";
constexpr std::string_view kTypeLibPrefix = "typelib\\";
constexpr std::string_view kTypeLibKey = "TypeLib\\";
constexpr std::string_view kTypeLibWin32Subkey = "\\1.0\\0\\win32";
constexpr std::string_view kInterfaceMark = "interface\\";
constexpr std::string_view kInterfaceKey = "Interface\\";
constexpr std::string_view kInterfaceTypeLibSubkey = "\\TypeLib";
// Outside HKEY_CLASSES_ROOT the class registrations lie below this key of the hive.
constexpr std::string_view kClassesKey = "SOFTWARE\\Classes\\";

constexpr std::string_view kSharedDllsKey =
    "software\\microsoft\\windows\\currentversion\\shareddlls";
constexpr std::string_view kModuleUsageKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ModuleUsage\\";
constexpr std::string_view kAutostartMarks[] = {"CurrentVersion\\Run",
                                                "\\CurrentVersion\\RunServices"};

// The browser and shell extension points whose entries are named by a class ID.
constexpr std::array<std::string_view, 9> kClassFamilies = {
    "explorer\\browser helper objects",
    "explorer\\shellexecutehooks",
    "internet explorer\\explorer bars",
    "internet explorer\\toolbar",
    "internet explorer\\extensions",
    "internet explorer\\toolbar\\shellbrowser",
    "internet explorer\\toolbar\\webbrowser",
    "internet explorer\\urlsearchhooks",
    "code store database\\distribution units\\"};
// Class registration keys, found directly below HKEY_CLASSES_ROOT or below kClassesKey.
constexpr std::string_view kClsidPrefix = "clsid\\";
constexpr std::string_view kAppIdPrefix = "appid\\";
constexpr std::array<std::string_view, 4> kClassKeyPrefixes = {kClsidPrefix, kTypeLibPrefix,
                                                               kInterfaceMark, kAppIdPrefix};
constexpr std::string_view kClsidKey = "CLSID";
constexpr std::string_view kAppIdValue = "AppID";

constexpr std::string_view kLongNameMark = "~";

// The text of key after the first occurrence of lowerMark (found in the lower-cased key).
std::string_view After(std::string_view key, std::string_view lowerKey,
                       std::string_view lowerMark) {
  // The offset found in the lower-cased copy is applied to the original key, so the returned text
  // keeps its case; a missing mark gives an empty view.
  std::size_t at = lowerKey.find(lowerMark);
  return at == std::string_view::npos ? std::string_view() : key.substr(at + lowerMark.size());
}

std::string ClassesKeyFor(int32_t hive) {
  // HKEY_CLASSES_ROOT holds class keys at its root; any other hive holds them below
  // SOFTWARE\Classes.
  return hive == kHiveClassesRoot ? std::string() : std::string(kClassesKey);
}

// The win32 library of version 1.0 of the type library.
std::string TypeLibFile(int32_t hive, std::string_view typeLibId) {
  if (typeLibId.empty()) return {};
  // E.g. ID "{X}" in HKEY_LOCAL_MACHINE reads the default value of
  // "SOFTWARE\Classes\TypeLib\{X}\1.0\0\win32"; only version 1.0 and locale 0 are tried.
  std::string key = ClassesKeyFor(hive) + std::string(kTypeLibKey) + std::string(typeLibId) +
                    std::string(kTypeLibWin32Subkey);
  return modRegistry::RegistryGetValue(hive, key, "").AsString();
}

std::string DistributionUnitFile(int32_t hive, std::string_view classId) {
  std::string unit = std::string(kDistributionUnitsKey) + std::string(classId);
  for (const std::string& name :
       modRegistry::RegistryListAllValueNames(hive, unit + std::string(kContainedFilesSubkey))) {
    // The first listed contained file that exists wins. Otherwise the INF value is returned
    // whether or not that file exists.
    if (modKVFileExplorer::FileExists(name)) return name;
  }
  return modRegistry::RegistryGetValue(hive, unit + std::string(kDownloadInformationSubkey),
                                       kDownloadInfValue)
      .AsString();
}

// The program an autostart value runs: the data given, else the data the value holds.
std::string AutostartProgram(int32_t hive, std::string_view key, std::string_view valueName,
                             std::string_view valueData) {
  std::string command(valueData);
  // The registry is read only when no data was passed and a value name is known.
  if (command.empty() && !valueName.empty()) {
    command = modRegistry::RegistryGetValue(hive, key, valueName).AsString();
  }
  return GetFilePathFromCommandLine(command);
}

// The first class below HKEY_CLASSES_ROOT\CLSID whose "AppID" value names appId.
std::string ClassOfAppId(std::string_view appId) {
  if (appId.empty()) return {};
  std::string key(kClsidKey);
  // Every subkey of CLSID is tested in enumeration order; the first match is returned.
  for (const std::string& clsid : modRegistry::RegistryListSubKeys(kHiveClassesRoot, key)) {
    if (modRegistry::RegistryValueEquals(kHiveClassesRoot, key + "\\" + clsid, kAppIdValue,
                                         appId)) {
      return clsid;
    }
  }
  return {};
}

std::string ClassId(int32_t hive, std::string_view key, std::string_view valueName) {
  std::string lowerKey = LCase(key);
  for (std::string_view family : kClassFamilies) {
    // The first family found decides, even when it yields no ID; the prefix checks below are then
    // not tried.
    if (lowerKey.find(family) == std::string::npos) continue;
    std::string id = modHelper::GetFirstBracedGroup(After(key, lowerKey, family));
    // Some families name the class in the value rather than the key, so the value name's braced
    // group is the fallback.
    return id.empty() ? modHelper::GetFirstBracedGroup(valueName) : id;
  }
  std::string lowerClasses = LCase(kClassesKey);
  for (std::string_view prefix : kClassKeyPrefixes) {
    std::string_view rest;
    // Matches "clsid\{X}..." at the root, or "software\classes\clsid\{X}..." in other hives.
    if (lowerKey.starts_with(prefix)) {
      rest = key.substr(prefix.size());
    } else if (lowerKey.starts_with(lowerClasses + std::string(prefix))) {
      rest = key.substr(lowerClasses.size() + prefix.size());
    } else {
      continue;
    }
    // CLSID, TypeLib and Interface keys give the first braced group after the prefix.
    if (prefix != kAppIdPrefix) return modHelper::GetFirstBracedGroup(rest);
    // An AppID key is named by its ID or by a program whose "AppID" value holds the ID.
    std::string appId = modHelper::GetFirstBracedGroup(rest);
    // For e.g. "AppID\prog.exe" the ID comes from that key's "AppID" value and is then mapped to a
    // class.
    if (appId.empty()) appId = modRegistry::RegistryGetValue(hive, key, kAppIdValue).AsString();
    return ClassOfAppId(appId);
  }
  return {};
}

}  // namespace

std::string GetFilePathFromCommandLine(std::string_view commandLine) {
  // Empty input gives an empty result without calling the path helpers.
  if (commandLine.empty()) return {};
  std::string program = modFolderPaths::TranslateEnvironmentVariablesPaths(
      modHelper::GetFilePathFromPathWithCommand(commandLine));
  // The program part is taken, environment variables expanded, trimmed, resolved and lower-cased.
  return LCase(modFolderPaths::ResolveFilePathEx(Trim(program)).AsString());
}

std::string GetCLSIDfromRegistryLocations(int32_t RegHive, std::string_view Regkey,
                                          std::string_view RegValueName, std::string_view) {
  std::string classId;
  Trap(kModule, "GetCLSIDfromRegistryLocations",
       [&] { classId = ClassId(RegHive, Regkey, RegValueName); });
  return classId;
}

std::string GetFilePathfromRegistryLocations(int32_t RegHive, std::string_view Regkey,
                                             std::string_view RegValueName,
                                             std::string_view RegValueData) {
  std::string path;
  Trap(kModule, "GetFilePathfromRegistryLocations", [&] {
    std::string lowerKey = LCase(Regkey);
    // Only a key ending in the unit's "}" is handled here; a deeper key such as
    // "...\{X}\Contains\Files" falls to the last branch, where ClassId finds {X} through its
    // family list.
    if (lowerKey.find(kDistributionUnitsMark) != std::string::npos && lowerKey.ends_with('}')) {
      std::string classId =
          modHelper::GetFirstBracedGroup(After(Regkey, lowerKey, kDistributionUnitsMark));
      if (!classId.empty()) path = DistributionUnitFile(RegHive, classId);
    } else if (lowerKey.find(kTypeLibMark) != std::string::npos) {
      // The mark requires a brace, but the text is cut after the bare prefix, so the braced group
      // is the ID itself.
      path = TypeLibFile(RegHive,
                         modHelper::GetFirstBracedGroup(After(Regkey, lowerKey, kTypeLibPrefix)));
    } else if (lowerKey.find(kInterfaceMark) != std::string::npos) {
      std::string interfaceId =
          modHelper::GetFirstBracedGroup(After(Regkey, lowerKey, kInterfaceMark));
      if (!interfaceId.empty()) {
        std::string key = ClassesKeyFor(RegHive) + std::string(kInterfaceKey) + interfaceId +
                          std::string(kInterfaceTypeLibSubkey);
        path = TypeLibFile(RegHive, modRegistry::RegistryGetValue(RegHive, key, "").AsString());
      }
    } else if (lowerKey == kSharedDllsKey && !RegValueName.empty()) {
      path = RegValueName;
    } else if (StartsWithNoCase(Regkey, kModuleUsageKey)) {
      // The rest of the key after the prefix is taken as the path.
      path = Regkey.substr(kModuleUsageKey.size());
    } else {
      std::string classId = ClassId(RegHive, Regkey, RegValueName);
      // A class ID's file is preferred; the autostart command is used only when none was found.
      if (!classId.empty()) path = modCommon::GetFilePathFromCLSID(classId);
      bool autostart = false;
      for (std::string_view mark : kAutostartMarks) {
        autostart = autostart || Contains(Regkey, mark, Compare::Text);
      }
      if (path.empty() && autostart) {
        path = AutostartProgram(RegHive, Regkey, RegValueName, RegValueData);
      }
    }
    // A "~" marks a short 8.3 name, which is expanded before lower-casing so both name forms
    // compare the same.
    if (Contains(path, kLongNameMark)) path = modKVFileExplorer::GetLongFileName(path);
    path = LCase(path);
  });
  return path;
}

}  // namespace vornex::modCleanerHelper
