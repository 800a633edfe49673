// Whole-file reads and crash-safe replacement of host files, shared by every backend and store
// that keeps its data in host files. Folder descriptors are file descriptors on Linux and C
// runtime descriptors over a folder handle on Windows (platform/os/host_posix.h opens both); on
// Windows a link is any reparse point (symbolic link or junction).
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

// How the last component of a path is treated when it is a symbolic link.
enum class Links {
  kReplace,  // an atomic write replaces the link itself (its target is never written)
  kRefuse,   // the operation fails with ELOOP: files of a machine image are never links
};

// Reads the whole file named name in the folder open as folderFd, not following a link in its
// place (ELOOP).
bool ReadFileAt(int folderFd, const char* name, std::string& content, std::error_code& ec);

// Writes data to a temporary file beside path, flushes it to disk, renames it over path and
// flushes the folder: a crash leaves either the old or the new file. False (with ec) on error,
// the old file untouched. The temporary file is created afresh (O_CREAT|O_EXCL, no link
// followed) in the folder opened once, so nothing planted under its name is written through.
// On Windows: CREATE_NEW, FlushFileBuffers, then MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH.
bool AtomicWriteHostFile(const std::filesystem::path& path, std::string_view data,
                         std::error_code& ec, Links links = Links::kReplace);
// The same for the file named name in the folder open as folderFd.
bool AtomicWriteFileAt(int folderFd, const std::string& name, std::string_view data,
                       std::error_code& ec, Links links);

// Appends data to the file named name in the folder open as folderFd, creating it (mode 0644)
// when missing; a link in its place is refused (ELOOP).
bool AppendFileAt(int folderFd, const char* name, std::string_view data, std::error_code& ec);

}  // namespace vornex::os
