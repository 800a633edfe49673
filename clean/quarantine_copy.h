// The copy the cleaner keeps when a file or cookie cannot be moved into its quarantine folder,
// so that whatever leaves the machine by another way stays restorable.
#pragma once

#include <string_view>

namespace vornex::modCleanerHelper {

// Copies the file to destination (which must not exist); false when it cannot be copied.
bool SaveQuarantineCopy(std::string_view path, std::string_view destination);
// True when the file can be opened for reading.
bool IsFileReadable(std::string_view path);

}  // namespace vornex::modCleanerHelper
