// The browser's page settings (start, search and error pages, address prefixes): the browser
// maker's own defaults, and the repair that puts hijacked settings back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornex::modCleanerHelper {

// The browser maker's own default addresses, as a fresh installation of the browser has them.
inline constexpr std::string_view kDefaultStartPage =
    "http://www.microsoft.com/isapi/redir.dll?prd=ie&pver=6&ar=msnhome";
inline constexpr std::string_view kDefaultSearchPage =
    "http://www.microsoft.com/isapi/redir.dll?prd=ie&ar=iesearch";
inline constexpr std::string_view kDefaultHomePage = kDefaultStartPage;
inline constexpr std::string_view kDefaultSearchBar = "http://search.msn.com/spbasic.htm";
inline constexpr std::string_view kDefaultSearchAssistant =
    "http://ie.search.msn.com/{SUB_RFC1766}/srchasst/srchasst.htm";
inline constexpr std::string_view kDefaultSearchUrl =
    "http://ie.search.msn.com/{SUB_RFC1766}/results.aspx?q=%s";

// The browser's page settings: where each lies and what a fresh installation holds there.
inline constexpr std::string_view kIEMainKey = "Software\\Microsoft\\Internet Explorer\\Main";
inline constexpr std::string_view kIESearchKey = "Software\\Microsoft\\Internet Explorer\\Search";
inline constexpr std::string_view kIESearchUrlKey =
    "Software\\Microsoft\\Internet Explorer\\SearchUrl";
inline constexpr std::string_view kIEAboutUrlsKey =
    "SOFTWARE\\Microsoft\\Internet Explorer\\AboutURLs";
struct IEPageSetting {
  std::string_view key;
  std::string_view name;  // "" for the key's default value
  std::string_view defaultValue;
};
// The settings each of the user's and the machine's hive holds ("Local Page", whose default
// lies in the system folder, has none here).
inline constexpr IEPageSetting kIEPageSettings[] = {
    {kIEMainKey, "Start Page", kDefaultStartPage},
    {kIEMainKey, "Search Page", kDefaultSearchPage},
    {kIEMainKey, "Default_Page_URL", kDefaultHomePage},
    {kIEMainKey, "Local Page", ""},
    {kIEMainKey, "Search Bar", kDefaultSearchBar},
    {kIEMainKey, "Default_Search_URL", kDefaultSearchPage},
    {kIESearchKey, "CustomizeSearch", kDefaultSearchAssistant},
    {kIESearchKey, "SearchAssistant", kDefaultSearchAssistant},
    {kIESearchUrlKey, "", kDefaultSearchUrl}};
// The machine's own error and information pages.
inline constexpr IEPageSetting kIEAboutUrlSettings[] = {
    {kIEAboutUrlsKey, "blank", "res://mshtml.dll/blank.htm"},
    {kIEAboutUrlsKey, "DesktopItemNavigationFailure", "res://shdoclc.dll/navcancl.htm"},
    {kIEAboutUrlsKey, "NavigationCanceled", "res://shdoclc.dll/navcancl.htm"},
    {kIEAboutUrlsKey, "NavigationFailure", "res://shdoclc.dll/navcancl.htm"},
    {kIEAboutUrlsKey, "OfflineInformation", "res://shdoclc.dll/offcancl.htm"},
    {kIEAboutUrlsKey, "PostNotCached", "res://mshtml.dll/repost.htm"},
    {kIEAboutUrlsKey, "mozilla", "res://mshtml.dll/about.moz"}};

// The name under which the user's own value of a browser setting is saved in the engine's
// settings: hive name + "\" + key, followed by " " + value name when there is one.
std::string IEURLSettingName(int32_t RegHive, std::string_view Regkey,
                             std::string_view RegValueName);

// Puts every browser page setting and address prefix back (ResetIEURL on each), in both the
// user's and the machine's hive. Errors are logged under module "modCleanerHelper".
void RestoreIEURLSettings();
// Writes the user's saved value of the setting when there is one; otherwise replaces a value
// that holds anything with DefaultValue. An absent or empty value is left alone.
void ResetIEURL(int32_t RegHive, std::string_view Regkey, std::string_view RegValueName,
                std::string_view DefaultValue);

}  // namespace vornex::modCleanerHelper
