/*
 * Keeps the calling thread's platform and turns registry multi-string data into lists of texts and
 * back. UsePlatform stores the platform in a thread-local slot and sets an operation-end hook that
 * flushes it; CurrentPlatform and CurrentPlatformPtr read that slot.
 */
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
      // Reads the slot when the hook runs, so it flushes whichever platform is current then.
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

std::vector<std::string> DecodeMultiString(std::string_view data) {
  std::vector<std::string> texts;
  // Drops the closing NUL: "a\0\0b\0\0" becomes "a\0\0b\0", which yields "a", "" and "b".
  if (!data.empty() && data.back() == '\0') data.remove_suffix(1);
  while (!data.empty()) {
    std::size_t end = data.find('\0');
    texts.emplace_back(data.substr(0, end));
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
  }
  return texts;
}

std::string EncodeMultiString(const std::vector<std::string>& texts) {
  std::string data;
  for (const std::string& text : texts) data.append(text).push_back('\0');
  // Closing NUL: {"a","b"} gives "a\0b\0\0", and an empty list gives "\0".
  data.push_back('\0');
  return data;
}

}  // namespace vornex::os
