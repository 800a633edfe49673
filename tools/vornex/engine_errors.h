// The commands' side of engine errors: an engine operation that logged an error while the
// command ran has failed, and the command says so instead of reporting success.
#pragma once

#include <string>

#include "engine/logs.h"
#include "tools/vornex/cli.h"

namespace vornex::cli {

// Throws CommandError (exit 3) naming what failed and the first error the engine logged.
inline void FailOnEngineError(const ErrorLogWatch& watch, const std::string& what) {
  if (!watch.Lines().empty()) {
    throw CommandError(kExitFailed, what + ": " + watch.Lines().front());
  }
}

}  // namespace vornex::cli
