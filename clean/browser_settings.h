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
