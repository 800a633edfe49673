/*
 * Provides on Windows the POSIX-style calls and host helpers declared in host_posix.h, written
 * over the wide-character Win32 API. Path calls first pass their path through Literal, so absolute
 * paths get the "\\?\" prefix, and report failures as errno through ErrnoOf and Fail.
 * Folder-relative calls (openat, fstatat, unlinkat, renameat) rebuild a full path from the folder
 * descriptor's final path with JoinAt and then call the path form. Under Wine a Unix symbolic link
 * looks like its target, so IsHiddenLink compares a handle's final path with the path asked for.
 * Renames go through SettleCase so a change of case alone sticks.
 */
#include <windows.h>
// windows.h first: io.h needs its types.
#include <io.h>

#include <cerrno>
#include <vector>

#include "platform/os/host_posix.h"
#include "platform/os/wide.h"

namespace vornex::os {
namespace {

// Maps a Win32 error to the nearest errno; an invalid name counts as not found, and any error not
// listed becomes EIO.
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
      return ELOOP;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    default:
      return EIO;
  }
}

// Reads GetLastError, so it must follow the failing Win32 call directly; returns -1 so callers can
// return its result as is.
int Fail() {
  errno = ErrnoOf(::GetLastError());
  return -1;
}

// The form of an absolute path that Windows takes as it stands: "\\?\" before it, so that no
// name is read as a device ("CON", "NUL"), trailing dots and spaces stay, and long paths work.
// "." and ".." are settled on the text first, as Windows would have. Other paths are unchanged.
std::wstring Literal(std::wstring_view path) {
  // Paths already carrying the Win32 or NT literal prefix are passed through untouched.
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\??\\")) return std::wstring(path);
  std::wstring p(path);
  // Inside a "\\?\" path forward slashes are not separators, so they are turned into backslashes
  // first.
  for (wchar_t& c : p) {
    if (c == L'/') c = L'\\';
  }
  // A drive-absolute path such as "c:\x"; a drive-relative one such as "C:x" does not qualify.
  bool driveAbsolute = p.size() >= 3 && p[1] == L':' && p[2] == L'\\' &&
                       ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z'));
  // A UNC path such as "\\srv\share\f", but not device paths starting "\\." or "\\?".
  bool unc = p.size() > 2 && p.starts_with(L"\\\\") && p[2] != L'.' && p[2] != L'?';
  // Relative paths come back with their slashes turned but no prefix, since the prefix requires a
  // full path.
  if (!driveAbsolute && !unc) return p;
  // The prefix turns off Windows' own handling of "." and "..", so they are resolved on the text:
  // "C:\a\.\b\..\c" becomes "\\?\C:\a\c".
  std::wstring normal = std::filesystem::path(p).lexically_normal().native();
  // substr(2) drops the two leading backslashes: "\\srv\share\f" becomes "\\?\UNC\srv\share\f".
  return unc ? L"\\\\?\\UNC\\" + normal.substr(2) : L"\\\\?\\" + normal;
}

// After a rename that changed only the case of a name: Wine answers success and keeps the old
// case, so the name is set through a temporary one. (Windows has renamed it already.)
bool SettleCase(const std::wstring& from, const std::wstring& to) {
  // With no separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is the
  // name.
  std::size_t fromName = from.find_last_of(L"\\/") + 1;
  std::size_t toName = to.find_last_of(L"\\/") + 1;
  // Nothing to settle (true) when the folders differ, the names are identical, or the names differ
  // in more than case.
  if (from.compare(0, fromName, to, 0, toName) != 0 ||
      from.compare(fromName, std::wstring::npos, to, toName, std::wstring::npos) == 0 ||
      ::CompareStringOrdinal(from.c_str() + fromName, -1, to.c_str() + toName, -1, TRUE) !=
          CSTR_EQUAL) {
    return true;
  }
  WIN32_FIND_DATAW data;
  // Looks up the name as stored under the new path.
  HANDLE find =
      ::FindFirstFileExW(to.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return true;
  ::FindClose(find);
  // Already stored in the case asked for, as on Windows itself.
  if (std::wstring_view(data.cFileName) == std::wstring_view(to).substr(toName)) return true;
  std::wstring temp = to + L".case" + std::to_wstring(::GetCurrentProcessId());
  // A false return leaves MoveFileExW's error for Fail to report.
  if (!::MoveFileExW(to.c_str(), temp.c_str(), MOVEFILE_WRITE_THROUGH)) return false;
  if (::MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  // The error of the failed step is saved before the file is moved back to its old name, then
  // restored so Fail reports it.
  DWORD error = ::GetLastError();
  ::MoveFileExW(temp.c_str(), from.c_str(), MOVEFILE_WRITE_THROUGH);
  ::SetLastError(error);
  return false;
}

// _get_osfhandle answers INVALID_HANDLE_VALUE for a descriptor that is not open, which callers
// check.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// The reparse bit is tested first, so a link to a folder reads as S_IFLNK. A file reads as 0666,
// or 0444 when read-only.
mode_t ModeOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return S_IFLNK | 0777;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return S_IFDIR | 0777;
  return S_IFREG | 0444 | ((attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0 : 0222);
}

void Fill(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, HostStat* st) {
  st->st_mode = ModeOf(attributes);
  // The two halves make one 64-bit size: high 1 and low 5 give 4294967301.
  st->st_size = (uint64_t{sizeHigh} << 32) | sizeLow;
}

// Empty when the folder's path cannot be found, with errno already set by FolderPathOf; "." names
// the folder itself, and AT_FDCWD leaves name relative to the current folder.
std::wstring JoinAt(int folderFd, const char* name) {
  if (folderFd == AT_FDCWD) return Widen(name);
  std::wstring folder = FolderPathOf(folderFd).native();
  if (folder.empty()) return {};
  if (std::string_view(name) == ".") return folder;
  if (folder.back() != L'\\') folder += L'\\';
  return folder + Widen(name);
}

// The path the system opened for handle, "\\?\" dropped ("C:\...", so that it compares with
// the paths callers build; the calls here add the prefix again); empty on failure.
std::wstring FinalPathOf(HANDLE handle) {
  // GetFinalPathNameByHandleW answers the length without the terminator when the buffer is large
  // enough, and the size needed when it is not, so the loop grows the buffer and tries again.
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    DWORD n = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n + 1);
  }
  // "\\?\UNC\srv\share" becomes "\\srv\share" (8 characters replaced by two backslashes);
  // "\\?\C:\x" becomes "C:\x".
  if (buffer.starts_with(L"\\\\?\\UNC\\")) {
    buffer.replace(0, 8, L"\\\\");
  } else if (buffer.starts_with(L"\\\\?\\")) {
    buffer.erase(0, 4);
  }
  return buffer;
}

// Worked out once per process: Wine's ntdll exports wine_get_version, Windows' does not.
bool UnderWine() {
  static const bool wine =
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

// Ordinal comparison that ignores case, the way Windows matches names.
bool SameText(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Wine shows a Unix symbolic link to a file as the file itself (no reparse point) and opens,
// writes and deletes what it names; only the handle's final path, which names the target, gives
// it away. On Windows such a link is a reparse point and is caught by its attribute.
bool IsHiddenLink(HANDLE handle, std::wstring_view literalPath) {
  // On Windows a link shows its reparse bit, so nothing further is checked here.
  if (!UnderWine()) return false;
  std::wstring opened = FinalPathOf(handle);
  // With no final path to compare, the entry is treated as a link and refused.
  if (opened.empty()) return true;
  std::wstring_view asked = literalPath;
  if (asked.starts_with(L"\\\\?\\")) asked.remove_prefix(4);
  std::size_t askedSlash = asked.find_last_of(L'\\');
  std::size_t openedSlash = opened.find_last_of(L'\\');
  if (askedSlash == std::wstring_view::npos || openedSlash == std::wstring::npos) return false;
  // Wine's final path drops a name's trailing dots and spaces.
  auto trimmed = [](std::wstring_view name) {
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.remove_suffix(1);
    return name;
  };
  // After trimming, a different last name means the handle reached another file, the link's
  // target.
  if (!SameText(trimmed(asked.substr(askedSlash + 1)),
                trimmed(std::wstring_view(opened).substr(openedSlash + 1)))) {
    return true;
  }
  // The same name in another folder: the folder asked for, resolved, must hold it.
  std::error_code ec;
  // For example, asked "C:\data\f" and opened "C:\real\f": the names agree, but "C:\data\"
  // resolves to "C:\data", not "C:\real", so it is a link. If the folder asked for itself resolves
  // to "C:\real", the entry is not a link.
  std::filesystem::path folder =
      HostCanonical(std::filesystem::path(std::wstring(asked.substr(0, askedSlash + 1))), ec);
  std::wstring_view resolved = folder.native();
  while (!resolved.empty() && resolved.back() == L'\\') resolved.remove_suffix(1);
  // A folder that cannot be resolved counts as a link.
  return ec || !SameText(resolved, std::wstring_view(opened).substr(0, openedSlash));
}

}  // namespace

// Paths on Windows are wide, so UTF-8 text is widened, and Narrow turns a path back into UTF-8.
std::filesystem::path HostPathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(Widen(utf8));
}

std::string HostPathToUtf8(const std::filesystem::path& path) { return Narrow(path.native()); }

// EBADF for a descriptor with no handle; on other failures the empty path comes with errno from
// Fail.
std::filesystem::path FolderPathOf(int fd) {
  HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return {};
  }
  std::wstring path = FinalPathOf(handle);
  if (path.empty()) Fail();
  return std::filesystem::path(std::move(path));
}

std::filesystem::path HostCanonical(const std::filesystem::path& path, std::error_code& ec) {
  // Backup semantics let CreateFileW open a folder as well as a file, and with no reparse-point
  // flag any link is followed, so the final path read below is fully resolved.
  HANDLE handle = ::CreateFileW(Literal(path.native()).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ec = {ErrnoOf(::GetLastError()), std::generic_category()};
    return {};
  }
  // The handle is wrapped in a C runtime descriptor so FolderPathOf can serve; _close then closes
  // the handle too.
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
  if (fd < 0) {
    ::CloseHandle(handle);
    ec = {EMFILE, std::generic_category()};
    return {};
  }
  std::filesystem::path out = FolderPathOf(fd);
  // errno is read before _close can change it.
  ec = out.empty() ? std::error_code(errno, std::generic_category()) : std::error_code();
  ::_close(fd);
  return out;
}

bool ListFolder(const std::filesystem::path& folder,
                void (*fn)(void* context, std::string_view name, unsigned char type),
                void* context) {
  WIN32_FIND_DATAW data;
  std::wstring pattern = Literal(folder.native());
  // Builds the pattern "folder\*" to list every entry.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    // A folder with no match reports success with no calls to fn.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return true;  // empty
    errno = ErrnoOf(error);
    return false;
  }
  std::string name;
  do {
    std::wstring_view wide = data.cFileName;
    // In a do-while, continue still reaches FindNextFileW, so the walk moves on past "." and "..".
    if (wide == L"." || wide == L"..") continue;
    name = Narrow(wide);
    DWORD a = data.dwFileAttributes;
    // A reparse point counts as DT_LNK even when it is a folder, so callers walking the tree do
    // not step into it.
    unsigned char type = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? DT_LNK
                         : (a & FILE_ATTRIBUTE_DIRECTORY) != 0   ? DT_DIR
                                                                 : DT_REG;
    // name is reused for every entry, so the view fn receives holds only for that call.
    fn(context, name, type);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return true;
}

bool StoredNameOf(const std::filesystem::path& folder, std::string_view name, std::string& stored) {
  WIN32_FIND_DATAW data;
  // With no wildcards the search finds the one entry the host matches and answers its stored
  // spelling: asking "readme.txt" may answer "README.TXT".
  std::wstring path = Literal((folder / HostPathFromUtf8(name)).native());
  HANDLE find =
      ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  ::FindClose(find);
  stored = Narrow(data.cFileName);
  return true;
}

uint32_t CopyHostFile(const std::filesystem::path& from, const std::filesystem::path& to,
                      bool failIfExists) {
  // Answers 0 on success, else the Win32 error code as it stands, with no errno mapping.
  return ::CopyFileW(Literal(from.native()).c_str(), Literal(to.native()).c_str(), failIfExists)
             ? ERROR_SUCCESS
             : ::GetLastError();
}

bool RemoveHostTree(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  const std::wstring literal = Literal(path.native());
  DWORD attributes = ::GetFileAttributesW(literal.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = ::GetLastError();
    // A path that is already gone counts as removed.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    ec = {ErrnoOf(error), std::generic_category()};
    return false;
  }
  // A link (symbolic link or junction) goes itself: what it names is never entered.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    // The children are listed first and removed afterward, so the folder does not change while it
    // is being enumerated.
    std::vector<std::filesystem::path> children;
    ForEachEntry(path, [&](std::string_view name, unsigned char) {
      children.push_back(path / HostPathFromUtf8(name));
    });
    for (const auto& child : children) {
      std::error_code childError;
      // Keeps the first error but carries on, removing all it can.
      if (!RemoveHostTree(child, childError) && !ec) ec = childError;
    }
  }
  // Files and links to files go through unlink, which clears read-only first and refuses a hidden
  // Wine link with ELOOP.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // unlink: read-only files go as well, and a link Wine hides stays.
    if (::unlink(literal.c_str()) != 0 && !ec) ec = {errno, std::generic_category()};
    return !ec;
  }
  // Reached with emptied folders and links to folders; a link to a folder is removed as a link.
  if (!::RemoveDirectoryW(literal.c_str()) && !ec) {
    ec = {ErrnoOf(::GetLastError()), std::generic_category()};
  }
  return !ec;
}

}  // namespace vornex::os

using vornex::os::Fail;
using vornex::os::HostStat;

int open(const wchar_t* path, int flags, int mode) {
  // Holds the literal path; path points into it for the rest of the call.
  std::wstring pathLiteral = vornex::os::Literal(path);
  path = pathLiteral.c_str();
  DWORD access = 0;
  // O_RDONLY sets neither bit, so it falls to the default, read-only access.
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
  // O_CREAT|O_EXCL maps to CREATE_NEW, O_CREAT alone to OPEN_ALWAYS, O_TRUNC without O_CREAT to
  // TRUNCATE_EXISTING, and anything else to OPEN_EXISTING.
  DWORD disposition = OPEN_EXISTING;
  if ((flags & O_CREAT) != 0) {
    // O_TRUNC is applied once open: CREATE_ALWAYS would refuse a hidden or system file.
    disposition = (flags & O_EXCL) != 0 ? CREATE_NEW : OPEN_ALWAYS;
  } else if ((flags & O_TRUNC) != 0) {
    disposition = TRUNCATE_EXISTING;
  }
  // A create mode without the owner write bit asks for a read-only file: 0444 gives read-only,
  // 0644 a normal file.
  DWORD attributes = (flags & O_CREAT) != 0 && (mode & S_IWUSR) == 0 ? FILE_ATTRIBUTE_READONLY
                                                                     : FILE_ATTRIBUTE_NORMAL;
  // Opens a link itself rather than its target, so its reparse bit can be checked below.
  if ((flags & O_NOFOLLOW) != 0) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  // A folder can only be opened with backup semantics.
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
  // Refusals in order: a reparse point under O_NOFOLLOW gives ELOOP, a non-folder under
  // O_DIRECTORY gives ENOTDIR, and a Wine hidden link under O_NOFOLLOW gives ELOOP.
  int refused = 0;
  if ((flags & O_NOFOLLOW) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refused = ELOOP;
  } else if ((flags & O_DIRECTORY) != 0 &&
             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    refused = ENOTDIR;
  } else if ((flags & O_NOFOLLOW) != 0 && vornex::os::IsHiddenLink(handle, path)) {
    refused = ELOOP;
  }
  // OPEN_ALWAYS keeps the old content, so O_CREAT|O_TRUNC truncates here; a new handle is at
  // offset 0, so SetEndOfFile empties the file.
  if (refused == 0 && (flags & (O_CREAT | O_TRUNC)) == (O_CREAT | O_TRUNC) &&
      !::SetEndOfFile(handle)) {
    refused = vornex::os::ErrnoOf(::GetLastError());
  }
  if (refused != 0) {
    ::CloseHandle(handle);
    errno = refused;
    return -1;
  }
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                             (flags & (O_WRONLY | O_RDWR)) == 0 ? _O_RDONLY : 0);
  // On failure the handle is closed and -1 returned with EMFILE.
  if (fd < 0) {
    ::CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

int openat(int folderFd, const char* name, int flags, int mode) {
  std::wstring path = vornex::os::JoinAt(folderFd, name);
  // errno was set by JoinAt's lookup of the folder.
  if (path.empty()) return -1;
  return ::open(path.c_str(), flags, mode);
}

int lstat(const wchar_t* path, HostStat* st) {
  std::wstring pathLiteral = vornex::os::Literal(path);
  path = pathLiteral.c_str();
  WIN32_FILE_ATTRIBUTE_DATA data;
  // GetFileAttributesExW reports a link's own attributes, so a link reads as S_IFLNK, as lstat
  // does.
  if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return Fail();
  vornex::os::Fill(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, st);
  return 0;
}

int stat(const wchar_t* path, HostStat* st) {
  std::wstring pathLiteral = vornex::os::Literal(path);
  path = pathLiteral.c_str();
  // No reparse-point flag, so a link is followed and the target's own attributes are read.
  HANDLE handle = ::CreateFileW(path, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail();
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = ::GetFileInformationByHandle(handle, &info);
  // The error is saved before CloseHandle can change it.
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
  // Reports whatever the handle was opened on: a link itself when opened with O_NOFOLLOW.
  if (!::GetFileInformationByHandle(vornex::os::HandleOf(fd), &info)) return Fail();
  vornex::os::Fill(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, st);
  return 0;
}

int fstatat(int folderFd, const char* name, HostStat* st, int flags) {
  std::wstring path = vornex::os::JoinAt(folderFd, name);
  if (path.empty()) return -1;
  // Without AT_SYMLINK_NOFOLLOW links are followed, as stat does.
  if ((flags & AT_SYMLINK_NOFOLLOW) == 0) return ::stat(path.c_str(), st);
  if (::lstat(path.c_str(), st) != 0) return -1;
  // Under Wine a link to a file looks like the file: the handle tells.
  if (vornex::os::UnderWine() && S_ISREG(st->st_mode)) {
    std::wstring literal = vornex::os::Literal(path);
    HANDLE handle = ::CreateFileW(literal.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // If the entry cannot be opened, the lstat answer stands.
    if (handle != INVALID_HANDLE_VALUE) {
      if (vornex::os::IsHiddenLink(handle, literal)) st->st_mode = S_IFLNK | 0777;
      ::CloseHandle(handle);
    }
  }
  return 0;
}

// Folder handles answer 0 without any flush; file handles are flushed with FlushFileBuffers.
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
  std::wstring pathLiteral = vornex::os::Literal(path);
  path = pathLiteral.c_str();
  DWORD attributes = ::GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail();
  // A link to a folder is removed as a folder entry, while a real folder gives EISDIR, as unlink
  // does.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // A link to a folder is removed as a folder entry; a real folder is no file.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return ::RemoveDirectoryW(path) ? 0 : Fail();
    }
    errno = EISDIR;
    return -1;
  }
  // Under Wine a hidden link is refused with ELOOP rather than deleted.
  if (vornex::os::UnderWine()) {
    HANDLE handle = ::CreateFileW(path, FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    bool hidden = handle != INVALID_HANDLE_VALUE && vornex::os::IsHiddenLink(handle, path);
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    // Wine would delete what the link names: the link stays, and the caller is told.
    if (hidden) {
      errno = ELOOP;
      return -1;
    }
  }
  // As unlink(2): a read-only file goes too (its folder decides).
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  // DeleteFileW removes the entry; on failure Fail runs first so the read-only bit can be restored
  // without losing the error.
  if (::DeleteFileW(path)) return 0;
  int result = Fail();
  // Puts back the read-only bit cleared above, so a failed delete leaves the file as it was.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) ::SetFileAttributesW(path, attributes);
  return result;
}

// The flags are not looked at; unlink removes both files and links to folders.
int unlinkat(int folderFd, const char* name, int) {
  std::wstring path = vornex::os::JoinAt(folderFd, name);
  if (path.empty()) return -1;
  return ::unlink(path.c_str());
}

// The error is saved before GetFileAttributesW runs. A path that names a file, or a directory-name
// error, gives ENOTDIR, as rmdir(2) does.
int rmdir(const wchar_t* path) {
  std::wstring pathLiteral = vornex::os::Literal(path);
  path = pathLiteral.c_str();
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

// The mode is not used; the folder gets Windows' default security.
int mkdir(const wchar_t* path, int) {
  return ::CreateDirectoryW(vornex::os::Literal(path).c_str(), nullptr) ? 0 : Fail();
}

// Only the owner write bit matters, setting or clearing the read-only attribute; an unchanged set
// makes no call.
int chmod(const wchar_t* path, int mode) {
  std::wstring pathLiteral = vornex::os::Literal(path);
  path = pathLiteral.c_str();
  DWORD attributes = ::GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail();
  DWORD wanted = (mode & S_IWUSR) != 0 ? attributes & ~FILE_ATTRIBUTE_READONLY
                                       : attributes | FILE_ATTRIBUTE_READONLY;
  if (wanted == attributes) return 0;
  // Clearing read-only from a file that had only that attribute leaves 0, which is written as
  // FILE_ATTRIBUTE_NORMAL.
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileAttributesW(path, wanted) ? 0 : Fail();
}

// The handle form of chmod: the same read-only rule, written back with FileBasicInfo.
int fchmod(int fd, int mode) {
  FILE_BASIC_INFO info;
  HANDLE handle = vornex::os::HandleOf(fd);
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) return Fail();
  DWORD attributes = info.FileAttributes;
  info.FileAttributes = (mode & S_IWUSR) != 0 ? attributes & ~FILE_ATTRIBUTE_READONLY
                                              : attributes | FILE_ATTRIBUTE_READONLY;
  if (info.FileAttributes == attributes) return 0;
  // 0 is replaced with FILE_ATTRIBUTE_NORMAL so the cleared state is written as a real attribute
  // set.
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) ? 0 : Fail();
}

// SettleCase runs only after a successful move, because && short-circuits.
int rename(const wchar_t* from, const wchar_t* to) {
  std::wstring fromLiteral = vornex::os::Literal(from);
  from = fromLiteral.c_str();
  std::wstring toLiteral = vornex::os::Literal(to);
  to = toLiteral.c_str();
  // As rename(2): an existing file in the way is replaced, in one step that reaches the disk.
  return ::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) &&
                 vornex::os::SettleCase(fromLiteral, toLiteral)
             ? 0
             : Fail();
}

int renameat(int fromFolderFd, const char* from, int toFolderFd, const char* to) {
  std::wstring source = vornex::os::JoinAt(fromFolderFd, from);
  std::wstring target = vornex::os::JoinAt(toFolderFd, to);
  // An empty path means JoinAt failed and errno is already set.
  if (source.empty() || target.empty()) return -1;
  return ::rename(source.c_str(), target.c_str());
}

// Both paths are full wide paths, so the folder descriptors go unused.
int renameat2(int, const wchar_t* from, int, const wchar_t* to, unsigned flags) {
  if ((flags & RENAME_NOREPLACE) == 0) return ::rename(from, to);
  std::wstring source = vornex::os::Literal(from);
  std::wstring target = vornex::os::Literal(to);
  // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail, which Fail reports
  // as EEXIST.
  return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) &&
                 vornex::os::SettleCase(source, target)
             ? 0
             : Fail();
}
