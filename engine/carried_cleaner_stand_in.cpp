// For tests: a small stand-in for the carried restart-time cleaner program, so that handing
// over to it installs a file without carrying the real program into every test.
#include <string_view>

#include "engine/resource_files.h"

namespace {

constexpr char kStandIn[] = "MZ restart-time cleaner stand-in\0\1\2\3";

const bool kRegistered = [] {
  vornex::modResourceFiles::RegisterResource(vornex::modResourceFiles::kCleanerResource,
                                             std::string_view(kStandIn, sizeof kStandIn - 1));
  return true;
}();

}  // namespace
