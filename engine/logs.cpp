/*
 * Writes the engine's two logs by appending lines to files in the engine folder through the
 * current platform. A thread-local chain of ErrorLogWatch objects, headed by the newest, receives
 * each error text before the file is written. The constructor pushes a watch and the destructor
 * pops it, so watches must end in reverse order of creation, as locals do. InstallErrorLog points
 * the calling thread's error trap at WriteErrorLog.
 */
#include "engine/logs.h"

#include "base/date.h"
#include "base/error.h"
#include "engine/product.h"
#include "platform/os/platform.h"

namespace vornex {
namespace {

constexpr std::string_view kCrLf = "\r\n";
// Head of this thread's watch chain; each watch links to the one that was current before it.
thread_local ErrorLogWatch* tWatch = nullptr;

std::string LogPath(std::string_view separator, std::string_view name) {
  std::string path = os::CurrentPlatform().Sh().EngineFolder();
  path.append(separator);
  path.append(name);
  return path;
}

}  // namespace

namespace modCommon {

void WriteErrorLog(std::string_view Text, std::string_view Number, std::string_view ModuleName,
                   std::string_view ProcedureName) {
  // Every live watch on the thread gets the text, not just the innermost; each append is guarded
  // so that one failing does not skip the rest.
  for (ErrorLogWatch* watch = tWatch; watch != nullptr; watch = watch->outer_) {
    IgnoreErrors([&] { watch->lines_.emplace_back(Text); });
  }
  // The whole file write is guarded, so nothing escapes even when no platform is installed.
  IgnoreErrors([&] {
    std::string line;
    line.reserve(Text.size() + ModuleName.size() + ProcedureName.size() + 80);
    line.append(Number).append("::").append(Text).append("::");
    line.append(kEngineName).append(":").append(ModuleName).append(":").append(ProcedureName);
    line.append("::").append(Date::Now().ToString()).append(":").append(EngineVersionText());
    line.append(kCrLf);
    // The error log path joins the engine folder and the name with a forward slash.
    os::CurrentPlatform().Files().WriteFile(LogPath("/", kErrorLogFileName), line, true);
  });
}

void EventLog(int32_t EventCode, std::string_view Text) {
  Trap("modCommon", "EventLog", [&] {
    std::string line = std::to_string(EventCode);
    line.append("::").append(Text).append("::").append(Date::Now().ToString()).append(kCrLf);
    std::string path = LogPath("\\", kEventLogFileName);
    // A nonzero system error becomes an EngineError inside the trap, so the failure lands in
    // errors.log under modCommon:EventLog.
    if (uint32_t error = os::CurrentPlatform().Files().WriteFile(path, line, true)) {
      throw EngineError(kErrFileIo, "Cannot write the event log \"" + path + "\" (system error " +
                                        std::to_string(error) + ")");
    }
  });
}

}  // namespace modCommon

void InstallErrorLog() {
  SetErrorLogSink([](const std::string& text, int32_t number, std::string_view module,
                     std::string_view procedure) {
    // The trap's error number is written as decimal text, e.g. 53.
    modCommon::WriteErrorLog(text, std::to_string(number), module, procedure);
  });
}

// Links the previous head as outer_, then becomes the head.
ErrorLogWatch::ErrorLogWatch() : outer_(tWatch) { tWatch = this; }

ErrorLogWatch::~ErrorLogWatch() { tWatch = outer_; }

}  // namespace vornex
