#include "base/text.h"

#include <algorithm>

namespace vornex {
namespace {

bool EqualAt(std::string_view hay, std::size_t pos, std::string_view needle, Compare compare) {
  if (compare == Compare::Binary) return hay.compare(pos, needle.size(), needle) == 0;
  for (std::size_t i = 0; i < needle.size(); ++i) {
    if (LowerAscii(hay[pos + i]) != LowerAscii(needle[i])) return false;
  }
  return true;
}

std::size_t FindFrom(std::string_view hay, std::string_view needle, std::size_t from,
                     Compare compare) {
  if (compare == Compare::Binary) return hay.find(needle, from);
  if (needle.size() > hay.size()) return std::string_view::npos;
  if (needle.empty()) return from <= hay.size() ? from : std::string_view::npos;
  // Only places that start with the needle's first letter are compared in full.
  const char first = LowerAscii(needle[0]);
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    if (LowerAscii(hay[i]) == first && EqualAt(hay, i, needle, compare)) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string LCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

std::string UCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

std::string LTrim(std::string_view s) {
  std::size_t i = s.find_first_not_of(' ');
  return i == std::string_view::npos ? std::string() : std::string(s.substr(i));
}

std::string RTrim(std::string_view s) {
  std::size_t i = s.find_last_not_of(' ');
  return i == std::string_view::npos ? std::string() : std::string(s.substr(0, i + 1));
}

std::string Trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && EqualAt(a, 0, b, Compare::Text);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualAt(s, 0, prefix, Compare::Text);
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && EqualAt(s, s.size() - suffix.size(), suffix, Compare::Text);
}

int32_t InStr(std::string_view hay, std::string_view needle, Compare compare, int32_t start) {
  if (start < 1) start = 1;
  auto from = static_cast<std::size_t>(start - 1);
  if (from > hay.size()) return 0;
  std::size_t pos = FindFrom(hay, needle, from, compare);
  return pos == std::string_view::npos ? 0 : static_cast<int32_t>(pos + 1);
}

int32_t InStrRev(std::string_view hay, std::string_view needle, Compare compare) {
  if (needle.size() > hay.size()) return 0;
  for (std::size_t i = hay.size() - needle.size() + 1; i-- > 0;) {
    if (EqualAt(hay, i, needle, compare)) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

bool Contains(std::string_view hay, std::string_view needle, Compare compare) {
  return FindFrom(hay, needle, 0, compare) != std::string_view::npos;
}

std::string Replace(std::string_view text, std::string_view find, std::string_view with,
                    Compare compare) {
  if (find.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = FindFrom(text, find, pos, compare);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(with);
    pos = hit + find.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string Left(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }

std::string Right(std::string_view s, std::size_t n) {
  return n >= s.size() ? std::string(s) : std::string(s.substr(s.size() - n));
}

std::string Mid(std::string_view s, std::size_t start) {
  if (start < 1 || start > s.size()) return {};
  return std::string(s.substr(start - 1));
}

std::string Mid(std::string_view s, std::size_t start, std::size_t length) {
  if (start < 1 || start > s.size()) return {};
  return std::string(s.substr(start - 1, length));
}

std::vector<std::string> Split(std::string_view s, std::string_view delimiter) {
  std::vector<std::string> parts;
  if (s.empty()) return parts;
  if (delimiter.empty()) {
    parts.emplace_back(s);
    return parts;
  }
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = s.find(delimiter, pos);
    if (hit == std::string_view::npos) {
      parts.emplace_back(s.substr(pos));
      break;
    }
    parts.emplace_back(s.substr(pos, hit - pos));
    pos = hit + delimiter.size();
  }
  return parts;
}

}  // namespace vornex
