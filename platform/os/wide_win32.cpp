/*
 * Converts between UTF-8 and UTF-16 with the Windows code-page functions. Each direction calls the
 * function twice: once to size the output, then to fill it.
 */
#include "platform/os/wide.h"

#include <windows.h>

#include <climits>

namespace vornex::os {

std::wstring Widen(std::string_view text) {
  std::wstring out;
  // The API takes int lengths, so longer input returns an empty string. Passing the length, not
  // -1, keeps embedded NULs and adds no terminator.
  if (text.empty() || text.size() > INT_MAX) return out;
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // A failed sizing call also gives an empty string.
  if (n <= 0) return out;
  out.resize(static_cast<std::size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view text) {
  std::string out;
  if (text.empty() || text.size() > INT_MAX) return out;
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<std::size_t>(n));
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

}  // namespace vornex::os
