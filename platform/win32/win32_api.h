// The Windows API for the backend's own source files. The interface's member names (MoveFile,
// CopyFile, ShellExecute, RegisterClass, ...) are also macros of windows.h: they are undefined
// here, and the backend calls the wide functions by their full names.
#pragma once

#include <windows.h>

#undef CopyFile
#undef CreateDirectory
#undef DeleteFile
#undef GetLongPathName
#undef GetShortPathName
#undef MoveFile
#undef RegisterClass
#undef RemoveDirectory
#undef ShellExecute

#include <cstdint>
#include <string>
#include <string_view>

namespace vornex::win32 {

// Closes a kernel handle when it leaves scope (null and INVALID_HANDLE_VALUE are no handle).
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      h_ = other.h_;
      other.h_ = nullptr;
    }
    return *this;
  }
  HANDLE Get() const { return h_; }
  bool Valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE h = nullptr) {
    if (Valid()) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// GetLastError as the interface's error code; never 0 after a call that failed.
inline uint32_t LastError() {
  DWORD error = ::GetLastError();
  return error != 0 ? static_cast<uint32_t>(error) : static_cast<uint32_t>(ERROR_GEN_FAILURE);
}

}  // namespace vornex::win32
