// The commands' side of engine errors: an engine operation that logged an error while the
// command ran has failed, and the command says so instead of reporting success.
#pragma once

#include <string>

#include "engine/logs.h"
#include "tools/vornex/cli.h"

namespace vornex::cli {

// An errors.log entry as a user reads it: without its "ln N:" source-line prefix.
inline std::string EngineErrorText(const std::string& line) {
  if (line.rfind("ln ", 0) == 0) {
    auto colon = line.find(':');
    if (colon != std::string::npos) return line.substr(colon + 1);
  }
  return line;
}

// Throws CommandError (exit 3) naming what failed and the first error the engine logged.
inline void FailOnEngineError(const ErrorLogWatch& watch, const std::string& what) {
  if (!watch.Lines().empty()) {
    throw CommandError(kExitFailed, what + ": " + EngineErrorText(watch.Lines().front()));
  }
}

// The host path of the machine's errors.log, for pointing the user at it.
std::string ErrorLogHostPath(os::Platform& machine);

// Warns that the engine logged errors while the command ran, with where the log is.
void WarnEngineErrors(const ErrorLogWatch& watch, os::Platform& machine, const std::string& during);

}  // namespace vornex::cli
