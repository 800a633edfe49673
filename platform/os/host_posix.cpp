/*
 * Linux forms of the host path helpers: UTF-8 paths pass through as native bytes, and canonical
 * form and tree removal come straight from std::filesystem.
 */
#include "platform/os/host_posix.h"

namespace vornex::os {

std::filesystem::path HostPathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(utf8);
}

std::string HostPathToUtf8(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path HostCanonical(const std::filesystem::path& path, std::error_code& ec) {
  return std::filesystem::canonical(path, ec);
}

bool RemoveHostTree(const std::filesystem::path& path, std::error_code& ec) {
  std::filesystem::remove_all(path, ec);  // removes links themselves, never what they name
  return !ec;
}

}  // namespace vornex::os
