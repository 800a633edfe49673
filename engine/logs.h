// The engine's two plain-text logs in the engine folder: errors.log, one line per trapped
// error, and Events.log, one line per quarantine restore or destroy event.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornex {

namespace modCommon {

inline constexpr std::string_view kErrorLogFileName = "errors.log";
inline constexpr std::string_view kEventLogFileName = "Events.log";

// Appends Number::Text::zelASThreatAudit:ModuleName:ProcedureName::date time:version and CR LF
// to errors.log. Never raises: a log that cannot be written is left alone.
void WriteErrorLog(std::string_view Text, std::string_view Number, std::string_view ModuleName,
                   std::string_view ProcedureName);

// Appends EventCode::Text::date time and CR LF to Events.log; a failure is written to the error
// log (modCommon, EventLog).
void EventLog(int32_t EventCode, std::string_view Text);

}  // namespace modCommon

// Makes errors.log the destination of the error trap on the calling thread.
void InstallErrorLog();

// Collects the errors.log lines written on this thread while it lives (they are written to the
// log as usual), so that a caller can tell an operation that failed from one that did nothing.
class ErrorLogWatch {
 public:
  ErrorLogWatch();
  ~ErrorLogWatch();
  ErrorLogWatch(const ErrorLogWatch&) = delete;
  ErrorLogWatch& operator=(const ErrorLogWatch&) = delete;

  // Each entry is the Text of one line ("ln N:description").
  const std::vector<std::string>& Lines() const { return lines_; }
  void Clear() { lines_.clear(); }

 private:
  friend void modCommon::WriteErrorLog(std::string_view, std::string_view, std::string_view,
                                       std::string_view);
  std::vector<std::string> lines_;
  ErrorLogWatch* outer_;
};

}  // namespace vornex
