// CleanerLog: the plain-text cleaner.log in the engine folder, one dated line per stage of every
// clean pass, written so that the log survives a crash in mid-pass.
#pragma once

#include <string_view>

namespace vornex {

inline constexpr std::string_view kCleanerLogFileName = "cleaner.log";

// Appends the current date and time, "::", the message and CR LF to cleaner.log (opened,
// written and closed per line). Never raises: a line that cannot be written is dropped.
void CleanerLog(std::string_view message);

}  // namespace vornex
