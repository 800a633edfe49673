#include "platform/os/platform.h"

#include <utility>

namespace vornex::os {
namespace {
thread_local std::shared_ptr<Platform> tPlatform;
}

void UsePlatform(std::shared_ptr<Platform> platform) {
  tPlatform = std::move(platform);
  if (tPlatform) {
    SetOperationEndHook([] {
      if (tPlatform) tPlatform->Flush();
    });
  } else {
    SetOperationEndHook(nullptr);
  }
}

Platform& CurrentPlatform() {
  if (!tPlatform) throw EngineError(kErrNoObject, "Object variable not set: no platform in use");
  return *tPlatform;
}

std::shared_ptr<Platform> CurrentPlatformPtr() { return tPlatform; }

}  // namespace vornex::os
