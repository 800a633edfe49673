// TempDir: a fresh folder under the system's temporary folder for one test, removed with
// everything in it when the object goes.
#pragma once

#include <filesystem>
#include <system_error>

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

// Makes link a symbolic link to target (a folder link when target is a folder). On Windows this
// needs the privilege to create symbolic links (or developer mode); false with ec otherwise.
bool CreateHostLink(const std::filesystem::path& target, const std::filesystem::path& link,
                    std::error_code& ec);

}  // namespace vornex::testing

// In a test: plants a host symbolic link, or skips the test where the host makes none (Windows
// without the privilege to create symbolic links).
#define VORNEX_PLANT_LINK(target, link)                                                     \
  do {                                                                                      \
    std::error_code linkError;                                                              \
    if (!::vornex::testing::CreateHostLink(target, link, linkError)) {                      \
      GTEST_SKIP() << "no symbolic links here (Windows: needs the privilege to make them; " \
                      "Wine: CreateSymbolicLinkW makes none): "                             \
                   << linkError.message();                                                  \
    }                                                                                       \
  } while (false)
