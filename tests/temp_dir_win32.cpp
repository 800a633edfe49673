/*
 * Builds the Windows TempDir from a random name under GetTempPathW and removes it through
 * RemoveHostTree. CreateHostLink makes symbolic links with the unprivileged-create flag, then
 * checks that the link really exists before reporting success.
 */
#include <windows.h>

#include <random>
#include <stdexcept>
#include <string>

#include "platform/os/host_posix.h"
#include "tests/temp_dir.h"

namespace vornex::testing {

TempDir::TempDir() {
  wchar_t temp[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW returns 0 on failure and a length above the buffer when the path does not fit;
  // both are rejected.
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring path = std::wstring(temp, n) + L"vornex-test-" + std::to_wstring(random());
    if (::CreateDirectoryW(path.c_str(), nullptr)) {
      path_ = path;
      return;
    }
    // Only a name collision leads to another random name, up to 100 tries; any other error stops
    // at once.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  os::RemoveHostTree(path_, ec);  // read-only files too; links are removed, never entered
}

bool CreateHostLink(const std::filesystem::path& target, const std::filesystem::path& link,
                    std::error_code& ec) {
  // The target is resolved against the link's folder only to choose the folder flag; a missing
  // target gets a file link.
  std::filesystem::path resolved = target.is_absolute() ? target : link.parent_path() / target;
  DWORD attributes = ::GetFileAttributesW(resolved.c_str());
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  }
  // A relative target is kept relative, with Windows separators.
  std::wstring text = target.native();
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  if (!::CreateSymbolicLinkW(link.c_str(), text.c_str(), flags)) {
    // The Windows error code is kept in the system category, so ec.message() can name the reason
    // in a skipped test.
    ec = {static_cast<int>(::GetLastError()), std::system_category()};
    return false;
  }
  // Wine: CreateSymbolicLinkW answers success and makes nothing.
  if (::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // The check after success tells a link that was never made apart from a real one.
    ec = std::make_error_code(std::errc::function_not_supported);
    return false;
  }
  ec.clear();
  return true;
}

}  // namespace vornex::testing
