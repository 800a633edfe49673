#include "clean/cleaner_log.h"

#include <string>

#include "base/date.h"
#include "base/error.h"
#include "platform/os/platform.h"

namespace vornex {

void CleanerLog(std::string_view message) {
  IgnoreErrors([&] {
    std::string line = Date::Now().ToString();
    line.append("::").append(message).append("\r\n");
    // The log path joins the engine folder and the name with a forward slash.
    std::string path = os::CurrentPlatform().Sh().EngineFolder();
    path.append("/").append(kCleanerLogFileName);
    os::CurrentPlatform().Files().WriteFile(path, line, true);
  });
}

}  // namespace vornex
