// modHelper: the small string helpers for paths, command lines and durations that the scanners,
// the cleaner and the quarantine store share.
#pragma once

#include <string>
#include <string_view>

#include "base/date.h"

namespace vornex::modHelper {

// Text before the first ":" (the whole text when there is none) and text after it ("" when
// there is none).
std::string GetTextBeforeColon(std::string_view text);
std::string GetTextAfterColon(std::string_view text);

// Folder part of a path, up to and including the last backslash ("" when there is none), and
// the file part after it (the whole text when there is none).
std::string GetFolderFromPath(std::string_view path);
std::string GetFileNameFromPath(std::string_view path);

// The text from the first "{" to the first "}" inclusive, or "" when either is missing or the
// "}" comes first.
std::string GetFirstBracedGroup(std::string_view text);

// The text before the first NUL character (the whole text when there is none).
std::string TrimNull(std::string_view text);

// The program path of a command line, lower case, without quotes or arguments; "" when the
// text holds no path with an extension. Never raises.
std::string GetFilePathFromPathWithCommand(std::string_view commandLine);

// The duration between two dates as "D days H hrs M mins S secs " (parts that are zero left
// out, trailing space kept); "" for no time at all. Never raises.
std::string GetTotalTimeDispaly(Date startDate, Date endDate);

}  // namespace vornex::modHelper
