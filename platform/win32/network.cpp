// Downloads: web addresses through WinHTTP; the operator's definitions source may also be a
// local file (file://).
// windows.h comes before the other system headers, which need its types.
#include "platform/win32/win32_api.h"

#include <shlwapi.h>

#include "base/text.h"
#include "platform/win32/http_download.h"
#include "platform/win32/parts.h"
#include "platform/win32/wide.h"

namespace vornex::win32 {
namespace {

uint32_t CopyLocalFile(std::string_view url, const std::filesystem::path& target) {
  std::wstring wideUrl = Widen(url);
  std::wstring source(32768, L'\0');
  DWORD size = static_cast<DWORD>(source.size());
  if (FAILED(::PathCreateFromUrlW(wideUrl.c_str(), source.data(), &size, 0))) {
    return os::kErrorBadPathName;
  }
  source.resize(size);
  std::wstring temp = TemporaryBeside(target);
  if (!::CopyFileW(source.c_str(), temp.c_str(), TRUE)) return LastError();
  return PutInPlace(temp, target);
}

}  // namespace

uint32_t Win32Network::Download(std::string_view url, std::string_view localPath) {
  return DownloadToHostFile(url, std::filesystem::path(Widen(localPath)));
}

uint32_t Win32Network::DownloadFromOperatorSource(std::string_view url,
                                                  std::string_view localPath) {
  std::filesystem::path target(Widen(localPath));
  if (StartsWithNoCase(url, "file:")) return CopyLocalFile(url, target);
  return DownloadToHostFile(url, target);
}

}  // namespace vornex::win32
