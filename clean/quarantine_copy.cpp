/*
 * Asks the platform to copy a file or open it for reading, and reports true only when the call
 * succeeds; any failure that IgnoreErrors absorbs leaves the result at its initial false.
 */
#include "clean/quarantine_copy.h"

#include "base/error.h"
#include "platform/os/platform.h"

namespace vornex::modCleanerHelper {

bool SaveQuarantineCopy(std::string_view path, std::string_view destination) {
  bool saved = false;
  IgnoreErrors([&] {
    // Only the platform's success code counts as saved; every other error code gives false.
    saved = os::CurrentPlatform().Files().CopyFile(path, destination, true) == os::kErrorSuccess;
  });
  return saved;
}

bool IsFileReadable(std::string_view path) {
  bool readable = false;
  IgnoreErrors([&] {
    uint32_t error = 0;
    readable = os::CurrentPlatform().Files().OpenRead(path, error) != nullptr;
  });
  return readable;
}

}  // namespace vornex::modCleanerHelper
