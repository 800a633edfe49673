// modScannerCookies: cookie detection — the browser's cookie files are matched by the site their
// name carries against the "Cookies" list of the scan-locations data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornex::modScannerCookies {

// The site text of a cookie file name (user "@" site "[" number "]" extension): the characters
// strictly between the first "@" and the first "[", lower case; "" when the name holds no "@"
// or no "[" after it.
std::string CookieSiteFromFileName(std::string_view FileName);

// Announces and tests every file of the cookie folder of the current scan, filing each hit as a
// cookie location. Stops at the abort flag; pumps messages once per file. Errors are logged
// under module "modScannerCookies" and end the scan of cookies.
void ScanCookies();
// The threat ID listed for the site text (lower case, as listed), or 0. Errors (scan locations
// not loaded) are logged under module "modScannerCookies" and give 0.
int32_t IsCookieThreat(std::string_view Cookie);

}  // namespace vornex::modScannerCookies
