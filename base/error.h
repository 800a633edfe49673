// EngineError, the exception that engine code throws inside, and the one error trap that turns
// it into an errors.log line and a default result at the public boundary.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace vornex {

// Error numbers in the VB tradition.
inline constexpr int32_t kErrInvalidCall = 5;
inline constexpr int32_t kErrOverflow = 6;
inline constexpr int32_t kErrOutOfMemory = 7;
inline constexpr int32_t kErrOutOfRange = 9;
inline constexpr int32_t kErrTypeMismatch = 13;
inline constexpr int32_t kErrFileNotFound = 53;
inline constexpr int32_t kErrFileIo = 57;
inline constexpr int32_t kErrNoObject = 91;
inline constexpr int32_t kErrInvalidFileFormat = 321;
inline constexpr int32_t kErrDuplicateKey = 457;

class EngineError : public std::exception {
 public:
  EngineError(int32_t number, std::string description,
              std::source_location where = std::source_location::current());

  int32_t Number() const { return number_; }
  const std::string& Description() const { return description_; }
  const std::source_location& Where() const { return where_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  int32_t number_;
  std::string description_;
  std::source_location where_;
};

// Receives one trapped error: Text ("ln N:description"), Number, ModuleName, ProcedureName.
// The engine frame installs the errors.log writer; until then trapped errors go nowhere.
using ErrorLogSink = std::function<void(const std::string& text, int32_t number,
                                        std::string_view module, std::string_view procedure)>;

// Installs the sink for the calling thread and returns the previous one.
ErrorLogSink SetErrorLogSink(ErrorLogSink sink);

// Writes one line through the sink of the calling thread (errors inside the sink are swallowed).
void LogError(const std::string& text, int32_t number, std::string_view module,
              std::string_view procedure);

// Called when the outermost trapped operation of the thread returns (the platform uses it to
// write back what the operation changed). Returns the previous hook.
std::function<void()> SetOperationEndHook(std::function<void()> hook);

namespace detail {
void ReportCurrentException(std::string_view module, std::string_view procedure,
                            std::string_view context);
struct TrapDepth {
  TrapDepth();
  ~TrapDepth();
  TrapDepth(const TrapDepth&) = delete;
  TrapDepth& operator=(const TrapDepth&) = delete;
};
}  // namespace detail

// Runs body under the error trap of module/procedure. On an error the errors.log line is
// written and false is returned; the caller returns its default (or what it built so far).
template <class F>
bool Trap(std::string_view module, std::string_view procedure, F&& body) {
  detail::TrapDepth depth;
  try {
    body();
    return true;
  } catch (...) {
    detail::ReportCurrentException(module, procedure, {});
    return false;
  }
}

// As Trap, with a text appended after the error description in the log line.
template <class F, class C>
bool TrapWithContext(std::string_view module, std::string_view procedure, F&& body, C&& context) {
  detail::TrapDepth depth;
  try {
    body();
    return true;
  } catch (...) {
    std::string extra;
    try {
      extra = context();
    } catch (...) {
    }
    detail::ReportCurrentException(module, procedure, extra);
    return false;
  }
}

// Runs body and swallows any error without logging ("On Error Resume Next" steps).
template <class F>
bool IgnoreErrors(F&& body) {
  try {
    body();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace vornex
