// UTF-8 (the engine's text) to UTF-16 (the Windows API's) and back: every wide call of the Win32
// backend converts through these two at its boundary.
#pragma once

#include <string>
#include <string_view>

namespace vornex::win32 {

// Invalid UTF-8 bytes become U+FFFD. NULs inside the text are kept.
std::wstring Widen(std::string_view text);
// Unpaired surrogates become U+FFFD. NULs inside the text are kept.
std::string Narrow(std::wstring_view text);

}  // namespace vornex::win32
