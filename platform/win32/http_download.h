// Web downloads through WinHTTP, shared by the Win32 backend and the machine-image backend when
// it runs on Windows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vornex::win32 {

// Fetches an http:// or https:// address (certificates verified) into the host file at path,
// which is replaced only by a complete transfer. 0, or a Win32 error code (any other scheme:
// ERROR_NOT_SUPPORTED).
uint32_t DownloadToHostFile(std::string_view url, const std::filesystem::path& path);

}  // namespace vornex::win32
