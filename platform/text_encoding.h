// Conversions of the texts that Windows file formats carry (UTF-16LE in version resources and
// shell links, the ANSI code page 1252 in shell links) into the engine's UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vornex {

// UTF-16LE bytes to UTF-8; an odd last byte is ignored and an unpaired surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);

// Windows-1252 bytes to UTF-8 (ASCII passes unchanged).
std::string AnsiToUtf8(std::string_view bytes);

}  // namespace vornex
