/*
 * Restores the browser's URL settings in the registry. RestoreIEURLSettings passes every entry of
 * three tables (page settings, about-page URLs and address prefixes) to ResetIEURL. ResetIEURL
 * looks up a saved value in the settings store under the name IEURLSettingName builds. It writes
 * that value if there is one, or otherwise overwrites a non-empty registry value with the table
 * default. Each body runs inside Trap under kModule.
 */
#include "clean/browser_settings.h"

#include "base/error.h"
#include "clean/cleaner_log.h"
#include "history/settings.h"
#include "platform/folder_paths.h"
#include "platform/registry.h"

namespace vornex::modCleanerHelper {
namespace {

constexpr std::string_view kModule = "modCleanerHelper";
constexpr std::string_view kRestoreLogLine = "Restore IE URL settings";

constexpr std::string_view kDefaultPrefixKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\URL\\DefaultPrefix";
constexpr std::string_view kPrefixesKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\URL\\Prefixes";
constexpr std::string_view kLocalPageFile = "blank.htm";

// The machine's address prefixes.
constexpr IEPageSetting kPrefixSettings[] = {
    {kDefaultPrefixKey, "", "http://"},    {kPrefixesKey, "ftp", "ftp://"},
    {kPrefixesKey, "gopher", "gopher://"}, {kPrefixesKey, "home", "http://"},
    {kPrefixesKey, "mosaic", "http://"},   {kPrefixesKey, "www", "http://"}};

}  // namespace

std::string IEURLSettingName(int32_t RegHive, std::string_view Regkey,
                             std::string_view RegValueName) {
  std::string name = modHelper::GetRegistryHiveNameFromHive(RegHive) + "\\" + std::string(Regkey);
  // An empty value name adds nothing, so the key's default value is saved under just "hive\key"; a
  // named value gets "hive\key Start Page", for example.
  if (!RegValueName.empty()) name.append(" ").append(RegValueName);
  return name;
}

void RestoreIEURLSettings() {
  Trap(kModule, "RestoreIEURLSettings", [&] {
    CleanerLog(kRestoreLogLine);
    // The system path and "blank.htm" are joined directly, with no separator added here. localPage
    // lives for the whole lambda, so the string_view passed below stays valid.
    std::string localPage = modFolderPaths::GetPathSystem() + std::string(kLocalPageFile);
    // Page settings are reset in both hives, while the about-URL and prefix tables below go to the
    // machine hive only.
    for (int32_t hive : {kHiveCurrentUser, kHiveLocalMachine}) {
      for (const IEPageSetting& setting : kIEPageSettings) {
        // Only an entry with an empty default (in kIEPageSettings, "Local Page") gets the
        // system-folder page as its default.
        ResetIEURL(
            hive, setting.key, setting.name,
            setting.defaultValue.empty() ? std::string_view(localPage) : setting.defaultValue);
      }
    }
    for (const IEPageSetting& setting : kIEAboutUrlSettings) {
      ResetIEURL(kHiveLocalMachine, setting.key, setting.name, setting.defaultValue);
    }
    for (const IEPageSetting& setting : kPrefixSettings) {
      ResetIEURL(kHiveLocalMachine, setting.key, setting.name, setting.defaultValue);
    }
  });
}

void ResetIEURL(int32_t RegHive, std::string_view Regkey, std::string_view RegValueName,
                std::string_view DefaultValue) {
  Trap(kModule, "ResetIEURL", [&] {
    std::string saved = modSettings::View(IEURLSettingName(RegHive, Regkey, RegValueName));
    // A saved value always wins and is written as a string, even if the registry value is
    // currently absent.
    if (!saved.empty()) {
      modRegistry::RegistrySetValue(RegHive, Regkey, RegValueName, Variant(saved), kRegTypeString);
    } else if (!modRegistry::RegistryGetValue(RegHive, Regkey, RegValueName).AsString().empty()) {
      modRegistry::RegistrySetValue(RegHive, Regkey, RegValueName, Variant(DefaultValue),
                                    kRegTypeString);
    }
  });
}

}  // namespace vornex::modCleanerHelper
