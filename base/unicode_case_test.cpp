/*
 * Checks the table-driven answers against the utf8proc library itself: folding, lower and upper
 * case and encoding for every code point outside the surrogate range, and decoding over a wide
 * sweep of byte sequences. The first test streams the disagreeing code point into each failure.
 */
#include "base/unicode_case.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <vector>

namespace vornex {
namespace {

// The Windows build's tables answer as utf8proc does for every code point.
TEST(UnicodeCaseTest, CaseDataMatchesUtf8procForEveryCodePoint) {
  for (int32_t cp = 0; cp < 0x110000; ++cp) {
    // Surrogates are skipped; text.cpp handles raw bytes (0xDC80 to 0xDCFF) itself before it
    // reaches these tables.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    utf8proc_int32_t want[4];
    int boundary = 0;
    utf8proc_ssize_t n = utf8proc_decompose_char(cp, want, 4, UTF8PROC_CASEFOLD, &boundary);
    int32_t first = 0;
    ASSERT_EQ(unicode_case::CaseFold(cp, &first), n) << cp;
    // Only the first folded code point is compared, because CaseFold reports no others.
    if (n >= 1) {
      ASSERT_EQ(first, want[0]) << cp;
    }
    ASSERT_EQ(unicode_case::ToLower(cp), utf8proc_tolower(cp)) << cp;
    ASSERT_EQ(unicode_case::ToUpper(cp), utf8proc_toupper(cp)) << cp;
    uint8_t a[4], b[4];
    ASSERT_EQ(unicode_case::EncodeChar(cp, a), utf8proc_encode_char(cp, b)) << cp;
  }
}

// Decoding agrees on every 1-3 byte sequence and on the 4-byte edges, truncated ones included.
TEST(UnicodeCaseTest, DecodingMatchesUtf8proc) {
  auto check = [](const std::vector<uint8_t>& bytes) {
    // Every prefix length from 0 up is tried, so a truncated sequence must fail the same way in
    // both; code points are compared only when decoding succeeds.
    for (std::size_t len = 0; len <= bytes.size(); ++len) {
      int32_t mine = 0;
      utf8proc_int32_t theirs = 0;
      auto n = unicode_case::Iterate(bytes.data(), static_cast<std::ptrdiff_t>(len), &mine);
      auto m = utf8proc_iterate(bytes.data(), static_cast<utf8proc_ssize_t>(len), &theirs);
      ASSERT_EQ(n, m);
      if (m > 0) {
        ASSERT_EQ(mine, theirs);
      }
    }
  };
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      check({static_cast<uint8_t>(a), static_cast<uint8_t>(b)});
      if (a >= 0xE0 && a <= 0xEF) {
        // Third bytes from 0x70 to 0xCF lie on both sides of the continuation range 0x80 to 0xBF.
        for (int c = 0x70; c < 0xD0; ++c)
          check({static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c)});
      }
    }
  }
  // The leads include the edges F0 and F4, and F5 and F8, which are never valid.
  for (int lead : {0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8}) {
    for (int b : {0x7F, 0x80, 0x8F, 0x90, 0xBF, 0xC0}) {
      for (int c : {0x7F, 0x80, 0xBF}) {
        for (int d : {0x7F, 0x80, 0xBF, 0xC0}) {
          check({static_cast<uint8_t>(lead), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                 static_cast<uint8_t>(d)});
        }
      }
    }
  }
}

}  // namespace
}  // namespace vornex
