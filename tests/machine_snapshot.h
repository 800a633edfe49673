// Snapshots for tests that compare a machine before and after: host folders entry by entry (kind,
// permissions, content or link target, optionally times), the registry value by value, and a
// readable list of what differs.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vornex::testing {

using SnapshotMap = std::map<std::string, std::string>;

// Every entry below root, links not followed, with its path relative to root as the key; skip
// (when not empty) is left out with everything below it. FIFOs and other special files are
// recorded by kind only, never opened.
SnapshotMap HostSnapshot(const std::filesystem::path& root, const std::filesystem::path& skip,
                         bool withTimes);

// A .reg export as one entry per key ("[key]") and per value line ("[key] line"), so that the
// order of values does not count (a restored value is appended to its key; Windows gives
// values no meaningful order). Keys whose line contains one of skip (case ignored) are left out.
// With foldKeyCase, key paths are compared in lower case, as Windows compares them.
SnapshotMap RegistrySnapshot(const std::string& exported, const std::vector<std::string_view>& skip,
                             bool foldKeyCase = false);

// One line per entry that is gone, new or changed (long values cut); "" when equal.
std::string Differences(const SnapshotMap& before, const SnapshotMap& after);

}  // namespace vornex::testing
