/*
 * Loads a library with dlopen, binding every symbol at load time (RTLD_NOW) and keeping its
 * symbols out of the global namespace (RTLD_LOCAL). dlsym looks up exports, and the destructor
 * releases the library with dlclose.
 */
#include <dlfcn.h>

#include "engine/shared_library_test_util.h"

namespace vornex::testing {

SharedLibrary::SharedLibrary(const std::filesystem::path& path) {
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) error_ = ::dlerror();
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

SharedLibrary::Function SharedLibrary::Symbol(const char* name) const {
  return handle_ == nullptr ? nullptr : reinterpret_cast<Function>(::dlsym(handle_, name));
}

}  // namespace vornex::testing
