#include "tests/machine_snapshot.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>

#include "base/text.h"
#include "platform/os/host_posix.h"

namespace vornex::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kShownLength = 300;

std::string Shown(const std::string& text) {
  return text.size() > kShownLength ? text.substr(0, kShownLength) + "..." : text;
}

}  // namespace

SnapshotMap HostSnapshot(const fs::path& root, const fs::path& skip, bool withTimes) {
  SnapshotMap out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it); it.increment(ec)) {
    const fs::path& path = it->path();
    if (!skip.empty() && path == skip) {
      it.disable_recursion_pending();
      continue;
    }
    os::HostStat st{};
    if (::lstat(path.c_str(), &st) != 0) continue;
    std::ostringstream entry;
    entry << std::oct << st.st_mode << std::dec;
#ifdef _WIN32
    if (withTimes) {
      entry << " t" << fs::last_write_time(path, ec).time_since_epoch().count();
    }
    if (S_ISLNK(st.st_mode)) {
      entry << " (link)";  // the link itself; its target is not read on Windows
#else
    if (withTimes) entry << " t" << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode)) {
      entry << " -> " << fs::read_symlink(path, ec).string();
#endif
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      entry << " " << in.rdbuf();
    }
    out[os::HostPathToUtf8(path.lexically_relative(root))] = entry.str();
  }
  return out;
}

SnapshotMap RegistrySnapshot(const std::string& exported, const std::vector<std::string_view>& skip,
                             bool foldKeyCase) {
  SnapshotMap entries;
  std::string section;
  bool skipped = false;
  for (const auto& line : Split(Replace(exported, "\\\r\n  ", ""), "\r\n")) {
    if (line.starts_with("[")) {
      section = foldKeyCase ? LCase(line) : line;
      skipped = false;
      for (auto part : skip) skipped = skipped || Contains(line, part, Compare::Text);
      if (!skipped) entries[section] = "";
    } else if (!skipped && !line.empty() && !section.empty()) {
      // A long line is keyed by its start and told apart by its length and hash.
      if (line.size() > kShownLength) {
        entries[section + " " + Shown(line)] =
            std::to_string(line.size()) + " " + std::to_string(std::hash<std::string>()(line));
      } else {
        entries[section + " " + line] = "";
      }
    }
  }
  return entries;
}

std::string Differences(const SnapshotMap& before, const SnapshotMap& after) {
  std::string out;
  for (const auto& [key, value] : before) {
    auto it = after.find(key);
    if (it == after.end()) {
      out += "gone: " + Shown(key) + "\n";
    } else if (it->second != value) {
      out += "changed: " + Shown(key) + ": " + Shown(value) + " => " + Shown(it->second) + "\n";
    }
  }
  for (const auto& [key, value] : after) {
    if (!before.count(key)) out += "new: " + Shown(key) + " = " + Shown(value) + "\n";
  }
  return out;
}

}  // namespace vornex::testing
