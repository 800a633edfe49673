#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "engine/shared_library_test_util.h"

namespace vornex::testing {

SharedLibrary::SharedLibrary(const std::filesystem::path& path) {
  handle_ = LoadLibraryW(path.c_str());
  if (handle_ == nullptr)
    error_ = "LoadLibraryW failed with error " + std::to_string(GetLastError());
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

SharedLibrary::Function SharedLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  // FARPROC is the generic function type; the caller casts to the export's own.
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)));
}

}  // namespace vornex::testing
