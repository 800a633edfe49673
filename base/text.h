// Text helpers with VB semantics: case folding, space trimming, 1-based positions, and
// case-insensitive (text compare) find and replace.
//
// Text is UTF-8. Case is ignored as Windows ignores it, for every letter: two code points are
// the same letter when their Unicode simple case foldings are equal (utf8proc's tables). A
// folding keeps the letter's UTF-8 length (the 34 letters whose folding has another length, such
// as the Kelvin sign and long s, match only themselves), so texts equal without regard to case
// have equal byte lengths and LCase and UCase keep byte positions. ASCII takes a fast path. Bytes
// that are not valid UTF-8 stand for themselves: they match only the same byte, and LCase and
// UCase pass them through unchanged. Positions are in bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornex {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// LCase gives the simple case folding (lower case for all but a few scripts; final sigma folds
// to sigma), so that LCase(a) == LCase(b) exactly when EqualsNoCase(a, b). UCase gives the simple
// upper-case mapping.
std::string LCase(std::string_view s);
std::string UCase(std::string_view s);
// LCase in place: allocates nothing unless a letter beyond ASCII is met.
void LCaseInPlace(std::string& s);
// Trim, LTrim, RTrim remove spaces only, as VB does.
std::string Trim(std::string_view s);
std::string LTrim(std::string_view s);
std::string RTrim(std::string_view s);

bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
bool EndsWithNoCase(std::string_view s, std::string_view suffix);
namespace detail {
// CompareNoCase from byte from on, where both texts start a letter.
int CompareNoCaseFrom(std::string_view a, std::string_view b, std::size_t from);
}  // namespace detail
// Orders names as Windows enumerates them: by upper case, code point by code point (names equal
// without regard to case compare 0; other names never do). Negative, 0 or positive. Sorting
// compares often: the ASCII part is compared inline.
inline int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if ((x | y) >= 0x80) return detail::CompareNoCaseFrom(a, b, i);
    auto ux = static_cast<unsigned char>(UpperAscii(static_cast<char>(x)));
    auto uy = static_cast<unsigned char>(UpperAscii(static_cast<char>(y)));
    if (ux != uy) return ux < uy ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}
// A hash under which names equal without regard to case collide.
std::size_t HashNoCase(std::string_view s);
// The simple case folding of the letter at s[i] (a byte that is not UTF-8: that byte's own
// value, 0xDC80 to 0xDCFF); moves i past it.
uint32_t FoldedLetter(std::string_view s, std::size_t& i);
// True when s is valid UTF-8.
bool IsValidUtf8(std::string_view s);

enum class Compare { Binary, Text };

// 1-based position of needle in hay at or after start (1-based), 0 when absent. An empty
// needle is found at start (when start is within hay or one past it).
int32_t InStr(std::string_view hay, std::string_view needle, Compare compare = Compare::Binary,
              int32_t start = 1);
// 1-based position of the last needle in hay, 0 when absent.
int32_t InStrRev(std::string_view hay, std::string_view needle, Compare compare = Compare::Binary);
bool Contains(std::string_view hay, std::string_view needle, Compare compare = Compare::Binary);

// Replaces every occurrence of find (left to right, non-overlapping); an empty find changes
// nothing.
std::string Replace(std::string_view text, std::string_view find, std::string_view with,
                    Compare compare = Compare::Binary);

// Left(s, n), Right(s, n), Mid(s, start[, length]) with 1-based start; out-of-range counts are
// clipped as VB clips them.
std::string Left(std::string_view s, std::size_t n);
std::string Right(std::string_view s, std::size_t n);
std::string Mid(std::string_view s, std::size_t start);
std::string Mid(std::string_view s, std::size_t start, std::size_t length);

// Split at every delimiter; an empty text gives no parts.
std::vector<std::string> Split(std::string_view s, std::string_view delimiter);

}  // namespace vornex
