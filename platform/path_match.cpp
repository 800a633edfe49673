#include "platform/path_match.h"

#include "base/text.h"

namespace vornex {
namespace {

constexpr std::string_view kEveryName = "*.*";

// Wildcard match with one backtrack point: linear in practice, never exponential.
bool MatchOne(std::string_view name, std::string_view pattern) {
  if (pattern == kEveryName) return true;
  // "*" and a plain ending ("*.exe", the usual form) is a comparison of the name's end.
  if (pattern.size() > 1 && pattern[0] == '*' &&
      pattern.find_first_of("*?", 1) == std::string_view::npos) {
    std::string_view ending = pattern.substr(1);
    if (name.size() < ending.size()) return false;
    std::string_view tail = name.substr(name.size() - ending.size());
    for (std::size_t i = 0; i < ending.size(); ++i) {
      if (LowerAscii(tail[i]) != LowerAscii(ending[i])) return false;
    }
    return true;
  }
  std::size_t n = 0, p = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool PathMatchSpec(std::string_view name, std::string_view patterns) {
  while (true) {
    std::size_t semicolon = patterns.find(';');
    std::string_view pattern = patterns.substr(0, semicolon);
    while (!pattern.empty() && pattern.front() == ' ') pattern.remove_prefix(1);
    if (!pattern.empty() && MatchOne(name, pattern)) return true;
    if (semicolon == std::string_view::npos) return false;
    patterns.remove_prefix(semicolon + 1);
  }
}

}  // namespace vornex
