// The host calls the file backends make, the same on Linux and Windows: on Linux the system's
// own; on Windows the POSIX calls they use, written over the wide-character API with UTF-8 names.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#ifndef _WIN32
#include <dirent.h>
#endif

namespace vornex::os {

#ifdef _WIN32
// What lstat/stat/fstat answer on Windows: the kind and write bits in st_mode (a reparse point,
// symbolic link or junction, is S_IFLNK; read-only clears the write bits) and the size.
struct HostStat {
  mode_t st_mode = 0;
  uint64_t st_size = 0;
};
#else
using HostStat = struct stat;
#endif

// A host path from UTF-8 text, and back (on Linux the bytes as they stand).
std::filesystem::path HostPathFromUtf8(std::string_view utf8);
std::string HostPathToUtf8(const std::filesystem::path& path);

// The host's canonical form of an existing path, every link resolved (std::filesystem::canonical
// on Linux; the final path the system opens on Windows).
std::filesystem::path HostCanonical(const std::filesystem::path& path, std::error_code& ec);

// Calls fn(name, type) for every entry of the folder but "." and "..", type being DT_DIR, DT_REG,
// DT_LNK or DT_UNKNOWN; false (errno set) when the folder cannot be read.
template <typename Fn>
bool ForEachEntry(const std::filesystem::path& folder, Fn&& fn);

// Removes path and everything below it, read-only files included, never following a link out of
// the tree (a link is removed itself). False (ec set) when something could not be removed.
bool RemoveHostTree(const std::filesystem::path& path, std::error_code& ec);

}  // namespace vornex::os

#ifdef _WIN32
// ---- Windows: the POSIX calls of the file backends -------------------------------------------
// Descriptors are C runtime descriptors over Win32 handles (_open_osfhandle): read, write, close
// and dup work on them as they stand. Paths are wide (std::filesystem::path::c_str()); names
// relative to a folder descriptor are UTF-8.
#define O_NOFOLLOW 0x01000000
#define O_DIRECTORY 0x02000000
#define O_CLOEXEC 0   // Win32 handles are not inherited unless asked for
#define O_NONBLOCK 0  // a Windows file never blocks an open
#define AT_FDCWD (-100)
#define AT_SYMLINK_NOFOLLOW 0x100
#define RENAME_NOREPLACE 1u
#define S_IFLNK 0xA000
#define S_ISLNK(m) (((m)&S_IFMT) == S_IFLNK)
#define DT_UNKNOWN 0
#define DT_DIR 4
#define DT_REG 8
#define DT_LNK 10
#ifndef EDQUOT
#define EDQUOT 10069  // WSAEDQUOT: Windows reports a full quota as a full disk
#endif

int open(const wchar_t* path, int flags, int mode = 0666);
int openat(int folderFd, const char* name, int flags, int mode = 0666);
int lstat(const wchar_t* path, vornex::os::HostStat* st);
int stat(const wchar_t* path, vornex::os::HostStat* st);
int fstat(int fd, vornex::os::HostStat* st);
int fstatat(int folderFd, const char* name, vornex::os::HostStat* st, int flags);
int fsync(int fd);
int unlink(const wchar_t* path);
int unlinkat(int folderFd, const char* name, int flags);
int rmdir(const wchar_t* path);
int mkdir(const wchar_t* path, int mode);
int chmod(const wchar_t* path, int mode);
int fchmod(int fd, int mode);
int rename(const wchar_t* from, const wchar_t* to);
int renameat(int fromFolderFd, const char* from, int toFolderFd, const char* to);
int renameat2(int fromFolderFd, const wchar_t* from, int toFolderFd, const wchar_t* to,
              unsigned flags);

namespace vornex::os {
// The folder open as fd, as a host path; empty (errno set) when it has none.
std::filesystem::path FolderPathOf(int fd);
// One folder's entries: name (UTF-8) and DT_ type, "." and ".." left out.
bool ListFolder(const std::filesystem::path& folder,
                void (*fn)(void* context, std::string_view name, unsigned char type),
                void* context);
// The name, as the folder stores it, of the entry that the host finds under name (no wildcards;
// the host matches without regard to case, and by its own 8.3 names); false when none.
bool StoredNameOf(const std::filesystem::path& folder, std::string_view name, std::string& stored);
// CopyFileW: 0, or the Win32 error code.
uint32_t CopyHostFile(const std::filesystem::path& from, const std::filesystem::path& to,
                      bool failIfExists);
// ForEachEntry for the folder open as fd (which stays open).
template <typename Fn>
bool ForEachEntryAt(int fd, Fn&& fn);
}  // namespace vornex::os

template <typename Fn>
bool vornex::os::ForEachEntry(const std::filesystem::path& folder, Fn&& fn) {
  return ListFolder(
      folder,
      [](void* context, std::string_view name, unsigned char type) {
        (*static_cast<std::remove_reference_t<Fn>*>(context))(name, type);
      },
      &fn);
}

template <typename Fn>
bool vornex::os::ForEachEntryAt(int fd, Fn&& fn) {
  std::filesystem::path folder = FolderPathOf(fd);
  return !folder.empty() && ForEachEntry(folder, std::forward<Fn>(fn));
}

#else
// ---- Linux: the system's own calls ------------------------------------------------------------
template <typename Fn>
bool vornex::os::ForEachEntry(const std::filesystem::path& folder, Fn&& fn) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") fn(name, entry->d_type);
  }
  ::closedir(dir);
  return true;
}
#endif
