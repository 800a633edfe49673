/*
 * Keeps the per-thread state of the error trap: the log sink, the end-of-operation hook and the
 * nesting depth of traps. Because each is thread_local, every thread logs through and counts only
 * its own.
 */
#include "base/error.h"

#include <new>
#include <utility>

namespace vornex {
namespace {
thread_local ErrorLogSink tSink;
thread_local std::function<void()> tOperationEnd;
thread_local int tTrapDepth = 0;
}  // namespace

EngineError::EngineError(int32_t number, std::string description, std::source_location where)
    : number_(number), description_(std::move(description)), where_(where) {}

ErrorLogSink SetErrorLogSink(ErrorLogSink sink) { return std::exchange(tSink, std::move(sink)); }

void LogError(const std::string& text, int32_t number, std::string_view module,
              std::string_view procedure) {
  // With no sink installed, trapped errors are dropped.
  if (!tSink) return;
  try {
    tSink(text, number, module, procedure);
  } catch (...) {
    // A failing error log reports nothing.
  }
}

std::function<void()> SetOperationEndHook(std::function<void()> hook) {
  return std::exchange(tOperationEnd, std::move(hook));
}

namespace detail {

TrapDepth::TrapDepth() { ++tTrapDepth; }

TrapDepth::~TrapDepth() {
  // The hook runs only when the outermost trap on the thread finishes, whether its body returned
  // or threw. An exception from the hook is swallowed because this runs in a destructor.
  if (--tTrapDepth == 0 && tOperationEnd) {
    try {
      tOperationEnd();
    } catch (...) {
    }
  }
}

void ReportCurrentException(std::string_view module, std::string_view procedure,
                            std::string_view context) {
  int32_t number = kErrInvalidCall;
  unsigned line = 0;
  std::string description;
  try {
    // Rethrowing the exception being handled lets the catches below classify it, so this must be
    // called from inside a catch block.
    throw;
  } catch (const EngineError& e) {
    number = e.Number();
    line = e.Where().line();
    description = e.Description();
  } catch (const std::bad_alloc&) {
    number = kErrOutOfMemory;
    description = "Out of memory";
  } catch (const std::exception& e) {
    description = e.what();
  } catch (...) {
    description = "Unknown error";
  }
  std::string text = "ln " + std::to_string(line) + ":" + description;
  text.append(context);
  LogError(text, number, module, procedure);
}

}  // namespace detail
}  // namespace vornex
