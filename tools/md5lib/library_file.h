// How the MD5 library opens the file that MDFile names: a path of the host the library runs on,
// in the host's narrow encoding (the ANSI code page on Windows).
#pragma once

#include <memory>

#include "platform/os/platform.h"

namespace vornex::md5lib {

// A reader over the whole file in binary mode; nullptr when it cannot be opened.
std::unique_ptr<os::FileReader> OpenLibraryFile(const char* path);

}  // namespace vornex::md5lib
