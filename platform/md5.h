// File identity by content: the MD5 digest of a file as 32 lower-case hex digits, in the forms
// of the MD5 library (MDFile) and of the engine's modMD5.
#pragma once

#include <string>
#include <string_view>

#include "base/variant.h"

namespace vornex {

namespace os {
class FileReader;
}

// What the MD5 library writes for a file it cannot read: "FILE NOT FOUND", a NUL and the
// 17 spaces of the untouched buffer (32 characters, matching no digest).
inline constexpr std::size_t kMD5DigestLength = 32;
inline constexpr std::string_view kMD5FileNotFound("FILE NOT FOUND\0                 ",
                                                   kMD5DigestLength);

namespace md5 {

// RFC 1321 digest of everything the reader yields, as 32 lower-case hex digits; false when a
// read fails.
bool DigestReader(os::FileReader& reader, std::string& hex);

// The MD5 library's export: fills the 32 characters of digest with the file's digest, or with
// the not-found text when the file cannot be opened or read. Files come from the platform in use.
void MDFile(std::string_view path, char* digest);

}  // namespace md5

namespace modMD5 {

// The digest of the file, or kMD5FileNotFound when it cannot be read; "" after a failure of the
// digest call itself.
std::string MD5File(std::string_view path);
// MD5File as a Variant string.
Variant ForceMD5File(std::string_view path);

}  // namespace modMD5
}  // namespace vornex
