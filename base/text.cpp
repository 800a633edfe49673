#include "base/text.h"

#ifdef _WIN32
// utf8proc has no mingw-w64 package: the same answers come from tables generated from it.
#include "base/unicode_case.h"

namespace {
using utf8proc_int32_t = int32_t;
using utf8proc_ssize_t = std::ptrdiff_t;
using utf8proc_uint8_t = uint8_t;
constexpr int UTF8PROC_CASEFOLD = 1 << 10;
utf8proc_ssize_t utf8proc_iterate(const utf8proc_uint8_t* s, utf8proc_ssize_t len,
                                  utf8proc_int32_t* cp) {
  return vornex::unicode_case::Iterate(s, len, cp);
}
utf8proc_ssize_t utf8proc_encode_char(utf8proc_int32_t cp, utf8proc_uint8_t* out) {
  return vornex::unicode_case::EncodeChar(cp, out);
}
// Only the first code point of the folding is written: the caller reads no more.
utf8proc_ssize_t utf8proc_decompose_char(utf8proc_int32_t cp, utf8proc_int32_t* dst,
                                         utf8proc_ssize_t, int, int*) {
  return vornex::unicode_case::CaseFold(cp, dst);
}
utf8proc_int32_t utf8proc_tolower(utf8proc_int32_t cp) { return vornex::unicode_case::ToLower(cp); }
utf8proc_int32_t utf8proc_toupper(utf8proc_int32_t cp) { return vornex::unicode_case::ToUpper(cp); }
}  // namespace
#else
#include <utf8proc.h>
#endif

#include <algorithm>
#include <cstring>

namespace vornex {
namespace {

// A byte that is not part of valid UTF-8 decodes as a lone low surrogate (0xDC80 + the byte's low
// 7 bits), a value no valid UTF-8 ever decodes to: it keeps its own identity and sorts between
// the code points near it.
constexpr uint32_t kRawBase = 0xDC00;

bool IsRaw(uint32_t cp) { return cp >= kRawBase + 0x80 && cp <= kRawBase + 0xFF; }

// Decodes the code point at s[i] and moves i past it.
uint32_t Decode(std::string_view s, std::size_t& i) {
  auto u = static_cast<unsigned char>(s[i]);
  if (u < 0x80) {
    ++i;
    return u;
  }
  utf8proc_int32_t cp = 0;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                        static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  if (n <= 0) {
    ++i;
    return kRawBase + u;
  }
  i += static_cast<std::size_t>(n);
  return static_cast<uint32_t>(cp);
}

void Encode(uint32_t cp, std::string& out) {
  if (IsRaw(cp)) {
    out += static_cast<char>(cp - kRawBase);
    return;
  }
  utf8proc_uint8_t bytes[4];
  utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

std::size_t EncodedLength(uint32_t cp) {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Unicode simple case folding. utf8proc gives the full folding; where that is one code point it
// is the simple one too. Where it is several (ß, ẞ, the Greek letters with ypogegrammeni, İ...),
// the simple folding is the letter's simple lower case (ẞ to ß, ᾈ to ᾀ), or the letter itself
// for İ, whose only single-letter folding is the Turkic one.
//
// A folding must keep the letter's UTF-8 length: then texts equal without regard to case have
// equal byte lengths (a length test settles most comparisons without reading the text, and the
// ASCII fast paths stay byte by byte) and LCase keeps every byte position. The 34 letters whose
// folding has another length (the Kelvin, ohm and angstrom signs, long s, capital sharp s, a few
// Latin and Cyrillic variants) therefore match only themselves.
uint32_t Fold(uint32_t cp) {
  if (cp < 0x80) return static_cast<unsigned char>(LowerAscii(static_cast<char>(cp)));
  if (IsRaw(cp)) return cp;
  utf8proc_int32_t folded[4];
  int boundary = 0;
  utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(cp), folded, 4,
                                               UTF8PROC_CASEFOLD, &boundary);
  uint32_t simple =
      n == 1        ? static_cast<uint32_t>(folded[0])
      : cp == 0x130 ? cp
                    : static_cast<uint32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
  return EncodedLength(simple) == EncodedLength(cp) ? simple : cp;
}

// The simple upper case, where it keeps the letter's UTF-8 length.
uint32_t Upper(uint32_t cp) {
  if (cp < 0x80) return static_cast<unsigned char>(UpperAscii(static_cast<char>(cp)));
  if (IsRaw(cp)) return cp;
  auto upper = static_cast<uint32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
  return EncodedLength(upper) == EncodedLength(cp) ? upper : cp;
}

// Eight bytes at a time: the common case is a pure ASCII name.
bool IsAscii(std::string_view s) {
  std::size_t i = 0;
  uint64_t bits = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    bits |= word;
  }
  for (; i < s.size(); ++i) bits |= static_cast<unsigned char>(s[i]);
  return (bits & 0x8080808080808080ull) == 0;
}

// MatchText beyond ASCII: letter by letter from a letter boundary.
bool MatchLetters(std::string_view hay, std::string_view needle, std::size_t from) {
  std::size_t i = from;
  std::size_t j = from;
  while (j < needle.size()) {
    if (Fold(Decode(hay, i)) != Fold(Decode(needle, j)) || i != j) return false;
  }
  return true;
}

// True when needle.size() bytes of hay from pos match needle without regard to case. Foldings
// keep lengths, so a match spans as many bytes as the needle and ASCII aligns with ASCII.
bool MatchText(std::string_view hay, std::size_t pos, std::string_view needle) {
  if (pos > hay.size() || hay.size() - pos < needle.size()) return false;
  const char* h = hay.data() + pos;
  const char* n = needle.data();
  for (std::size_t k = 0; k < needle.size(); ++k) {
    if (LowerAscii(h[k]) == LowerAscii(n[k])) continue;
    if (((static_cast<unsigned char>(h[k]) | static_cast<unsigned char>(n[k])) & 0x80) == 0) {
      return false;
    }
    // Bytes beyond ASCII differ: compare letter by letter from the start of this letter (the
    // bytes before are the same in both).
    std::size_t start = k;
    while (start > 0 && (static_cast<unsigned char>(h[start]) & 0xC0) == 0x80) --start;
    return MatchLetters(hay.substr(pos, needle.size()), needle, start);
  }
  return true;
}

std::size_t FindFrom(std::string_view hay, std::string_view needle, std::size_t from,
                     Compare compare) {
  if (compare == Compare::Binary) return hay.find(needle, from);
  if (needle.size() > hay.size()) return std::string_view::npos;
  if (needle.empty()) return from <= hay.size() ? from : std::string_view::npos;
  // Only places that start with the needle's first byte, folded when ASCII, are compared in
  // full; a byte beyond ASCII may start any letter of the same length.
  const std::size_t last = hay.size() - needle.size();
  if (static_cast<unsigned char>(needle[0]) < 0x80) {
    const char first = LowerAscii(needle[0]);
    for (std::size_t i = from; i <= last; ++i) {
      if (LowerAscii(hay[i]) == first && MatchText(hay, i, needle)) return i;
    }
  } else {
    for (std::size_t i = from; i <= last; ++i) {
      if (static_cast<unsigned char>(hay[i]) >= 0x80 && MatchText(hay, i, needle)) return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

namespace {

// The text with every letter mapped: ASCII byte by byte, the rest letter by letter from the
// first byte beyond ASCII on.
template <typename AsciiMap, typename LetterMap>
std::string MapLetters(std::string_view s, AsciiMap ascii, LetterMap letter) {
  std::string out(s);
  if (IsAscii(s)) {
    for (char& c : out) c = ascii(c);
    return out;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) < 0x80) {
      out[i] = ascii(out[i]);
      continue;
    }
    out.resize(i);
    while (i < s.size()) Encode(letter(Decode(s, i)), out);
    break;
  }
  return out;
}

}  // namespace

std::string LCase(std::string_view s) { return MapLetters(s, LowerAscii, Fold); }

void LCaseInPlace(std::string& s) {
  if (IsAscii(s)) {
    for (char& c : s) c = LowerAscii(c);
    return;
  }
  for (char& c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      s = LCase(s);
      return;
    }
    c = LowerAscii(c);
  }
}

std::string UCase(std::string_view s) { return MapLetters(s, UpperAscii, Upper); }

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
  return a.size() == b.size() && MatchText(a, 0, b);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return MatchText(s, 0, prefix);
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && MatchText(s, s.size() - suffix.size(), suffix);
}

int detail::CompareNoCaseFrom(std::string_view a, std::string_view b, std::size_t from) {
  std::size_t i = from;
  std::size_t j = from;
  while (i < a.size() && j < b.size()) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[j]);
    if ((x | y) < 0x80) {
      auto ux = static_cast<unsigned char>(UpperAscii(static_cast<char>(x)));
      auto uy = static_cast<unsigned char>(UpperAscii(static_cast<char>(y)));
      if (ux != uy) return ux < uy ? -1 : 1;
      ++i;
      ++j;
      continue;
    }
    uint32_t fx = Fold(Decode(a, i));
    uint32_t fy = Fold(Decode(b, j));
    if (fx == fy) continue;
    // By upper case as Windows sorts; two foldings with one upper case (dotless i and i) are
    // still kept apart.
    uint32_t ux = Upper(fx);
    uint32_t uy = Upper(fy);
    if (ux != uy) return ux < uy ? -1 : 1;
    return fx < fy ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::size_t HashNoCase(std::string_view s) {
  std::size_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    uint32_t folded = c < 0x80 ? static_cast<unsigned char>(LowerAscii(static_cast<char>(c)))
                               : Fold(Decode(s, i));
    if (c < 0x80) ++i;
    h = (h ^ folded) * 1099511628211ull;
  }
  return h;
}

uint32_t FoldedLetter(std::string_view s, std::size_t& i) { return Fold(Decode(s, i)); }

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (IsRaw(Decode(s, i))) return false;
  }
  return true;
}

int32_t InStr(std::string_view hay, std::string_view needle, Compare compare, int32_t start) {
  if (start < 1) start = 1;
  auto from = static_cast<std::size_t>(start - 1);
  if (from > hay.size()) return 0;
  std::size_t pos = FindFrom(hay, needle, from, compare);
  return pos == std::string_view::npos ? 0 : static_cast<int32_t>(pos + 1);
}

int32_t InStrRev(std::string_view hay, std::string_view needle, Compare compare) {
  if (compare == Compare::Binary) {
    if (needle.size() > hay.size()) return 0;
    std::size_t pos = hay.rfind(needle);
    return pos == std::string_view::npos ? 0 : static_cast<int32_t>(pos + 1);
  }
  if (needle.size() > hay.size()) return 0;
  for (std::size_t i = hay.size() - needle.size() + 1; i-- > 0;) {
    if (MatchText(hay, i, needle)) return static_cast<int32_t>(i + 1);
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
