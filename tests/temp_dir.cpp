/*
 * Creates a uniquely named folder under the system temporary folder with mkdtemp, and on
 * destruction gives the owner write access throughout it before removing it recursively, with
 * every teardown error caught in an error_code rather than thrown.
 */
#include "tests/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>

namespace vornex::testing {
namespace {

// Gives the owner write access again below path, so read-only test files can be removed.
void MakeWritable(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code forms end the walk at the first failure instead of throwing from a destructor.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // chmod follows links, so skipping them keeps files outside the folder unchanged.
    if (it->is_symlink(ec)) continue;
    ::chmod(it->path().c_str(), it->is_directory(ec) ? 0755 : 0644);
  }
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vornex-test-XXXXXX").string();
  // mkdtemp rewrites the six X's in place, so path_ takes the final name only after it succeeds.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  MakeWritable(path_);
  std::filesystem::remove_all(path_, ec);
}

bool CreateHostLink(const std::filesystem::path& target, const std::filesystem::path& link,
                    std::error_code& ec) {
  std::filesystem::create_symlink(target, link, ec);
  return !ec;
}

}  // namespace vornex::testing
