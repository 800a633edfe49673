// For tests: loads a program library the way other programs load it (dlopen, or LoadLibraryW on
// Windows) and finds its exports by name.
#pragma once

#include <filesystem>
#include <string>

namespace vornex::testing {

class SharedLibrary {
 public:
  explicit SharedLibrary(const std::filesystem::path& path);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  // Why the load failed.
  const std::string& Error() const { return error_; }
  // The export of that name as a function of type Fn; nullptr when there is none.
  template <typename Fn>
  Fn Export(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }

 private:
  using Function = void (*)();
  Function Symbol(const char* name) const;

  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace vornex::testing
