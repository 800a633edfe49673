// The Win32 backend converts text at its boundary with the platform layer's UTF-8/UTF-16 pair.
#pragma once

#include "platform/os/wide.h"

namespace vornex::win32 {

using os::Narrow;
using os::Widen;

}  // namespace vornex::win32
