/*
 * Formats the build's version macros as major.minor.revision; the build stops unless
 * VORNEX_VERSION_MAJOR is defined.
 */
#include "engine/product.h"

#ifndef VORNEX_VERSION_MAJOR
#error "the build passes VORNEX_VERSION_MAJOR, VORNEX_VERSION_MINOR and VORNEX_VERSION_REVISION"
#endif

namespace vornex {

std::string EngineVersionText() {
  return std::to_string(VORNEX_VERSION_MAJOR) + "." + std::to_string(VORNEX_VERSION_MINOR) + "." +
         std::to_string(VORNEX_VERSION_REVISION);
}

}  // namespace vornex
