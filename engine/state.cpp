/*
 * Each thread has its own EngineState; resetting it assigns a default-built one.
 */
#include "engine/state.h"

namespace vornex {
namespace {
thread_local EngineState tState;
}

EngineState& CurrentEngineState() { return tState; }

void ResetEngineState() { tState = EngineState{}; }

}  // namespace vornex
