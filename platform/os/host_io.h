// Whole-file reads and crash-safe replacement of host files, shared by every backend and store
// that keeps its data in host files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vornex::os {

// Writes all of data to the open descriptor, resuming after interruptions; false (errno set)
// on an error.
bool WriteAll(int fd, std::string_view data);

// Reads the whole file; false (with ec) when it cannot be opened or read.
bool ReadHostFile(const std::filesystem::path& path, std::string& content, std::error_code& ec);

// Writes data to a temporary file beside path, flushes it to disk, renames it over path and
// flushes the folder: a crash leaves either the old or the new file. False (with ec) on error,
// the old file untouched.
bool AtomicWriteHostFile(const std::filesystem::path& path, std::string_view data,
                         std::error_code& ec);

}  // namespace vornex::os
