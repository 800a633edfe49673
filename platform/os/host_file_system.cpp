/*
 * Implements the platform file system on host paths by calling POSIX functions and translating
 * their results into Win32 error codes and attribute bits. FromErrno does the translation, looking
 * at the parent folder to choose between file-not-found and path-not-found. AttributesOf derives
 * Windows attributes from stat, and read-only means the owner write bit is clear, which
 * IsReadOnlyFile enforces before writes and deletes. Find lists a folder, sorts the names,
 * prepends "." and "..", filters by a Windows wildcard and only then calls the visitor.
 */
#include "platform/os/host_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/text.h"
#include "platform/os/host_io.h"
#include "platform/os/host_posix.h"

namespace vornex::os {
namespace {

// Win32 codes that only the host mapping needs.
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorFileTooLarge = 223;
constexpr uint32_t kErrorIoDevice = 1117;

// Clearing all three write bits, not only the owner's, keeps group and others from writing a
// read-only file too.
constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

// The host form of a UTF-8 path for the host calls (the text itself on Linux).
#ifdef _WIN32
std::filesystem::path H(const std::string& path) { return HostPathFromUtf8(path); }
constexpr const char* kSeparators = "/\\";
#else
const std::string& H(const std::string& path) { return path; }
constexpr char kSeparators = '/';
#endif

// Examples: "a/b/c" gives "a/b", "/x" gives "/", and "x" gives "." for the current folder.
std::string ParentOf(const std::string& path) {
  auto slash = path.find_last_of(kSeparators);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  HostStat st;
  return ::stat(H(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsEntry(const std::string& path) {
  HostStat st;
  return ::lstat(H(path).c_str(), &st) == 0;
}

// Windows tells a missing file in an existing folder from a missing folder.
uint32_t NotFound(const std::string& path) {
  // Example: "/tmp/missing.txt" with /tmp present gives file-not-found; "/nope/a.txt" with no
  // /nope gives path-not-found.
  return IsFolder(ParentOf(path)) ? kErrorFileNotFound : kErrorPathNotFound;
}

uint32_t FromErrno(int error, const std::string& path) {
  switch (error) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return NotFound(path);
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kErrorAccessDenied;
    case EEXIST:
      return kErrorAlreadyExists;
    case ENOTEMPTY:
      return kErrorDirNotEmpty;
    case EXDEV:
      return kErrorNotSameDevice;
    case EBUSY:
    case ETXTBSY:
      return kErrorSharingViolation;
    case ENAMETOOLONG:
    case ELOOP:
      return kErrorInvalidName;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case EFBIG:
      return kErrorFileTooLarge;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EIO:
      return kErrorIoDevice;
    default:
      return kErrorInvalidFunction;
  }
}

// Attributes of an existing entry (symbolic links report their target, marked as a reparse
// point); an error code when it does not exist.
uint32_t AttributesOf(const std::string& path, uint32_t& attributes) {
  HostStat st;
  if (::lstat(H(path).c_str(), &st) != 0) return FromErrno(errno, path);
  bool link = S_ISLNK(st.st_mode);
  // lstat detects the link, and stat then takes the target's mode. For a dangling link stat fails
  // and the link's own mode is kept, giving a non-directory entry.
  if (link) {
    HostStat target;
    if (::stat(H(path).c_str(), &target) == 0) st = target;
  }
  attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  // Only the owner write bit decides read-only; the group and other bits are ignored.
  if ((st.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  if (link) attributes |= kAttrReparsePoint;
  return kErrorSuccess;
}

// A file that exists and is read-only refuses writes and deletion, as on Windows (and even for
// a superuser, who POSIX would let through).
bool IsReadOnlyFile(const std::string& path) {
  uint32_t attributes = 0;
  // Directories are never treated as read-only files, even without the write bit.
  return AttributesOf(path, attributes) == kErrorSuccess &&
         (attributes & (kAttrReadOnly | kAttrDirectory)) == kAttrReadOnly;
}

// Windows wildcards on one name: * any run, ? one character, letters without regard to case.
bool WildcardMatch(std::string_view name, std::string_view mask) {
  // "*.*" is widened to "*" so that names without a dot still match, as on Windows.
  if (mask == "*.*") mask = "*";
  std::size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || LowerAscii(mask[m]) == LowerAscii(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool NameLess(const std::string& a, const std::string& b) {
  std::string ua = UCase(a), ub = UCase(b);
  // Names equal in upper case are ordered by their exact bytes, so the order is total: "A" sorts
  // before "a".
  return ua != ub ? ua < ub : a < b;
}

// Streams from an open descriptor that it owns and closes in its destructor, which is why copying
// is deleted. Length is the size taken when the file was opened.
class HostFileReader : public FileReader {
 public:
  HostFileReader(int fd, uint64_t length) : fd_(fd), length_(length) {}
  ~HostFileReader() override { ::close(fd_); }
  HostFileReader(const HostFileReader&) = delete;
  HostFileReader& operator=(const HostFileReader&) = delete;

  int64_t Read(char* buffer, std::size_t size) override {
    while (true) {
      ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return n;
      // Interrupted reads are retried; any other failure returns -1, and end of file returns 0.
      if (errno != EINTR) return -1;
    }
  }
  uint64_t Length() const override { return length_; }

 private:
  int fd_;
  uint64_t length_;
};

}  // namespace

uint32_t HostFileSystem::Find(std::string_view pattern,
                              const std::function<bool(const FindData&)>& visit) {
  std::string full(pattern);
  auto slash = full.find_last_of(kSeparators);
  std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : full.substr(0, slash));
  std::string mask = slash == std::string::npos ? full : full.substr(slash + 1);
  if (!IsFolder(folder)) return kErrorPathNotFound;
  // The missing-folder test comes first, so it wins over an empty mask.
  if (mask.empty()) return kErrorFileNotFound;

  std::vector<std::string> names;
  if (!ForEachEntry(H(folder),
                    [&](std::string_view name, unsigned char) { names.emplace_back(name); })) {
    return FromErrno(errno, folder);
  }
  std::sort(names.begin(), names.end(), NameLess);
  // Like Windows, every folder but the root lists itself and its parent first.
  if (folder != "/") names.insert(names.begin(), {".", ".."});

  // Matches are collected first so that the visitor may change the folder.
  std::vector<FindData> matches;
  std::string prefix = folder == "/" ? "/" : folder + "/";
  for (const std::string& name : names) {
    // The inserted "." and ".." go through the same mask, so "*" returns them while "*.log" does
    // not.
    if (!WildcardMatch(name, mask)) continue;
    FindData data;
    std::string path = prefix + name;
    if (AttributesOf(path, data.attributes) != kErrorSuccess) continue;  // vanished meanwhile
    if ((data.attributes & kAttrDirectory) == 0) {
      HostStat st;
      // The size comes from stat, so a link to a file reports its target's size; folders get no
      // size here.
      if (::stat(H(path).c_str(), &st) == 0) data.size = static_cast<uint64_t>(st.st_size);
    }
    data.name = name;
    matches.push_back(std::move(data));
  }
  for (const FindData& data : matches) {
    if (!visit(data)) break;
  }
  // Success means at least one entry matched, whether or not the visitor stopped early.
  return matches.empty() ? kErrorFileNotFound : kErrorSuccess;
}

uint32_t HostFileSystem::GetAttributes(std::string_view path, uint32_t& attributes) {
  uint32_t error = AttributesOf(std::string(path), attributes);
  // On failure the caller gets kInvalidAttributes rather than a stale value.
  if (error != kErrorSuccess) attributes = kInvalidAttributes;
  return error;
}

uint32_t HostFileSystem::SetAttributes(std::string_view path, uint32_t attributes) {
  std::string p(path);
  HostStat st;
  if (::stat(H(p).c_str(), &st) != 0) return FromErrno(errno, p);
  // Only the read-only bit has a host counterpart; the other bits are accepted and dropped.
  mode_t mode = st.st_mode & 07777;
  if ((attributes & kAttrReadOnly) != 0) {
    mode &= ~kAnyWrite;
  } else if ((mode & S_IWUSR) == 0) {
    mode |= S_IWUSR;
  }
  if (mode != (st.st_mode & 07777) && ::chmod(H(p).c_str(), mode) != 0) return FromErrno(errno, p);
  return kErrorSuccess;
}

uint32_t HostFileSystem::GetLength(std::string_view path, uint64_t& length) {
  std::string p(path);
  HostStat st;
  if (::stat(H(p).c_str(), &st) != 0) return FromErrno(errno, p);
  // A folder has no length in Windows terms, so it is refused.
  if (S_ISDIR(st.st_mode)) return kErrorAccessDenied;
  length = static_cast<uint64_t>(st.st_size);
  return kErrorSuccess;
}

uint32_t HostFileSystem::MoveFile(std::string_view source, std::string_view destination) {
  std::string from(source), to(destination);
  HostStat st;
  // The source is checked first so that a missing source is reported against its own path, not the
  // destination's.
  if (::lstat(H(from).c_str(), &st) != 0) return FromErrno(errno, from);
  if (::renameat2(AT_FDCWD, H(from).c_str(), AT_FDCWD, H(to).c_str(), RENAME_NOREPLACE) == 0) {
    return kErrorSuccess;
  }
  int error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // A file system without no-replace renames: test, then rename.
    HostStat existing;
    if (::lstat(H(to).c_str(), &existing) == 0) return kErrorAlreadyExists;
    if (::rename(H(from).c_str(), H(to).c_str()) == 0) return kErrorSuccess;
    error = errno;
  }
  if (error == EEXIST) return kErrorAlreadyExists;
  // Only regular files are carried across volumes; a folder keeps the EXDEV error, which maps to
  // kErrorNotSameDevice.
  if (error == EXDEV && S_ISREG(st.st_mode)) {
    // Windows moves a file (not a folder) to another volume by copying it.
    uint32_t copied = CopyFile(source, destination, true);
    if (copied != kErrorSuccess) return copied;
    // If the source cannot be removed, the new copy is unlinked again and the error from removing
    // the source is returned.
    if (::unlink(H(from).c_str()) != 0) {
      error = errno;
      ::unlink(H(to).c_str());
      return FromErrno(error, from);
    }
    return kErrorSuccess;
  }
  return FromErrno(error, to);
}

uint32_t HostFileSystem::CopyFile(std::string_view source, std::string_view destination,
                                  bool failIfExists) {
  std::string from(source), to(destination);
  HostStat st;
  // stat follows links, so a link to a file copies its target's content.
  if (::stat(H(from).c_str(), &st) != 0) return FromErrno(errno, from);
  if (S_ISDIR(st.st_mode)) return kErrorAccessDenied;
  uint32_t attributes = 0;
  // With failIfExists, any existing destination gives kErrorFileExists; otherwise a folder or a
  // read-only file at the destination is refused rather than overwritten.
  if (AttributesOf(to, attributes) == kErrorSuccess) {
    if (failIfExists) return kErrorFileExists;
    if ((attributes & (kAttrDirectory | kAttrReadOnly)) != 0) return kErrorAccessDenied;
  }
#ifdef _WIN32
  return CopyHostFile(H(from), H(to), failIfExists);
#else
  std::error_code ec;
  std::filesystem::copy_file(H(from), H(to),
                             failIfExists ? std::filesystem::copy_options::none
                                          : std::filesystem::copy_options::overwrite_existing,
                             ec);
  if (!ec) return kErrorSuccess;
  return ec == std::errc::file_exists ? kErrorFileExists : FromErrno(ec.value(), to);
#endif
}

uint32_t HostFileSystem::DeleteFile(std::string_view path) {
  std::string p(path);
  HostStat st;
  // lstat lets a symbolic link be deleted as itself; unlink removes the link, not its target.
  if (::lstat(H(p).c_str(), &st) != 0) return FromErrno(errno, p);
  if (S_ISDIR(st.st_mode) || IsReadOnlyFile(p)) return kErrorAccessDenied;
  return ::unlink(H(p).c_str()) == 0 ? kErrorSuccess : FromErrno(errno, p);
}

uint32_t HostFileSystem::CreateDirectory(std::string_view path) {
  std::string p(path);
  if (::mkdir(H(p).c_str(), 0777) == 0) return kErrorSuccess;
  int error = errno;
  // ENOENT here means a missing parent, reported as path-not-found directly instead of through
  // NotFound, which looks only one level up.
  return error == ENOENT ? kErrorPathNotFound : FromErrno(error, p);
}

uint32_t HostFileSystem::RemoveDirectory(std::string_view path) {
  std::string p(path);
  if (::rmdir(H(p).c_str()) == 0) return kErrorSuccess;
  int error = errno;
  // POSIX lets rmdir report a non-empty folder as EEXIST as well as ENOTEMPTY; both become
  // kErrorDirNotEmpty.
  if (error == EEXIST) return kErrorDirNotEmpty;
  // Naming an existing file gives kErrorDirectory; ENOTDIR on a missing path falls through to
  // path-not-found.
  if (error == ENOTDIR && IsEntry(p)) return kErrorDirectory;
  return FromErrno(error, p);
}

uint32_t HostFileSystem::ShellDeleteTree(std::string_view path) {
  std::string p(path);
  HostStat st;
  // The entry is checked first so that a missing path gives a not-found code.
  if (::lstat(H(p).c_str(), &st) != 0) return FromErrno(errno, p);
  std::error_code ec;
  RemoveHostTree(H(p), ec);  // does not follow symbolic links
  return ec ? FromErrno(ec.value(), p) : kErrorSuccess;
}

uint32_t HostFileSystem::DeleteAtRestart(std::string_view) { return kErrorNotSupported; }

std::unique_ptr<FileReader> HostFileSystem::OpenRead(std::string_view path, uint32_t& error) {
  std::string p(path);
  int fd = ::open(H(p).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = FromErrno(errno, p);
    return nullptr;
  }
  HostStat st;
  if (::fstat(fd, &st) != 0) {
    error = FromErrno(errno, p);
    ::close(fd);
    return nullptr;
  }
  // Opening a folder read-only can succeed on POSIX, so fstat decides, and a folder is refused as
  // on Windows.
  if (S_ISDIR(st.st_mode)) {
    error = kErrorAccessDenied;
    ::close(fd);
    return nullptr;
  }
  error = kErrorSuccess;
  // The length is fixed at open; later growth of the file does not show in Length.
  return std::make_unique<HostFileReader>(fd, static_cast<uint64_t>(st.st_size));
}

uint32_t HostFileSystem::ReadFile(std::string_view path, std::string& content) {
  std::string p(path);
  std::error_code ec;
  if (ReadHostFile(p, content, ec)) return kErrorSuccess;
  content.clear();
  return FromErrno(ec.value(), p);
}

uint32_t HostFileSystem::WriteFile(std::string_view path, std::string_view data, bool append) {
  std::string p(path);
  // The read-only test comes before open, since open alone would let a superuser write.
  if (IsReadOnlyFile(p)) return kErrorAccessDenied;
  int fd =
      ::open(H(p).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
  if (fd < 0) return FromErrno(errno, p);
  if (!WriteAll(fd, data)) {
    int error = errno;
    ::close(fd);
    return FromErrno(error, p);
  }
  return ::close(fd) == 0 ? kErrorSuccess : FromErrno(errno, p);
}

uint32_t HostFileSystem::WriteFileAtomic(std::string_view path, std::string_view data) {
  std::string p(path);
  if (IsReadOnlyFile(p) || IsFolder(p)) return kErrorAccessDenied;
  std::error_code ec;
  if (AtomicWriteHostFile(p, data, ec)) return kErrorSuccess;
  return FromErrno(ec.value(), p);
}

uint32_t HostFileSystem::GetLongPathName(std::string_view path, std::string& out) {
  uint32_t attributes = 0;
  uint32_t error = AttributesOf(std::string(path), attributes);
  // The path comes back unchanged when the entry exists; out is left as it was when it does not.
  if (error == kErrorSuccess) out = path;
  return error;
}

uint32_t HostFileSystem::GetShortPathName(std::string_view path, std::string& out) {
  return GetLongPathName(path, out);
}

}  // namespace vornex::os
