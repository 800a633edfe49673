/*
 * Opens path through the host file system and drops its error code, so failure shows only as
 * nullptr.
 */
#include "platform/os/host_file_system.h"
#include "tools/md5lib/library_file.h"

namespace vornex::md5lib {

std::unique_ptr<os::FileReader> OpenLibraryFile(const char* path) {
  os::HostFileSystem files;
  uint32_t error = 0;
  return files.OpenRead(path, error);
}

}  // namespace vornex::md5lib
