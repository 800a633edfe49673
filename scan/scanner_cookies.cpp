/*
 * Splits cookie detection into three steps. CookieSiteFromFileName pulls the site text out of a
 * file name, IsCookieThreat looks that text up in the scan-locations cookie list, and ScanCookies
 * applies both to each file of the current scan's cookie folder, raising events and filing
 * detections.
 */
#include "scan/scanner_cookies.h"

#include <memory>

#include "base/error.h"
#include "base/pump.h"
#include "base/text.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "scan/current_scan.h"
#include "scan/scan.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex::modScannerCookies {
namespace {

constexpr std::string_view kModule = "modScannerCookies";
constexpr std::string_view kAllFiles = "*.*";
constexpr std::string_view kCookieSiteStart = "@";
constexpr std::string_view kCookieSiteEnd = "[";

}  // namespace

std::string CookieSiteFromFileName(std::string_view FileName) {
  int32_t at = InStr(FileName, kCookieSiteStart, Compare::Text);
  int32_t bracket = InStr(FileName, kCookieSiteEnd, Compare::Text);
  // InStr is 1-based and gives 0 when the text is not found, so this rejects a missing "@", a
  // missing "[" and a "[" before the "@". Example: "user@AdServer[2].txt" gives at 5 and bracket
  // 14, so Mid takes 8 characters from 6, "AdServer", lowered to "adserver".
  if (at < 1 || bracket <= at) return {};
  return LCase(
      Mid(FileName, static_cast<std::size_t>(at) + 1, static_cast<std::size_t>(bracket - at - 1)));
}

void ScanCookies() {
  Trap(kModule, "ScanCookies", [&] {
    const std::string& folder = CurrentScanFolderPaths().PathCookies();
    if (folder.empty()) return;
    Collection<std::string> names = modKVFileExplorer::FilesListShallow(folder, kAllFiles);
    for (const std::string& name : names) {
      // The abort flag is tested before each file, so once it is set the next file is neither
      // announced nor tested.
      if (ScanAbortRequested()) break;
      Scan& scan = *CurrentScan();
      scan.EventStartingLocation(name, ScanTypeCookies);
      std::string site = CookieSiteFromFileName(name);
      if (!site.empty()) {
        int32_t threatID = IsCookieThreat(site);
        if (threatID > 0)
          scan.AddDetectedThreatCookie(ScanTypeCookies, threatID, site, folder + name);
      }
      PumpMessages();
    }
  });
}

int32_t IsCookieThreat(std::string_view Cookie) {
  int32_t threatID = 0;
  Trap(kModule, "IsCookieThreat", [&] {
    const Variant* listed = ScanLocationsList(kCookiesKey)->Find(Cookie);
    if (listed != nullptr) threatID = listed->AsLong();
  });
  return threatID;
}

}  // namespace vornex::modScannerCookies
