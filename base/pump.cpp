/*
 * Keeps one pump hook per thread; PumpMessages calls the calling thread's hook only when one is
 * installed.
 */
#include "base/pump.h"

#include <utility>

namespace vornex {
namespace {
thread_local std::function<void()> tPump;
}

std::function<void()> SetMessagePump(std::function<void()> hook) {
  return std::exchange(tPump, std::move(hook));
}

void PumpMessages() {
  if (tPump) tPump();
}

}  // namespace vornex
