#include "platform/win32/http_download.h"

#include "platform/os/platform.h"

namespace vornex::win32 {

uint32_t DownloadToHostFile(std::string_view, const std::filesystem::path&) {
  return os::kErrorNotSupported;
}

}  // namespace vornex::win32
