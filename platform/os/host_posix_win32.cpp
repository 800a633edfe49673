#include <windows.h>
// windows.h first: io.h needs its types.
#include <io.h>

#include <cerrno>
#include <vector>

#include "platform/os/host_posix.h"

namespace vornex::os {
namespace {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_STOPPED_ON_SYMLINK:
      return ELOOP;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    default:
      return EIO;
  }
}

int Fail() {
  errno = ErrnoOf(::GetLastError());
  return -1;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

mode_t ModeOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return S_IFLNK | 0777;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return S_IFDIR | 0777;
  return S_IFREG | 0444 | ((attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0 : 0222);
}

void Fill(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, HostStat* st) {
  st->st_mode = ModeOf(attributes);
  st->st_size = (uint64_t{sizeHigh} << 32) | sizeLow;
}

std::wstring JoinAt(int folderFd, const char* name) {
  if (folderFd == AT_FDCWD) return Wide(name);
  std::wstring folder = FolderPathOf(folderFd).native();
  if (folder.empty()) return {};
  if (std::string_view(name) == ".") return folder;
  if (folder.back() != L'\\') folder += L'\\';
  return folder + Wide(name);
}

}  // namespace

std::filesystem::path HostPathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(Wide(utf8));
}

std::string HostPathToUtf8(const std::filesystem::path& path) { return Narrow(path.native()); }

std::filesystem::path FolderPathOf(int fd) {
  HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return {};
  }
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    DWORD n = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      Fail();
      return {};
    }
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n + 1);
  }
  // The "\\?\" form is kept: names below it are taken as they stand (no device names such as
  // "CON", no trailing dots or spaces dropped), as the backends need for names from an image.
  return std::filesystem::path(std::move(buffer));
}

std::filesystem::path HostCanonical(const std::filesystem::path& path, std::error_code& ec) {
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ec = {ErrnoOf(::GetLastError()), std::generic_category()};
    return {};
  }
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
  if (fd < 0) {
    ::CloseHandle(handle);
    ec = {EMFILE, std::generic_category()};
    return {};
  }
  std::filesystem::path out = FolderPathOf(fd);
  ec = out.empty() ? std::error_code(errno, std::generic_category()) : std::error_code();
  ::_close(fd);
  return out;
}

bool ListFolder(const std::filesystem::path& folder,
                void (*fn)(void* context, std::string_view name, unsigned char type),
                void* context) {
  WIN32_FIND_DATAW data;
  std::wstring pattern = folder.native();
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return true;  // empty
    errno = ErrnoOf(error);
    return false;
  }
  std::string name;
  do {
    std::wstring_view wide = data.cFileName;
    if (wide == L"." || wide == L"..") continue;
    name = Narrow(wide);
    DWORD a = data.dwFileAttributes;
    unsigned char type = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? DT_LNK
                         : (a & FILE_ATTRIBUTE_DIRECTORY) != 0   ? DT_DIR
                                                                 : DT_REG;
    fn(context, name, type);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return true;
}

bool StoredNameOf(const std::filesystem::path& folder, std::string_view name, std::string& stored) {
  WIN32_FIND_DATAW data;
  std::wstring path = (folder / HostPathFromUtf8(name)).native();
  HANDLE find =
      ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  ::FindClose(find);
  stored = Narrow(data.cFileName);
  return true;
}

bool RemoveHostTree(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    ec = {ErrnoOf(error), std::generic_category()};
    return false;
  }
  // A link (symbolic link or junction) goes itself: what it names is never entered.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    std::vector<std::filesystem::path> children;
    ForEachEntry(path, [&](std::string_view name, unsigned char) {
      children.push_back(path / HostPathFromUtf8(name));
    });
    for (const auto& child : children) {
      std::error_code childError;
      if (!RemoveHostTree(child, childError) && !ec) ec = childError;
    }
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryW(path.c_str())
                                                              : ::DeleteFileW(path.c_str());
  if (!removed && !ec) ec = {ErrnoOf(::GetLastError()), std::generic_category()};
  return !ec;
}

}  // namespace vornex::os

using vornex::os::Fail;
using vornex::os::HostStat;

int open(const wchar_t* path, int flags, int mode) {
  DWORD access = 0;
  switch (flags & (O_WRONLY | O_RDWR)) {
    case O_WRONLY:
      // An appending handle may only add at the end, as O_APPEND writes.
      access = (flags & O_APPEND) != 0 ? FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE
                                       : GENERIC_WRITE | FILE_READ_ATTRIBUTES;
      break;
    case O_RDWR:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    default:
      access = GENERIC_READ;
  }
  DWORD disposition = OPEN_EXISTING;
  if ((flags & O_CREAT) != 0) {
    disposition = (flags & O_EXCL) != 0    ? CREATE_NEW
                  : (flags & O_TRUNC) != 0 ? CREATE_ALWAYS
                                           : OPEN_ALWAYS;
  } else if ((flags & O_TRUNC) != 0) {
    disposition = TRUNCATE_EXISTING;
  }
  DWORD attributes = (flags & O_CREAT) != 0 && (mode & S_IWUSR) == 0 ? FILE_ATTRIBUTE_READONLY
                                                                     : FILE_ATTRIBUTE_NORMAL;
  if ((flags & O_NOFOLLOW) != 0) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  if ((flags & O_DIRECTORY) != 0) attributes |= FILE_FLAG_BACKUP_SEMANTICS;
  HANDLE handle =
      ::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    disposition, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    // A folder opened as a file.
    if (error == ERROR_ACCESS_DENIED && (flags & O_DIRECTORY) == 0) {
      DWORD a = ::GetFileAttributesW(path);
      if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        errno = EISDIR;
        return -1;
      }
    }
    errno = vornex::os::ErrnoOf(error);
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) {
    int saved = vornex::os::ErrnoOf(::GetLastError());
    ::CloseHandle(handle);
    errno = saved;
    return -1;
  }
  int refused = 0;
  if ((flags & O_NOFOLLOW) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refused = ELOOP;
  } else if ((flags & O_DIRECTORY) != 0 &&
             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    refused = ENOTDIR;
  }
  if (refused != 0) {
    ::CloseHandle(handle);
    errno = refused;
    return -1;
  }
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                             (flags & (O_WRONLY | O_RDWR)) == 0 ? _O_RDONLY : 0);
  if (fd < 0) {
    ::CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

int openat(int folderFd, const char* name, int flags, int mode) {
  std::wstring path = vornex::os::JoinAt(folderFd, name);
  if (path.empty()) return -1;
  return ::open(path.c_str(), flags, mode);
}

int lstat(const wchar_t* path, HostStat* st) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return Fail();
  vornex::os::Fill(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, st);
  return 0;
}

int stat(const wchar_t* path, HostStat* st) {
  HANDLE handle = ::CreateFileW(path, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail();
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = ::GetFileInformationByHandle(handle, &info);
  DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (!ok) {
    errno = vornex::os::ErrnoOf(error);
    return -1;
  }
  // The target's own kind: what the link names, never the link.
  vornex::os::Fill(info.dwFileAttributes & ~FILE_ATTRIBUTE_REPARSE_POINT, info.nFileSizeHigh,
                   info.nFileSizeLow, st);
  return 0;
}

int fstat(int fd, HostStat* st) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(vornex::os::HandleOf(fd), &info)) return Fail();
  vornex::os::Fill(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, st);
  return 0;
}

int fstatat(int folderFd, const char* name, HostStat* st, int flags) {
  std::wstring path = vornex::os::JoinAt(folderFd, name);
  if (path.empty()) return -1;
  return (flags & AT_SYMLINK_NOFOLLOW) != 0 ? ::lstat(path.c_str(), st) : ::stat(path.c_str(), st);
}

int fsync(int fd) {
  HANDLE handle = vornex::os::HandleOf(fd);
  BY_HANDLE_FILE_INFORMATION info;
  // A folder's entries reach the disk with the rename that wrote them (MOVEFILE_WRITE_THROUGH).
  if (::GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return 0;
  }
  return ::FlushFileBuffers(handle) ? 0 : Fail();
}

int unlink(const wchar_t* path) {
  DWORD attributes = ::GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // A link to a folder is removed as a folder entry; a real folder is no file.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return ::RemoveDirectoryW(path) ? 0 : Fail();
    }
    errno = EISDIR;
    return -1;
  }
  // As unlink(2): a read-only file goes too (its folder decides).
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  if (::DeleteFileW(path)) return 0;
  int result = Fail();
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) ::SetFileAttributesW(path, attributes);
  return result;
}

int unlinkat(int folderFd, const char* name, int) {
  std::wstring path = vornex::os::JoinAt(folderFd, name);
  if (path.empty()) return -1;
  return ::unlink(path.c_str());
}

int rmdir(const wchar_t* path) {
  if (::RemoveDirectoryW(path)) return 0;
  DWORD error = ::GetLastError();
  DWORD attributes = ::GetFileAttributesW(path);
  if (error == ERROR_DIRECTORY ||
      (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)) {
    errno = ENOTDIR;
  } else {
    errno = vornex::os::ErrnoOf(error);
  }
  return -1;
}

int mkdir(const wchar_t* path, int) { return ::CreateDirectoryW(path, nullptr) ? 0 : Fail(); }

int chmod(const wchar_t* path, int mode) {
  DWORD attributes = ::GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail();
  DWORD wanted = (mode & S_IWUSR) != 0 ? attributes & ~FILE_ATTRIBUTE_READONLY
                                       : attributes | FILE_ATTRIBUTE_READONLY;
  if (wanted == attributes) return 0;
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileAttributesW(path, wanted) ? 0 : Fail();
}

int fchmod(int fd, int mode) {
  FILE_BASIC_INFO info;
  HANDLE handle = vornex::os::HandleOf(fd);
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) return Fail();
  DWORD attributes = info.FileAttributes;
  info.FileAttributes = (mode & S_IWUSR) != 0 ? attributes & ~FILE_ATTRIBUTE_READONLY
                                              : attributes | FILE_ATTRIBUTE_READONLY;
  if (info.FileAttributes == attributes) return 0;
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) ? 0 : Fail();
}

int rename(const wchar_t* from, const wchar_t* to) {
  // As rename(2): an existing file in the way is replaced, in one step that reaches the disk.
  return ::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : Fail();
}

int renameat(int fromFolderFd, const char* from, int toFolderFd, const char* to) {
  std::wstring source = vornex::os::JoinAt(fromFolderFd, from);
  std::wstring target = vornex::os::JoinAt(toFolderFd, to);
  if (source.empty() || target.empty()) return -1;
  return ::rename(source.c_str(), target.c_str());
}

int renameat2(int, const wchar_t* from, int, const wchar_t* to, unsigned flags) {
  if ((flags & RENAME_NOREPLACE) == 0) return ::rename(from, to);
  return ::MoveFileExW(from, to, MOVEFILE_WRITE_THROUGH) ? 0 : Fail();
}
