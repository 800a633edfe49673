/*
 * Answers utf8proc's decoding, encoding and case queries without the library. Iterate accepts only
 * strict UTF-8: it refuses overlong forms, surrogates and values above U+10FFFF, and reports -3
 * for any fault, truncation included. CaseFold, ToLower and ToUpper each binary-search their own
 * table by code point and answer cp unchanged when it has no entry (a folding of one code point
 * for CaseFold).
 */
#include "base/unicode_case.h"

#include <algorithm>
#include <iterator>

namespace vornex::unicode_case {
namespace {

struct CaseFold {
  int32_t cp;
  int32_t length;
  int32_t first;
};
struct CaseMap {
  int32_t cp;
  int32_t to;
};

#include "base/case_table.inc"

// Returns the entry for cp, or nullptr when it has none. lower_bound needs the table ascending by
// cp; with a duplicate cp, the first entry wins.
template <typename T, std::size_t N>
const T* Find(const T (&table)[N], int32_t cp) {
  const T* it = std::lower_bound(std::begin(table), std::end(table), cp,
                                 [](const T& e, int32_t c) { return e.cp < c; });
  return it != std::end(table) && it->cp == cp ? it : nullptr;
}

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

constexpr std::ptrdiff_t kInvalid = -3;

}  // namespace

std::ptrdiff_t Iterate(const uint8_t* s, std::ptrdiff_t len, int32_t* cp) {
  *cp = -1;
  // An empty input gives 0 and leaves *cp at -1; Decode in text.cpp treats any count of 0 or less
  // as a raw byte.
  if (len <= 0) return 0;
  int32_t lead = s[0];
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  }
  // Leads 0x80 to 0xC1 are continuation bytes or would start overlong two-byte forms, and leads
  // above 0xF4 would exceed U+10FFFF.
  if (lead < 0xC2 || lead > 0xF4) return kInvalid;
  if (lead < 0xE0) {
    if (len < 2 || !IsContinuation(s[1])) return kInvalid;
    *cp = ((lead & 0x1F) << 6) | (s[1] & 0x3F);
    return 2;
  }
  if (lead < 0xF0) {
    if (len < 3 || !IsContinuation(s[1]) || !IsContinuation(s[2])) return kInvalid;
    if (lead == 0xED && s[1] > 0x9F) return kInvalid;  // a surrogate
    int32_t c = ((lead & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    if (c < 0x800) return kInvalid;  // overlong
    *cp = c;
    return 3;
  }
  if (len < 4 || !IsContinuation(s[1]) || !IsContinuation(s[2]) || !IsContinuation(s[3]))
    return kInvalid;
  // After F0, a second byte below 0x90 gives an overlong form of a value under 0x10000; after F4,
  // one above 0x8F exceeds U+10FFFF.
  if ((lead == 0xF0 && s[1] < 0x90) || (lead == 0xF4 && s[1] > 0x8F)) return kInvalid;
  *cp = ((lead & 0x07) << 18) | ((s[1] & 0x3F) << 12) | ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
  return 4;
}

// out must hold 4 bytes. A negative cp writes nothing and gives 0. Surrogate values are encoded as
// ordinary 3-byte sequences.
std::ptrdiff_t EncodeChar(int32_t cp, uint8_t* out) {
  if (cp < 0) return 0;
  if (cp < 0x80) {
    out[0] = static_cast<uint8_t>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 3;
  }
  if (cp < 0x110000) {
    out[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 4;
  }
  return 0;
}

// With no table entry, cp folds to itself as a single code point.
std::ptrdiff_t CaseFold(int32_t cp, int32_t* first) {
  if (const auto* e = Find(kFolds, cp)) {
    *first = e->first;
    return e->length;
  }
  *first = cp;
  return 1;
}

int32_t ToLower(int32_t cp) {
  const auto* e = Find(kLowers, cp);
  return e ? e->to : cp;
}

int32_t ToUpper(int32_t cp) {
  const auto* e = Find(kUppers, cp);
  return e ? e->to : cp;
}

}  // namespace vornex::unicode_case
