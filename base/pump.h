// The message pump: long loops call PumpMessages() once per item so that the caller's hook
// (progress display, Ctrl-C turned into an abort) runs; without a hook it does nothing.
#pragma once

#include <functional>

namespace vornex {

// Installs the hook of the calling thread and returns the previous one.
std::function<void()> SetMessagePump(std::function<void()> hook);
void PumpMessages();

}  // namespace vornex
