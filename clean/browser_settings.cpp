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

constexpr std::string_view kMainKey = "Software\\Microsoft\\Internet Explorer\\Main";
constexpr std::string_view kSearchKey = "Software\\Microsoft\\Internet Explorer\\Search";
constexpr std::string_view kSearchUrlKey = "Software\\Microsoft\\Internet Explorer\\SearchUrl";
constexpr std::string_view kAboutUrlsKey = "SOFTWARE\\Microsoft\\Internet Explorer\\AboutURLs";
constexpr std::string_view kDefaultPrefixKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\URL\\DefaultPrefix";
constexpr std::string_view kPrefixesKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\URL\\Prefixes";
constexpr std::string_view kLocalPageFile = "blank.htm";

struct PageSetting {
  std::string_view key;
  std::string_view name;
  std::string_view defaultValue;
};
// The page settings of each of the user's and the machine's hive ("Local Page" aside, whose
// default lies in the system folder).
constexpr PageSetting kPageSettings[] = {{kMainKey, "Start Page", kDefaultStartPage},
                                         {kMainKey, "Search Page", kDefaultSearchPage},
                                         {kMainKey, "Default_Page_URL", kDefaultHomePage},
                                         {kMainKey, "Local Page", ""},
                                         {kMainKey, "Search Bar", kDefaultSearchBar},
                                         {kMainKey, "Default_Search_URL", kDefaultSearchPage},
                                         {kSearchKey, "CustomizeSearch", kDefaultSearchAssistant},
                                         {kSearchKey, "SearchAssistant", kDefaultSearchAssistant},
                                         {kSearchUrlKey, "", kDefaultSearchUrl}};
// The machine's error pages and address prefixes.
constexpr PageSetting kMachineSettings[] = {
    {kAboutUrlsKey, "blank", "res://mshtml.dll/blank.htm"},
    {kAboutUrlsKey, "DesktopItemNavigationFailure", "res://shdoclc.dll/navcancl.htm"},
    {kAboutUrlsKey, "NavigationCanceled", "res://shdoclc.dll/navcancl.htm"},
    {kAboutUrlsKey, "NavigationFailure", "res://shdoclc.dll/navcancl.htm"},
    {kAboutUrlsKey, "OfflineInformation", "res://shdoclc.dll/offcancl.htm"},
    {kAboutUrlsKey, "PostNotCached", "res://mshtml.dll/repost.htm"},
    {kAboutUrlsKey, "mozilla", "res://mshtml.dll/about.moz"},
    {kDefaultPrefixKey, "", "http://"},
    {kPrefixesKey, "ftp", "ftp://"},
    {kPrefixesKey, "gopher", "gopher://"},
    {kPrefixesKey, "home", "http://"},
    {kPrefixesKey, "mosaic", "http://"},
    {kPrefixesKey, "www", "http://"}};

}  // namespace

std::string IEURLSettingName(int32_t RegHive, std::string_view Regkey,
                             std::string_view RegValueName) {
  std::string name = modHelper::GetRegistryHiveNameFromHive(RegHive) + "\\" + std::string(Regkey);
  if (!RegValueName.empty()) name.append(" ").append(RegValueName);
  return name;
}

void RestoreIEURLSettings() {
  Trap(kModule, "RestoreIEURLSettings", [&] {
    CleanerLog(kRestoreLogLine);
    std::string localPage = modFolderPaths::GetPathSystem() + std::string(kLocalPageFile);
    for (int32_t hive : {kHiveCurrentUser, kHiveLocalMachine}) {
      for (const PageSetting& setting : kPageSettings) {
        ResetIEURL(
            hive, setting.key, setting.name,
            setting.defaultValue.empty() ? std::string_view(localPage) : setting.defaultValue);
      }
    }
    for (const PageSetting& setting : kMachineSettings) {
      ResetIEURL(kHiveLocalMachine, setting.key, setting.name, setting.defaultValue);
    }
  });
}

void ResetIEURL(int32_t RegHive, std::string_view Regkey, std::string_view RegValueName,
                std::string_view DefaultValue) {
  Trap(kModule, "ResetIEURL", [&] {
    std::string saved = modSettings::View(IEURLSettingName(RegHive, Regkey, RegValueName));
    if (!saved.empty()) {
      modRegistry::RegistrySetValue(RegHive, Regkey, RegValueName, Variant(saved), kRegTypeString);
    } else if (!modRegistry::RegistryGetValue(RegHive, Regkey, RegValueName).AsString().empty()) {
      modRegistry::RegistrySetValue(RegHive, Regkey, RegValueName, Variant(DefaultValue),
                                    kRegTypeString);
    }
  });
}

}  // namespace vornex::modCleanerHelper
