/*
 * Implements host_io.h over the POSIX-style calls of host_posix.h, the system's own on Linux and
 * the Win32 versions on Windows. Reads drain a descriptor into a string in 64 KiB chunks; atomic
 * writes create a uniquely named temporary file in the target's folder, sync it, rename it over
 * the target and sync the folder; appends check the opened entry is a regular file. Failures come
 * back as generic-category error codes taken from errno.
 */
#include "platform/os/host_io.h"

#include <atomic>
#include <cerrno>

#include "platform/os/host_posix.h"

namespace vornex::os {
namespace {

// Reads errno, so it has to run right after the failing call, before anything else can change
// errno.
std::error_code LastError() { return {errno, std::generic_category()}; }

}  // namespace

// Loops over short writes: if 100 of 300 bytes go out, the first 100 are dropped and the other 200
// retried. The descriptor is left open for the caller.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

// Closes fd on every path, success or error, so callers hand over the descriptor and must not
// close it again.
bool ReadAll(int fd, std::string& content, std::error_code& ec) {
  char buffer[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = LastError();
      ::close(fd);
      return false;
    }
    // A read of 0 bytes is end of file.
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  ec.clear();
  return true;
}

}  // namespace

bool ReadHostFile(const std::filesystem::path& path, std::string& content, std::error_code& ec) {
  content.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ec = LastError();
    return false;
  }
  return ReadAll(fd, content, ec);
}

bool ReadFileAt(int folderFd, const char* name, std::string& content, std::error_code& ec) {
  content.clear();
  // O_NOFOLLOW makes a link in name's place fail with ELOOP; O_NONBLOCK keeps the open from
  // waiting when name is a FIFO.
  int fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    ec = LastError();
    return false;
  }
  return ReadAll(fd, content, ec);
}

bool AtomicWriteFileAt(int folderFd, const std::string& name, std::string_view data,
                       std::error_code& ec, Links links) {
  // Shared by all calls in the process; the atomic increment gives each temporary name its own
  // suffix even across threads, while the process id keeps processes apart, for example
  // "disk.img.tmp4321.7".
  static std::atomic<unsigned> counter{0};
  HostStat st{};
  // With kReplace no check is made, and the rename below replaces a link itself, leaving its
  // target unwritten.
  if (links == Links::kRefuse && ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    ec = std::error_code(ELOOP, std::generic_category());
    return false;
  }
  std::string temp = name + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
  // O_EXCL: an entry already under the temporary name (a planted link above all) is an error,
  // never a file to write through.
  int fd =
      ::openat(folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    ec = LastError();
    return false;
  }
  // errno is taken before close and unlinkat can change it; the temporary file is removed, and the
  // target was never touched.
  if (!WriteAll(fd, data) || ::fsync(fd) != 0) {
    ec = LastError();
    ::close(fd);
    ::unlinkat(folderFd, temp.c_str(), 0);
    return false;
  }
  ::close(fd);
  // Replaces name in one step, so readers see the old file or the new, never a partial one.
  if (::renameat(folderFd, temp.c_str(), folderFd, name.c_str()) != 0) {
    ec = LastError();
    ::unlinkat(folderFd, temp.c_str(), 0);
    return false;
  }
  ::fsync(folderFd);
  ec.clear();
  return true;
}

bool AtomicWriteHostFile(const std::filesystem::path& path, std::string_view data,
                         std::error_code& ec, Links links) {
  std::filesystem::path folder = path.parent_path();
  // A bare file name has no parent, so the current folder is opened.
  if (folder.empty()) folder = ".";
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) {
    ec = LastError();
    return false;
  }
  // The name goes over as UTF-8 because the folder-relative calls take UTF-8 names.
  bool ok = AtomicWriteFileAt(dfd, HostPathToUtf8(path.filename()), data, ec, links);
  ::close(dfd);
  return ok;
}

bool AppendFileAt(int folderFd, const char* name, std::string_view data, std::error_code& ec) {
  int fd = ::openat(folderFd, name,
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    ec = LastError();
    return false;
  }
  HostStat st{};
  // Refuses anything but a regular file, such as a FIFO or device already under the name.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ec = std::error_code(S_ISREG(st.st_mode) ? errno : EINVAL, std::generic_category());
    ::close(fd);
    return false;
  }
  bool ok = WriteAll(fd, data);
  if (!ok) ec = LastError();
  // A close error is reported only when the write succeeded, so the first error is the one kept.
  if (::close(fd) != 0 && ok) {
    ec = LastError();
    ok = false;
  }
  if (ok) ec.clear();
  return ok;
}

}  // namespace vornex::os
