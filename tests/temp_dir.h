// TempDir: a fresh folder under the system's temporary folder for one test, removed with
// everything in it when the object goes.
#pragma once

#include <filesystem>

namespace vornex::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vornex::testing
