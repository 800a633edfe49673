// Reader of the shell link (.lnk) format: the local path a shortcut points to, taken from its
// link-information block.
#pragma once

#include <string>
#include <string_view>

namespace vornex {

// The first bytes of a shell link file that the reader needs (the header, the item-ID list and
// the link-information block lie at its start).
inline constexpr std::size_t kShellLinkReadLimit = 256 * 1024;

// The local target path of the shell link in bytes (local base path followed by the common path
// suffix, Unicode forms preferred, as UTF-8); "" when the bytes are no shell link, are damaged
// or truncated, or the link has no local target.
std::string ShellLinkLocalPath(std::string_view bytes);

}  // namespace vornex
