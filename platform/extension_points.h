// The registry keys where the browser and the shell load extensions named by class IDs: what the
// detection looks at behind a library and what the cleaner removes with it.
#pragma once

#include <string_view>

namespace vornex {

// Keys below which each extension is a subkey named by its class ID (they end in "\").
inline constexpr std::string_view kBrowserHelperObjectsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\";
inline constexpr std::string_view kBrowserExtensionsKey =
    "SOFTWARE\\Microsoft\\Internet Explorer\\Extensions\\";
inline constexpr std::string_view kExplorerBarsKey =
    "Software\\Microsoft\\Internet Explorer\\Explorer Bars\\";
inline constexpr std::string_view kDistributionUnitsKey =
    "SOFTWARE\\Microsoft\\Code Store Database\\Distribution Units\\";

// Keys holding one value per extension, named by its class ID.
inline constexpr std::string_view kBrowserToolbarKey =
    "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar";
inline constexpr std::string_view kShellBrowserToolbarKey =
    "Software\\Microsoft\\Internet Explorer\\Toolbar\\ShellBrowser";
inline constexpr std::string_view kWebBrowserToolbarKey =
    "Software\\Microsoft\\Internet Explorer\\Toolbar\\WebBrowser";
inline constexpr std::string_view kUrlSearchHooksKey =
    "Software\\Microsoft\\Internet Explorer\\URLSearchHooks";
inline constexpr std::string_view kShellExecuteHooksKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellExecuteHooks";

}  // namespace vornex
