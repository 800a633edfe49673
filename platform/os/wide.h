// UTF-8 (the engine's text) to UTF-16 (the Windows API's) and back, for every Windows-only file
// that calls a wide-character function (Windows builds only).
#pragma once

#include <string>
#include <string_view>

namespace vornex::os {

// Invalid UTF-8 bytes become U+FFFD. NULs inside the text are kept.
std::wstring Widen(std::string_view text);
// Unpaired surrogates become U+FFFD. NULs inside the text are kept.
std::string Narrow(std::wstring_view text);

}  // namespace vornex::os
