// The platform interface answered by the running Windows machine itself (Win32 API).
#pragma once

#include <memory>

#include "platform/os/platform.h"

namespace vornex::win32 {

std::shared_ptr<os::Platform> MakeWin32Platform();

}  // namespace vornex::win32
