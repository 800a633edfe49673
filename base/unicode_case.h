// The part of utf8proc that the text helpers use (UTF-8 decoding and encoding, case folding,
// lower and upper case), answered from tables generated from utf8proc itself
// (base/case_table.inc). The Windows build uses it in place of the utf8proc library, which has
// no mingw-w64 package; on Linux base_test checks that it answers as utf8proc does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornex::unicode_case {

// Decodes one strictly valid UTF-8 code point from s (at most len bytes): its byte length, or -3
// (utf8proc's invalid UTF-8 error) where the bytes there are not valid UTF-8.
std::ptrdiff_t Iterate(const uint8_t* s, std::ptrdiff_t len, int32_t* cp);
// Writes cp as UTF-8 (up to 4 bytes): the byte count, 0 for a value beyond U+10FFFF.
std::ptrdiff_t EncodeChar(int32_t cp, uint8_t* out);
// The full case folding of cp: the number of code points it has, and its first in *first.
std::ptrdiff_t CaseFold(int32_t cp, int32_t* first);
int32_t ToLower(int32_t cp);
int32_t ToUpper(int32_t cp);

}  // namespace vornex::unicode_case
