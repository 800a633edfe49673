/*
 * Emulates a Windows file system on a host folder tree: mapper_ turns each Windows path into a
 * host path (for an existing entry, a parent only, or a new entry), and every operation then makes
 * POSIX calls and translates errno into Windows error codes through FromErrno. File locks are
 * emulated from the machine state: the images and modules of the recorded processes count as open,
 * so delete, move and write refuse them with a sharing violation unless the request runs at
 * restart. Deletions requested for restart are kept as pairs in a Session Manager registry value
 * and carried out by RunPendingRenames. Listings match names with the FindFirstFile-style
 * NamePattern and reuse per-thread FolderListing buffers through ListingLease. Copies go through a
 * temporary file that is renamed into place.
 */
#include "platform/emulated/file_system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/text.h"
#include "platform/os/host_io.h"
#include "platform/os/host_posix.h"

namespace vornex::emulated {
namespace {

namespace fs = std::filesystem;
using os::FindData;
using os::HostStat;

// One MiB. It is the copy buffer, the reader's largest block and the size from which reads bypass
// the block; copy_file_range is asked for 64 blocks per call.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

// Callers that create entries pass kErrorPathNotFound as notFound, because ENOENT then means a
// missing parent folder rather than a missing file. Any errno not listed becomes access denied.
uint32_t FromErrno(int error, uint32_t notFound = os::kErrorFileNotFound) {
  switch (error) {
    case 0:
      return os::kErrorSuccess;
    case ENOENT:
      return notFound;
    case ENOTDIR:
      return os::kErrorPathNotFound;
    case EEXIST:
      return os::kErrorAlreadyExists;
    case ENOTEMPTY:
      return os::kErrorDirNotEmpty;
    case EBUSY:
    case ETXTBSY:
      return os::kErrorSharingViolation;
    case EXDEV:
      return os::kErrorNotSameDevice;
    case ENOSPC:
    case EDQUOT:
      return os::kErrorDiskFull;
    case ENAMETOOLONG:
      return os::kErrorInvalidName;
    case EINVAL:
      return os::kErrorInvalidParameter;
    default:  // EACCES, EPERM, EROFS, EISDIR, ELOOP and the rest: the system refuses
      return os::kErrorAccessDenied;
  }
}

// Only a regular file without the owner's write bit counts as read-only: mode 0444 is read-only,
// while a 0555 folder is not.
bool IsReadOnly(mode_t mode) { return S_ISREG(mode) && (mode & S_IWUSR) == 0; }

// A regular file always carries the archive attribute; a folder carries only the directory
// attribute.
uint32_t AttributesOf(mode_t mode) {
  if (S_ISDIR(mode)) return os::kAttrDirectory;
  // A link is reported as a file-like reparse point so that no walk descends into it.
  if (S_ISLNK(mode)) return os::kAttrReparsePoint | os::kAttrArchive;
  return os::kAttrArchive | (IsReadOnly(mode) ? os::kAttrReadOnly : 0u);
}

// Only the last component of a path is tested by List; a wildcard in a folder name is not
// expanded.
bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// Owns one descriptor and closes it when destroyed or reset. Release hands ownership to another
// owner, such as a reader, a listing, or a close whose result is checked.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Retries reads interrupted by a signal. It returns 0 at end of file, and -1 with errno set on any
// other error.
int64_t ReadSome(int fd, char* buffer, std::size_t size) {
  while (true) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

// Opens a regular file for reading without following a link and without blocking on a fifo.
uint32_t OpenRegular(const fs::path& path, Descriptor& fd, uint64_t& length) {
  // O_NOFOLLOW makes a link fail, and ELOOP maps to access denied; O_NONBLOCK keeps a fifo from
  // waiting for a writer.
  Descriptor opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (opened.Get() < 0) return FromErrno(errno);
  HostStat st{};
  // The type is checked on the opened descriptor, not on the name, and anything but a regular file
  // is refused.
  if (::fstat(opened.Get(), &st) != 0) return FromErrno(errno);
  if (!S_ISREG(st.st_mode)) return os::kErrorAccessDenied;
  length = static_cast<uint64_t>(st.st_size);
  // fd is changed only on success; each early return closes the descriptor opened here.
  fd.Reset(opened.Release());
  return os::kErrorSuccess;
}

// rename(2) that never replaces an existing entry (errno EEXIST instead).
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
  // When renameat2 is unsupported (EINVAL, ENOSYS or ENOTSUP), the code checks with lstat for an
  // existing target and then falls back to a plain rename.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  HostStat st{};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Copies a regular file's content and permissions into a temporary file beside to, then
// renames it into place: a failed copy leaves any old destination as it was.
uint32_t CopyContent(const fs::path& from, const fs::path& to, bool failIfExists) {
  // The process id and counter make each temporary name distinct, for example a.txt.copy4120.2 for
  // the third copy in process 4120. O_EXCL fails on an existing name instead of reusing it.
  static std::atomic<unsigned> counter{0};
  Descriptor in;
  uint64_t length = 0;
  if (uint32_t error = OpenRegular(from, in, length)) return error;
  HostStat st{};
  if (::fstat(in.Get(), &st) != 0) return FromErrno(errno);
  fs::path temp = to;
  temp += ".copy" + std::to_string(::getpid()) + "." + std::to_string(counter++);
  Descriptor out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.Get() < 0) return FromErrno(errno, os::kErrorPathNotFound);
  // errno is read as the argument before unlink can change it; the temporary file is removed on
  // every failure after it was created.
  auto fail = [&temp](int error) {
    ::unlink(temp.c_str());
    return FromErrno(error);
  };
#ifdef _WIN32
  auto buffer = std::make_unique_for_overwrite<char[]>(kBlockSize);
#else
  // The copy first tries copy_file_range. If that call is refused for this pair of files, the
  // read/write loop takes over and the buffer is allocated only then. Both paths use the
  // descriptors' current offsets, so the loop continues where copy_file_range stopped.
  bool useRange = true;
  std::unique_ptr<char[]> buffer;
#endif
  while (true) {
#ifndef _WIN32
    if (useRange) {
      ssize_t n = ::copy_file_range(in.Get(), nullptr, out.Get(), nullptr, kBlockSize * 64, 0);
      if (n > 0) continue;
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        return fail(errno);
      }
      useRange = false;
      buffer = std::make_unique_for_overwrite<char[]>(kBlockSize);
    }
#endif
    int64_t n = ReadSome(in.Get(), buffer.get(), kBlockSize);
    if (n < 0) return fail(errno);
    if (n == 0) break;
    if (!os::WriteAll(out.Get(), {buffer.get(), static_cast<std::size_t>(n)})) return fail(errno);
  }
  // The source's permission bits are copied without the setuid, setgid and sticky bits; the 0600
  // creation mode lasts only until here.
  if (::fchmod(out.Get(), st.st_mode & 0777) != 0) return fail(errno);
  // A write error can first appear at close, so the close is checked before the file is renamed
  // into place.
  if (::close(out.Release()) != 0) return fail(errno);
  // With failIfExists, a destination that already exists yields EEXIST, which FromErrno makes
  // kErrorAlreadyExists.
  bool renamed = failIfExists ? RenameNoReplace(temp, to) : ::rename(temp.c_str(), to.c_str()) == 0;
  if (!renamed) return fail(errno);
  return os::kErrorSuccess;
}

// Windows wildcard matching as FindFirstFile does it: "*" before a dot stops at the name's last
// dot, "?" may match nothing at a dot or at the end, a dot before a wildcard (or at the end)
// may match the end of the name; "*" and "*.*" match every name. Case is ignored for every
// letter: pattern and name are matched as case-folded letters (base/text.h).
class NamePattern {
 public:
  // Each pattern character becomes one code. * before a dot becomes kDosStar, ? becomes kDosQm,
  // and a dot before a wildcard or at the end becomes kDosDot. For example a?.* becomes a, kDosQm,
  // kDosDot, kStar. FoldedLetter advances i by itself, hence the continue.
  explicit NamePattern(std::string_view pattern) {
    // Only these exact two patterns take the shortcut; *.* with more text after it goes through
    // the matcher.
    all_ = pattern == "*" || pattern == "*.*";
    for (std::size_t i = 0; i < pattern.size();) {
      char c = pattern[i];
      char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
      if (c == '?') {
        pattern_.push_back(kDosQm);
      } else if (c == '*') {
        pattern_.push_back(next == '.' ? kDosStar : kStar);
      } else if (c == '.' && (next == '?' || next == '*' || next == '\0')) {
        pattern_.push_back(kDosDot);
      } else {
        pattern_.push_back(FoldedLetter(pattern, i));
        continue;
      }
      ++i;
    }
  }

  // Name and pattern are compared as the same folded codes: ASCII letters are lowered byte by
  // byte, and other bytes go through FoldedLetter.
  bool Matches(std::string_view text) const {
    if (all_) return true;
    name_.clear();
    for (std::size_t k = 0; k < text.size();) {
      auto c = static_cast<unsigned char>(text[k]);
      if (c < 0x80) {
        name_.push_back(static_cast<unsigned char>(LowerAscii(text[k++])));
      } else {
        name_.push_back(FoldedLetter(text, k));
      }
    }
    const std::vector<uint32_t>& name = name_;
    // The set of pattern positions reachable after each name letter (no backtracking).
    std::size_t m = pattern_.size();
    // Position 0 is live before any letter; current_[m] marks the whole pattern as consumed.
    current_.assign(m + 1, 0);
    current_[0] = 1;
    Close(current_, name, 0);
    // Holds the index of the name's last dot, or the name's length when there is none, so that
    // kDosStar can cross earlier dots but not the last one.
    std::size_t lastDot = name.size();
    for (std::size_t k = name.size(); k-- > 0;) {
      if (name[k] == '.') {
        lastDot = k;
        break;
      }
    }
    // Trace of *.txt against a.b.txt, with the last dot at 3: kDosStar absorbs a.b, the dot at 3
    // can only advance to the literal dot, and t, x, t then reach position m, so the name matches.
    for (std::size_t k = 0; k < name.size(); ++k) {
      uint32_t c = name[k];
      next_.assign(m + 1, 0);
      bool any = false;
      for (std::size_t i = 0; i < m; ++i) {
        if (!current_[i]) continue;
        std::size_t to = m + 1;
        switch (pattern_[i]) {
          case kStar:
            to = i;
            break;
          case kDosStar:
            if (!(c == '.' && k == lastDot)) to = i;
            break;
          case kDosQm:
            if (c != '.') to = i + 1;
            break;
          case kDosDot:
            if (c == '.') to = i + 1;
            break;
          default:
            if (pattern_[i] == c) to = i + 1;
        }
        if (to <= m) next_[to] = any = true;
      }
      // No live position left means no later letter can revive the match.
      if (!any) return false;
      Close(next_, name, k + 1);
      current_.swap(next_);
    }
    return current_[m] != 0;
  }

 private:
  // Beyond every letter and every byte that is not UTF-8.
  static constexpr uint32_t kStar = 0x110001;
  // Larger than any folded letter, so a pattern code never equals a name letter.
  static constexpr uint32_t kDosStar = 0x110002;
  static constexpr uint32_t kDosQm = 0x110003;
  static constexpr uint32_t kDosDot = 0x110004;

  // Adds the positions reachable without consuming a letter at name position k.
  void Close(std::vector<uint8_t>& states, const std::vector<uint32_t>& name, std::size_t k) const {
    std::size_t m = pattern_.size();
    bool atEnd = k == name.size();
    for (std::size_t i = 0; i < m; ++i) {
      if (!states[i]) continue;
      switch (pattern_[i]) {
        case kStar:
        case kDosStar:
          states[i + 1] = 1;
          break;
        case kDosQm:
          if (atEnd || name[k] == '.') {
            std::size_t j = i;
            while (j < m && pattern_[j] == kDosQm) ++j;
            states[j] = 1;
          }
          break;
        case kDosDot:
          if (atEnd) states[i + 1] = 1;
          break;
        default:
          break;
      }
    }
  }

  // The folded codes built by the constructor, never changed afterwards.
  std::vector<uint32_t> pattern_;
  bool all_ = false;
  // name_, current_ and next_ are scratch buffers reused by Matches to avoid allocation per name,
  // so one NamePattern must not match on two threads at once.
  mutable std::vector<uint32_t> name_;  // the name being matched, as folded letters
  mutable std::vector<uint8_t> current_;
  mutable std::vector<uint8_t> next_;
};

// Find's folder listings, one per nesting level (a visitor may search again), kept between
// calls so that a walk over many folders does not allocate per folder.
class ListingLease {
 public:
  // Takes the pool entry at the current depth and adds one only when the pool is exhausted. Leases
  // must therefore end in reverse order of creation.
  ListingLease() {
    if (depth_ == pool_.size()) pool_.push_back(std::make_unique<FolderListing>());
    listing_ = pool_[depth_++].get();
  }
  ~ListingLease() { --depth_; }
  ListingLease(const ListingLease&) = delete;
  ListingLease& operator=(const ListingLease&) = delete;
  FolderListing& Get() { return *listing_; }

 private:
  // Entries are kept for the thread's lifetime; unique_ptr keeps each listing's address stable
  // when the vector grows.
  static thread_local std::vector<std::unique_ptr<FolderListing>> pool_;
  static thread_local std::size_t depth_;
  FolderListing* listing_;
};
thread_local std::vector<std::unique_ptr<FolderListing>> ListingLease::pool_;
thread_local std::size_t ListingLease::depth_ = 0;

class HostFileReader final : public os::FileReader {
 public:
  // The block covers a small file plus one byte, so one read also sees end of file, clamped
  // between 4096 bytes and kBlockSize. A 100-byte file gets 4096 bytes, and a 10000-byte file gets
  // 10001.
  HostFileReader(int fd, uint64_t length)
      : fd_(fd),
        length_(length),
        blockSize_(static_cast<std::size_t>(std::clamp<uint64_t>(length + 1, 4096, kBlockSize))) {}

  // Large reads go straight to the caller's buffer; small ones are served from one large block.
  int64_t Read(char* buffer, std::size_t size) override {
    if (size == 0) return 0;
    // A direct read happens only when the block is empty, so no buffered bytes are skipped. A
    // result of 0 or -1 leaves the block empty.
    if (position_ == end_) {
      if (size >= kBlockSize) return ReadSome(fd_.Get(), buffer, size);
      if (!block_) block_ = std::make_unique_for_overwrite<char[]>(blockSize_);
      int64_t n = ReadSome(fd_.Get(), block_.get(), blockSize_);
      if (n <= 0) return n;
      position_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    std::size_t n = std::min(size, end_ - position_);
    std::memcpy(buffer, block_.get() + position_, n);
    position_ += n;
    return static_cast<int64_t>(n);
  }

  uint64_t Length() const override { return length_; }

 private:
  Descriptor fd_;
  uint64_t length_;
  std::size_t blockSize_;
  std::unique_ptr<char[]> block_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

// state and registry are held by reference and must outlive this object; mapper_ shares the same
// state.
EmulatedFileSystem::EmulatedFileSystem(fs::path machineRoot, MachineState& state,
                                       os::Registry& registry)
    : mapper_(std::move(machineRoot), state), state_(state), registry_(registry) {}

std::optional<fs::path> EmulatedFileSystem::HostPath(std::string_view windowsPath) const {
  return mapper_.HostPath(windowsPath);
}

// Returns host paths of the recorded processes' images and modules that map to existing entries;
// empty paths and paths that cannot be normalised are skipped.
std::vector<fs::path::string_type> EmulatedFileSystem::LockedFiles(std::string_view name) const {
  std::vector<fs::path::string_type> locked;
  MappedPath mapped;
  std::string normal;
  auto add = [&](const std::string& path) {
    if (path.empty() || mapper_.Normalize(path, normal) != os::kErrorSuccess) return;
    // Resolving is the costly part: skip paths that cannot name the file (an 8.3 last
    // component may name anything).
    std::string_view last = std::string_view(normal).substr(normal.rfind('\\') + 1);
    // With a non-empty name, only paths whose last component equals it (ignoring case) or contains
    // a tilde are mapped; an empty name maps every path.
    if (!name.empty() && !EqualsNoCase(last, name) && last.find('~') == std::string_view::npos) {
      return;
    }
    if (mapper_.Map(path, Lookup::kExisting, mapped) == os::kErrorSuccess) {
      locked.push_back(mapped.host.native());
    }
  };
  for (const ProcessRecord& process : state_.processes) {
    add(process.image);
    for (const std::string& module : process.modules) add(module);
  }
  return locked;
}

bool EmulatedFileSystem::IsLocked(const fs::path& host) const {
  // Compares exact host spellings, so two spellings of one host file count as different.
  for (const auto& locked : LockedFiles(os::HostPathToUtf8(host.filename()))) {
    if (locked == host.native()) return true;
  }
  return false;
}

// Matches only locked files strictly inside the folder: /m/C/WINDOWS holds /m/C/WINDOWS/x.exe, but
// not /m/C/WINDOWS2/x.exe or the folder itself.
bool EmulatedFileSystem::HoldsLocked(const fs::path& folder) const {
  const auto& prefix = folder.native();
  for (const auto& locked : LockedFiles({})) {
    if (locked.size() > prefix.size() && locked.compare(0, prefix.size(), prefix) == 0 &&
        locked[prefix.size()] == fs::path::preferred_separator) {
      return true;
    }
  }
  return false;
}

void EmulatedFileSystem::UseShortNameBook(FolderListing& listing, const MappedPath& mapped) const {
  // The key buffer is reused per thread. An empty key leaves the listing without a book.
  thread_local std::string key;
  ShortNameBook::FolderKey(mapped.drive, mapped.driveRoot, mapped.folder, key);
  if (!key.empty()) listing.UseBook(&mapper_.ShortNames(), key);
}

uint32_t EmulatedFileSystem::Find(std::string_view pattern,
                                  const std::function<bool(const FindData&)>& visit) {
  // full = true: every matched entry is statted and gets its short name.
  return List(pattern, true, visit);
}

uint32_t EmulatedFileSystem::FindKinds(std::string_view pattern,
                                       const std::function<bool(const FindData&)>& visit) {
  // full = false: types come from the listing where it knows them, with size 0, and no short
  // names.
  return List(pattern, false, visit);
}

uint32_t EmulatedFileSystem::List(std::string_view pattern, bool full,
                                  const std::function<bool(const FindData&)>& visit) {
  // Everything after the last slash or backslash; it is empty for a path ending in a separator.
  std::string_view last = pattern.substr(pattern.find_last_of("\\/") + 1);
  bool wildcard = HasWildcard(last);
  MappedPath mapped;
  int openedFolder = -1;
  // For a wildcard, only the parent must exist, and the mapper may hand over an open descriptor of
  // that folder.
  uint32_t error = mapper_.Map(pattern, wildcard ? Lookup::kParentOnly : Lookup::kExisting, mapped,
                               nullptr, wildcard ? &openedFolder : nullptr);
  Descriptor folder(openedFolder);
  // A folder named with a trailing separator is no entry of its folder, nor is a drive root.
  if (mapped.trailingSeparator || last.empty()) {
    if (error == os::kErrorFileNotFound) return os::kErrorPathNotFound;
    return error != os::kErrorSuccess ? error : os::kErrorFileNotFound;
  }
  if (error != os::kErrorSuccess) return error;
  if (mapped.isRoot) return os::kErrorFileNotFound;
  FindData data;
  // With no wildcard, exactly one entry is reported and visit's result is ignored.
  if (!wildcard) {
    data.attributes = AttributesOf(mapped.mode);
    data.size = S_ISREG(mapped.mode) ? mapped.size : 0;
    data.name = mapped.name;
    // A short name is looked up only when the long name is not already a valid short name.
    if (full && !IsValidShortName(mapped.name)) {
      ListingLease lease;
      FolderListing& listing = lease.Get();
      if (listing.Load(mapped.folder)) {
        UseShortNameBook(listing, mapped);
        std::size_t index = listing.IndexOf(mapped.name);
        if (index != FolderListing::kNone) data.shortName = listing.ShortName(index);
      }
    }
    visit(data);
    return os::kErrorSuccess;
  }

  NamePattern matcher(mapped.name);
  ListingLease lease;
  FolderListing& listing = lease.Get();
  // The listing takes a descriptor of its own: folder stays open for the stats below.
  bool loaded = folder.Get() >= 0 ? listing.Load(full ? ::dup(folder.Get()) : folder.Release())
                                  : listing.Load(mapped.folder);
  if (!loaded) return FromErrno(errno, os::kErrorPathNotFound);
  if (full) UseShortNameBook(listing, mapped);
#ifndef _WIN32
  auto openFolder = [&] {
    if (folder.Get() < 0) {
      folder.Reset(::open(mapped.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return folder.Get() >= 0;
  };
  if (full && !openFolder()) return FromErrno(errno, os::kErrorPathNotFound);
#endif
  bool matched = false;
  // A folder that is not a drive root reports . and .. first, as folders, when the pattern matches
  // them: * reports both, *.txt neither.
  if (!mapped.inRoot) {
    data.attributes = os::kAttrDirectory;
    for (const char* dots : {".", ".."}) {
      if (!matcher.Matches(dots)) continue;
      matched = true;
      data.name = dots;
      // visit returning false ends the listing and still counts as success.
      if (!visit(data)) return os::kErrorSuccess;
    }
  }
  for (std::size_t i = 0; i < listing.Count(); ++i) {
    if (!matcher.Matches(listing.Name(i))) continue;
    unsigned char type = listing.Type(i);
    // An unknown entry type forces a stat even for FindKinds.
    if (full || type == DT_UNKNOWN) {
      HostStat st{};
      // An entry removed since the listing was read is simply not reported.
#ifdef _WIN32
      if (::lstat((mapped.folder / os::HostPathFromUtf8(listing.Name(i))).c_str(), &st) != 0) {
        continue;
      }
#else
      if (!openFolder() ||
          ::fstatat(folder.Get(), listing.CName(i), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        continue;
      }
#endif
      data.attributes = AttributesOf(st.st_mode);
      data.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    } else {
      data.attributes = AttributesOf(type == DT_DIR ? S_IFDIR : type == DT_LNK ? S_IFLNK : S_IFREG);
      data.size = 0;
    }
    data.name.assign(listing.Name(i));
    // data is reused between entries; without full, shortName stays empty.
    if (full) data.shortName.assign(listing.ShortName(i));
    matched = true;
    if (!visit(data)) return os::kErrorSuccess;
  }
  // No entry matched, including the dots, gives file not found.
  return matched ? os::kErrorSuccess : os::kErrorFileNotFound;
}

uint32_t EmulatedFileSystem::GetAttributes(std::string_view path, uint32_t& attributes) {
  // On failure the caller sees kInvalidAttributes.
  attributes = os::kInvalidAttributes;
  MappedPath mapped;
  if (uint32_t error = mapper_.Map(path, Lookup::kExisting, mapped)) return error;
  attributes = mapped.isRoot ? os::kAttrDirectory : AttributesOf(mapped.mode);
  return os::kErrorSuccess;
}

uint32_t EmulatedFileSystem::SetAttributes(std::string_view path, uint32_t attributes) {
  MappedPath mapped;
  if (uint32_t error = mapper_.Map(path, Lookup::kExisting, mapped)) return error;
  // Folders and links keep their modes and report success.
  if (!S_ISREG(mapped.mode)) return os::kErrorSuccess;
  mode_t old = mapped.mode & 07777;
  // Only the read-only flag is applied, by toggling the owner's write bit: 0644 becomes 0444, and
  // other attributes are ignored.
  mode_t mode = (attributes & os::kAttrReadOnly) != 0 ? (old & ~S_IWUSR) : (old | S_IWUSR);
  if (mode != old && ::chmod(mapped.host.c_str(), mode) != 0) return FromErrno(errno);
  return os::kErrorSuccess;
}

uint32_t EmulatedFileSystem::GetLength(std::string_view path, uint64_t& length) {
  length = 0;
  MappedPath mapped;
  if (uint32_t error = mapper_.Map(path, Lookup::kExisting, mapped)) return error;
  fs::path content;
  // The length is taken from the content path the mapper gives for the entry, through stat, which
  // follows links.
  if (uint32_t error = mapper_.ContentPath(mapped, content)) return error;
  HostStat st{};
  if (::stat(content.c_str(), &st) != 0) return FromErrno(errno);
  if (S_ISDIR(st.st_mode)) return os::kErrorAccessDenied;
  length = static_cast<uint64_t>(st.st_size);
  return os::kErrorSuccess;
}

uint32_t EmulatedFileSystem::MoveFile(std::string_view source, std::string_view destination) {
  MappedPath from;
  if (uint32_t error = mapper_.Map(source, Lookup::kExisting, from)) return error;
  if (from.isRoot) return os::kErrorAccessDenied;
  // Plain moves never replace an existing destination and check locks.
  return Move(from, destination, false, false);
}

uint32_t EmulatedFileSystem::Move(const MappedPath& from, std::string_view destination,
                                  bool replace, bool atRestart) {
  MappedPath to;
  if (uint32_t error = mapper_.Map(destination, Lookup::kCreate, to)) return error;
  // A drive root as destination always exists.
  if (to.isRoot) return os::kErrorAlreadyExists;
  // Two spellings that map to the same host entry count as a rename of that entry, even without
  // replace.
  bool sameEntry = to.exists && to.host == from.host;
  if (to.exists && !sameEntry && !replace) return os::kErrorAlreadyExists;
  bool isFolder = S_ISDIR(from.mode);
  // At restart no program runs, so locks are not checked.
  if (!atRestart && (isFolder ? HoldsLocked(from.host) : IsLocked(from.host))) {
    return os::kErrorSharingViolation;
  }
  if (sameEntry) {
    // Only the case changes (or nothing at all).
    if (to.givenName == from.name) return os::kErrorSuccess;
    return RenameNoReplace(from.host, to.folder / os::HostPathFromUtf8(to.givenName))
               ? os::kErrorSuccess
               : FromErrno(errno);
  }
  // Moving across drives is a copy followed by unlink; folders cannot cross drives.
  if (from.drive != to.drive) {
    if (isFolder) return os::kErrorNotSameDevice;
    // Windows opens the source for deletion first: a read-only file cannot leave its drive.
    if (!atRestart && IsReadOnly(from.mode)) return os::kErrorAccessDenied;
    if (to.exists && (S_ISDIR(to.mode) || IsReadOnly(to.mode))) return os::kErrorAccessDenied;
    fs::path content;
    if (uint32_t error = mapper_.ContentPath(from, content)) return error;
    if (uint32_t error = CopyContent(content, to.host, !replace)) return error;
    // If the source cannot be removed, the copy is deleted again and the source's errno is
    // reported.
    if (::unlink(from.host.c_str()) != 0) {
      int error = errno;
      ::unlink(to.host.c_str());
      return FromErrno(error);
    }
    return os::kErrorSuccess;
  }
  if (isFolder) {
    const auto& prefix = from.host.native();
    const auto& target = to.host.native();
    // A folder moved into its own subtree, for example C:\A to C:\A\B, is refused.
    if (target.compare(0, prefix.size(), prefix) == 0 && target.size() > prefix.size() &&
        target[prefix.size()] == fs::path::preferred_separator) {
      return os::kErrorInvalidParameter;
    }
  }
  bool renamed = replace ? ::rename(from.host.c_str(), to.host.c_str()) == 0
                         : RenameNoReplace(from.host, to.host);
  return renamed ? os::kErrorSuccess : FromErrno(errno);
}

uint32_t EmulatedFileSystem::CopyFile(std::string_view source, std::string_view destination,
                                      bool failIfExists) {
  MappedPath from;
  if (uint32_t error = mapper_.Map(source, Lookup::kExisting, from)) return error;
  if (from.isRoot || S_ISDIR(from.mode)) return os::kErrorAccessDenied;
  fs::path content;
  if (uint32_t error = mapper_.ContentPath(from, content)) return error;
  MappedPath to;
  if (uint32_t error = mapper_.Map(destination, Lookup::kCreate, to)) return error;
  if (to.exists) {
    // The failIfExists check comes before the other checks, so an existing folder destination also
    // reports kErrorFileExists.
    if (failIfExists) return os::kErrorFileExists;
    if (to.isRoot || S_ISDIR(to.mode) || IsReadOnly(to.mode)) return os::kErrorAccessDenied;
    // Copying a file onto itself or onto its own content path is refused.
    if (to.host == from.host || to.host == content) return os::kErrorSharingViolation;
    if (IsLocked(to.host)) return os::kErrorSharingViolation;
  }
  uint32_t error = CopyContent(content, to.host, failIfExists);
  // A destination that appeared during the copy is reported as kErrorFileExists, the same as one
  // found before it.
  return error == os::kErrorAlreadyExists ? os::kErrorFileExists : error;
}

uint32_t EmulatedFileSystem::DeleteFile(std::string_view path) {
  MappedPath mapped;
  if (uint32_t error = mapper_.Map(path, Lookup::kExisting, mapped)) return error;
  // Drive roots, folders and read-only files are refused before the lock check.
  if (mapped.isRoot || S_ISDIR(mapped.mode) || IsReadOnly(mapped.mode)) {
    return os::kErrorAccessDenied;
  }
  if (IsLocked(mapped.host)) return os::kErrorSharingViolation;
  return ::unlink(mapped.host.c_str()) == 0 ? os::kErrorSuccess : FromErrno(errno);
}

uint32_t EmulatedFileSystem::CreateDirectory(std::string_view path) {
  MappedPath mapped;
  if (uint32_t error = mapper_.Map(path, Lookup::kCreate, mapped)) return error;
  if (mapped.exists) return os::kErrorAlreadyExists;
  // ENOENT here means a missing parent, hence kErrorPathNotFound; mode 0777 is reduced by the
  // process umask.
  return ::mkdir(mapped.host.c_str(), 0777) == 0 ? os::kErrorSuccess
                                                 : FromErrno(errno, os::kErrorPathNotFound);
}

uint32_t EmulatedFileSystem::RemoveDirectory(std::string_view path) {
  MappedPath mapped;
  if (uint32_t error = mapper_.Map(path, Lookup::kExisting, mapped)) return error;
  if (mapped.isRoot) return os::kErrorAccessDenied;
  // A non-folder gives kErrorDirectory; a non-empty folder gives ENOTEMPTY, which maps to
  // kErrorDirNotEmpty.
  if (!S_ISDIR(mapped.mode)) return os::kErrorDirectory;
  return ::rmdir(mapped.host.c_str()) == 0 ? os::kErrorSuccess : FromErrno(errno);
}

uint32_t EmulatedFileSystem::ShellDeleteTree(std::string_view path) {
  MappedPath mapped;
  if (uint32_t error = mapper_.Map(path, Lookup::kExisting, mapped)) return error;
  if (mapped.isRoot) return os::kErrorAccessDenied;
  if (!S_ISDIR(mapped.mode)) {
    if (IsLocked(mapped.host)) return os::kErrorSharingViolation;
    return ::unlink(mapped.host.c_str()) == 0 ? os::kErrorSuccess : FromErrno(errno);
  }
  // The whole tree is refused when any locked file lies inside it, before anything is removed.
  if (HoldsLocked(mapped.host)) return os::kErrorSharingViolation;
  // Links are deleted themselves, never followed out of the tree.
  std::error_code ec;
  os::RemoveHostTree(mapped.host, ec);
  return ec ? FromErrno(ec.value()) : os::kErrorSuccess;
}

uint32_t EmulatedFileSystem::DeleteAtRestart(std::string_view path) {
  // Only an administrator's machine may queue restart operations.
  if (!state_.admin) return os::kErrorAccessDenied;
  std::string full;
  MappedPath mapped;
  // An existing entry is queued under its mapped Windows spelling; a missing one under its
  // normalised spelling, so it can be queued before it exists.
  if (mapper_.Map(path, Lookup::kExisting, mapped) == os::kErrorSuccess) {
    full = mapped.windows;
  } else if (uint32_t error = mapper_.Normalize(path, full)) {
    return error;
  }
  // The key is created first so that SetValue below has a key to write into.
  if (uint32_t error = registry_.CreateKey(os::kHkeyLocalMachine, kSessionManagerKey)) {
    return error;
  }
  std::vector<std::string> requests;
  os::RegValue value;
  if (registry_.QueryValue(os::kHkeyLocalMachine, kSessionManagerKey, kPendingFileRenameOperations,
                           value) == os::kErrorSuccess) {
    requests = os::DecodeMultiString(value.data);
  }
  // Every request is a (source, destination) pair; a damaged odd list keeps its pairing.
  if (requests.size() % 2 != 0) requests.emplace_back();
  // An empty destination marks a deletion.
  requests.push_back(std::string(kNativePathPrefix) + full);
  requests.emplace_back();
  return registry_.SetValue(os::kHkeyLocalMachine, kSessionManagerKey, kPendingFileRenameOperations,
                            os::kRegMultiSz, os::EncodeMultiString(requests));
}

uint32_t EmulatedFileSystem::RemoveAtRestart(const MappedPath& mapped) {
  if (mapped.isRoot) return os::kErrorAccessDenied;
  // A folder is removed only when empty; anything else is unlinked.
  int rc = S_ISDIR(mapped.mode) ? ::rmdir(mapped.host.c_str()) : ::unlink(mapped.host.c_str());
  return rc == 0 ? os::kErrorSuccess : FromErrno(errno);
}

uint32_t EmulatedFileSystem::RunPendingRenames() {
  os::RegValue value;
  if (registry_.QueryValue(os::kHkeyLocalMachine, kSessionManagerKey, kPendingFileRenameOperations,
                           value) != os::kErrorSuccess) {
    return 0;
  }
  std::vector<std::string> requests = os::DecodeMultiString(value.data);
  uint32_t done = 0;
  // At restart the requests run before any program starts: no file is locked yet, and
  // read-only files are deleted as well.
  for (std::size_t i = 0; i < requests.size(); i += 2) {
    MappedPath source;
    // Sources that no longer map are skipped and not counted.
    if (mapper_.Map(requests[i], Lookup::kExisting, source) != os::kErrorSuccess) continue;
    std::string_view destination =
        i + 1 < requests.size() ? std::string_view(requests[i + 1]) : std::string_view();
    uint32_t error;
    if (destination.empty()) {
      error = RemoveAtRestart(source);
    } else {
      // A destination starting with ! may replace an existing entry; the mark is removed before
      // mapping.
      bool replace = destination.front() == '!';
      if (replace) destination.remove_prefix(1);
      error = source.isRoot ? os::kErrorAccessDenied : Move(source, destination, replace, true);
    }
    if (error == os::kErrorSuccess) ++done;
  }
  // The value is deleted even when some requests failed, so failed requests do not run again. The
  // return counts only successes.
  registry_.DeleteValue(os::kHkeyLocalMachine, kSessionManagerKey, kPendingFileRenameOperations);
  return done;
}

std::unique_ptr<os::FileReader> EmulatedFileSystem::OpenRead(std::string_view path,
                                                             uint32_t& error) {
  MappedPath mapped;
  fs::path content;
  Descriptor fd;
  uint64_t length = 0;
  error = mapper_.Map(path, Lookup::kExisting, mapped);
  // Each step runs only when the previous one succeeded; on failure error holds the first error
  // and the result is null.
  if (error == os::kErrorSuccess) error = mapper_.ContentPath(mapped, content);
  if (error == os::kErrorSuccess) error = OpenRegular(content, fd, length);
  if (error != os::kErrorSuccess) return nullptr;
#ifndef _WIN32
  ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  // The reader takes over the descriptor and closes it.
  return std::make_unique<HostFileReader>(fd.Release(), length);
}

uint32_t EmulatedFileSystem::ReadFile(std::string_view path, std::string& content) {
  content.clear();
  MappedPath mapped;
  fs::path file;
  Descriptor fd;
  uint64_t length = 0;
  uint32_t error = mapper_.Map(path, Lookup::kExisting, mapped);
  if (error == os::kErrorSuccess) error = mapper_.ContentPath(mapped, file);
  if (error == os::kErrorSuccess) error = OpenRegular(file, fd, length);
  if (error != os::kErrorSuccess) return error;
  // Read the announced length in one go, then whatever the file grew by meanwhile.
  content.resize(static_cast<std::size_t>(length));
  std::size_t filled = 0;
  int64_t n = 1;
  while (filled < content.size() &&
         (n = ReadSome(fd.Get(), content.data() + filled, content.size() - filled)) > 0) {
    filled += static_cast<std::size_t>(n);
  }
  // Shrinks to what was read when the file got shorter after its length was taken.
  content.resize(filled);
  char more[4096];
  // The growth loop runs only when the first loop ended by filling the buffer, not at end of file
  // or on an error.
  while (n > 0 && (n = ReadSome(fd.Get(), more, sizeof more)) > 0) {
    content.append(more, static_cast<std::size_t>(n));
  }
  // A read error discards everything read so far.
  if (n < 0) {
    content.clear();
    return FromErrno(errno);
  }
  return os::kErrorSuccess;
}

// On success, content holds the content path to write; the lock is checked on both the entry and
// its content path.
uint32_t EmulatedFileSystem::CheckWritable(const MappedPath& mapped, fs::path& content) {
  if (mapped.isRoot || S_ISDIR(mapped.mode)) return os::kErrorAccessDenied;
  if (uint32_t error = mapper_.ContentPath(mapped, content)) return error;
  HostStat st{};
  if (::stat(content.c_str(), &st) != 0) return FromErrno(errno);
  if (!S_ISREG(st.st_mode) || IsReadOnly(st.st_mode)) return os::kErrorAccessDenied;
  if (IsLocked(mapped.host) || (content != mapped.host && IsLocked(content))) {
    return os::kErrorSharingViolation;
  }
  return os::kErrorSuccess;
}

uint32_t EmulatedFileSystem::WriteFile(std::string_view path, std::string_view data, bool append) {
  MappedPath mapped;
  if (uint32_t error = mapper_.Map(path, Lookup::kCreate, mapped)) return error;
  // A new entry is written at its own host path; an existing one at the content path from
  // CheckWritable.
  fs::path content = mapped.host;
  if (mapped.exists) {
    if (uint32_t error = CheckWritable(mapped, content)) return error;
  }
  // O_NOFOLLOW refuses to write through a link; without append the file is truncated, and new
  // files get 0666 reduced by the umask.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC);
  Descriptor fd(::open(content.c_str(), flags, 0666));
  if (fd.Get() < 0) return FromErrno(errno, os::kErrorPathNotFound);
  if (!os::WriteAll(fd.Get(), data)) return FromErrno(errno);
  // Errors that appear only at close are reported as well.
  if (::close(fd.Release()) != 0) return FromErrno(errno);
  return os::kErrorSuccess;
}

uint32_t EmulatedFileSystem::WriteFileAtomic(std::string_view path, std::string_view data) {
  MappedPath mapped;
  if (uint32_t error = mapper_.Map(path, Lookup::kCreate, mapped)) return error;
  fs::path content = mapped.host;
  if (mapped.exists) {
    if (uint32_t error = CheckWritable(mapped, content)) return error;
  }
  std::error_code ec;
  // The same checks as WriteFile apply first, then the content is replaced as a whole by the
  // host's atomic write.
  if (!os::AtomicWriteHostFile(content, data, ec)) return FromErrno(ec.value());
  return os::kErrorSuccess;
}

uint32_t EmulatedFileSystem::GetLongPathName(std::string_view path, std::string& out) {
  out.clear();
  MappedPath mapped;
  if (uint32_t error = mapper_.Map(path, Lookup::kExisting, mapped)) return error;
  out = std::move(mapped.windows);
  // A trailing separator given by the caller is kept, except on a drive root.
  if (mapped.trailingSeparator && !mapped.isRoot) out += '\\';
  return os::kErrorSuccess;
}

uint32_t EmulatedFileSystem::GetShortPathName(std::string_view path, std::string& out) {
  out.clear();
  return mapper_.ShortPath(path, out);
}

}  // namespace vornex::emulated
