#include "platform/path_match.h"

#include <cstdint>
#include <vector>

#include "base/text.h"

namespace vornex {
namespace {

constexpr std::string_view kEveryName = "*.*";

// Wildcard match with one backtrack point: linear in practice, never exponential. Elements are
// bytes (ASCII, lower-cased as compared) or case-folded letters.
template <class Text, class Fold>
bool Wildcard(const Text& name, const Text& pattern, Fold fold) {
  std::size_t n = 0, p = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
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

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

void FoldedLetters(std::string_view s, std::vector<uint32_t>& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) out.push_back(FoldedLetter(s, i));
}

bool MatchOne(std::string_view name, std::string_view pattern) {
  if (pattern == kEveryName) return true;
  // "*" and a plain ending ("*.exe", the usual form) is a comparison of the name's end.
  if (pattern.size() > 1 && pattern[0] == '*' &&
      pattern.find_first_of("*?", 1) == std::string_view::npos) {
    return EndsWithNoCase(name, pattern.substr(1));
  }
  if (IsAscii(name) && IsAscii(pattern)) return Wildcard(name, pattern, LowerAscii);
  // Letters beyond ASCII: "?" stands for one letter, however many bytes it takes.
  thread_local std::vector<uint32_t> letters;
  thread_local std::vector<uint32_t> wildcards;
  FoldedLetters(name, letters);
  FoldedLetters(pattern, wildcards);
  return Wildcard(letters, wildcards, [](uint32_t c) { return c; });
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
