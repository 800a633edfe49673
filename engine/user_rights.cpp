/*
 * Reads the token's group SIDs from the platform and returns true when the Administrators SID is
 * among the first kMaxGroupsExamined, skipping malformed entries. Any failure gives false.
 */
#include "engine/user_rights.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "platform/os/platform.h"

namespace vornex::modCommon {
namespace {

// The well-known SID of BUILTIN\Administrators: authority 5, sub-authorities 32 and 544.
constexpr std::string_view kAdministratorsSid = "S-1-5-32-544";
// Groups past the first 101 are never examined.
constexpr std::size_t kMaxGroupsExamined = 101;

// A SID in its text form: "S-1-", an authority and at most 15 sub-authorities, all decimal.
bool IsValidSid(std::string_view sid) {
  if (!StartsWithNoCase(sid, "S-1-")) return false;
  int parts = 0;
  std::size_t digits = 0;
  // Each '-' must close a run of digits. For "S-1-5-32-544", the tail "5-32-544" gives parts 2 and
  // a final run of 3 digits, so it passes.
  for (char c : sid.substr(4)) {
    if (c == '-') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      // A run longer than 20 digits is refused.
      if (++digits > 20) return false;
    } else {
      return false;
    }
  }
  // An empty tail or a trailing '-' fails; parts counts dashes, so the limit allows an authority
  // plus 15 sub-authorities.
  return digits > 0 && parts <= 15;
}

}  // namespace

bool IsUserAdministrator() {
  bool isAdmin = false;
  IgnoreErrors([&] {
    std::vector<std::string> groups;
    if (os::CurrentPlatform().Sh().TokenGroups(groups) != os::kErrorSuccess) return;
    std::size_t examined = groups.size() < kMaxGroupsExamined ? groups.size() : kMaxGroupsExamined;
    for (std::size_t i = 0; i < examined; ++i) {
      if (!IsValidSid(groups[i])) continue;
      // Because the prefix check ignores case, "s-1-5-32-544" also matches.
      if (EqualsNoCase(groups[i], kAdministratorsSid)) {
        isAdmin = true;
        // This return leaves only the lambda.
        return;
      }
    }
  });
  return isAdmin;
}

}  // namespace vornex::modCommon
