/*
 * Maps Windows paths of the emulated machine onto host files under each drive's folder in the
 * image. Parse reduces a path to a drive letter and clean components, DriveRoot finds and caches
 * the drive's canonical host folder, and Map walks the components, matching each by exact name,
 * then without regard to case, then by 8.3 name, following links only when their target stays
 * inside the drive. FolderListing lists one folder in Windows order and generates 8.3 names on
 * demand; ShortNameBook, shared through the PathMapper, keeps the names handed out per folder so
 * they stay stable and can be saved as JSON.
 */
#include "platform/emulated/path_mapper.h"

#ifndef _WIN32
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "platform/os/host_posix.h"

namespace vornex::emulated {
namespace {

namespace fs = std::filesystem;
using os::HostStat;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Windows order, then the raw bytes, so that host names differing only in case keep one order.
bool ListsBefore(std::string_view a, std::string_view b) {
  int c = CompareNoCase(a, b);
  // Example: "README" and "readme" compare equal without case, so the bytes decide and "README"
  // lists first; this makes the order total, which IndexOf's binary search needs.
  return c != 0 ? c < 0 : a < b;
}

bool IsShortNameChar(char c) {
  auto u = static_cast<unsigned char>(c);
  // Printable ASCII above the space, minus the listed punctuation; the dot is among them, so it
  // can only separate base and extension.
  return u > 0x20 && u < 0x80 && std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

// One part of a generated 8.3 name: spaces and dots dropped, characters 8.3 refuses made "_",
// a multi-byte character counted once, upper case, at most max characters.
void ShortPart(std::string_view part, std::size_t max, std::string& out) {
  out.clear();
  for (char c : part) {
    // max counts characters written, so dropped spaces and dots cost nothing: "My Documents" with
    // max 6 gives "MYDOCU".
    if (out.size() == max) break;
    auto u = static_cast<unsigned char>(c);
    if (c == ' ' || c == '.') continue;
    // A UTF-8 lead byte adds one "_" and continuation bytes add none, so a two-byte "é" becomes a
    // single "_".
    if (u >= 0x80) {
      if ((u & 0xC0) != 0x80) out += '_';
      continue;
    }
    out += IsShortNameChar(c) ? UpperAscii(c) : '_';
  }
}

// lstat does not follow a link, so the mode tells a link apart from what it points to.
bool LStat(const fs::path& path, HostStat& st) { return ::lstat(path.c_str(), &st) == 0; }

// folder's entry named name (UTF-8).
fs::path Child(const fs::path& folder, std::string_view name) {
#ifdef _WIN32
  return folder / os::HostPathFromUtf8(name);
#else
  return folder / name;
#endif
}

// The stored name of folder's entry that component names (exact name first, then without
// regard to case, then by 8.3 name); false when there is none.
bool MatchEntry(const fs::path& folder, std::string_view component, std::string& stored,
                HostStat& st, ShortNameBook& book, char drive, const fs::path& driveRoot) {
#ifdef _WIN32
  // The host matches names without regard to case (and by its own 8.3 names): its answer counts
  // only with the name as stored, and only when the image's own matching agrees. Its folding of
  // letters beyond ASCII is its own (Wine folds fewer), so a miss still reads the folder.
  if (os::StoredNameOf(folder, component, stored) && EqualsNoCase(stored, component)) {
    return LStat(Child(folder, stored), st);
  }
#else
  // On a case-sensitive host an exact hit costs one lstat and needs no listing.
  if (LStat(folder / component, st)) {
    stored.assign(component);
    return true;
  }
#endif
  bool found = false;
  // Several entries may differ only in case; the byte-smallest wins, so the pick does not depend
  // on enumeration order: "Foo" and "foo" both match "FOO" and "Foo" is taken.
  os::ForEachEntry(folder, [&](std::string_view name, unsigned char) {
    if (!EqualsNoCase(name, component)) return;
    if (!found || name < stored) stored.assign(name);
    found = true;
  });
  // Only a component that holds "~" and has the 8.3 shape pays for listing the folder and
  // computing its short names.
  if (!found && component.find('~') != std::string_view::npos && IsValidShortName(component)) {
    FolderListing listing;
    if (listing.Load(folder)) {
      std::string key;
      ShortNameBook::FolderKey(drive, driveRoot, folder, key);
      // An empty key, for a folder outside the drive or not UTF-8, leaves the listing without the
      // book, so its names are generated afresh.
      if (!key.empty()) listing.UseBook(&book, key);
      std::size_t i = listing.FindShortName(component);
      if (i != FolderListing::kNone) {
        stored.assign(listing.Name(i));
        found = true;
      }
    }
  }
  // The last lstat fills st with mode and size, and fails if the entry went away after it was
  // listed.
  return found && LStat(Child(folder, stored), st);
}

// An open descriptor, closed when it goes.
class FolderHandle {
 public:
  FolderHandle() = default;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The folders of a path resolved in one step when every one is named exactly as stored and
// none is a link: the common case, where walking component by component would cost one lstat
// each. False when the kernel refuses (a link, another case, an 8.3 name, a missing folder, no
// openat2): the caller then walks the path itself. handle keeps the folder open, so that its
// entry is looked up without walking the path again.
bool OpenFoldersExact(const fs::path& driveRoot, const std::vector<std::string_view>& parts,
                      std::size_t count, fs::path& folder, FolderHandle& handle) {
#ifdef _WIN32
  // The host would match any case: the walk checks each stored name itself.
  (void)driveRoot, (void)parts, (void)count, (void)folder, (void)handle;
  return false;
#else
  std::string path = driveRoot.native();
  for (std::size_t i = 0; i < count; ++i) {
    // A wildcard goes to the walk, which reports it as an invalid name rather than a missing
    // folder.
    if (HasWildcard(parts[i])) return false;
    path.append(1, '/').append(parts[i]);
  }
  struct open_how how {};
  // O_PATH only references the folder and needs no read permission; Map reopens it through "."
  // when a readable descriptor is wanted.
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  // Any link in the path makes openat2 fail, so links are followed only by the walk, which checks
  // that their target stays inside the drive.
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd < 0) return false;
  handle.Reset(static_cast<int>(fd));
  folder = std::move(path);
  return true;
#endif
}

}  // namespace

bool IsValidShortName(std::string_view name) {
  // At most 12 characters: an 8-character base, a dot and a 3-character extension. "README.TXT"
  // and "readme.txt" pass; "a.b.c" fails, its extension "b.c" holding a dot; ".txt" fails for its
  // empty base.
  if (name.empty() || name.size() > 12) return false;
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  return std::all_of(base.begin(), base.end(), IsShortNameChar) &&
         std::all_of(ext.begin(), ext.end(), IsShortNameChar);
}

#ifdef _WIN32
bool FolderListing::Load(const fs::path& folder) {
  Clear();
  return os::ForEachEntry(folder,
                          [this](std::string_view name, unsigned char type) { Add(name, type); }) &&
         (Sort(), true);
}

bool FolderListing::Load(int fd) {
  Clear();
  if (fd < 0) return false;
  bool loaded = os::ForEachEntryAt(
      fd, [this](std::string_view name, unsigned char type) { Add(name, type); });
  // errno is kept across close, so the caller still sees why the enumeration failed.
  int saved = errno;
  ::close(fd);
  errno = saved;
  if (loaded) Sort();
  return loaded;
}
#else
bool FolderListing::Load(const fs::path& folder) {
  return Load(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool FolderListing::Load(int fd) {
  Clear();
  if (fd < 0) return false;
  // On success fdopendir takes over fd and closedir below closes it; only on failure is fd closed
  // here.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") Add(name, entry->d_type);
  }
  ::closedir(dir);
  Sort();
  return true;
}
#endif

void FolderListing::Clear() {
  names_.clear();
  shortNames_.clear();
  entries_.clear();
  shortNamesDone_ = false;
  book_ = nullptr;
}

void FolderListing::Add(std::string_view name, unsigned char type) {
  // A backslash cannot be part of a Windows name: such a host entry has no Windows path.
  if (name.find('\\') != std::string_view::npos) return;
  // Each entry records where its name sits in names_, a run of NUL-ended strings; its short name
  // fields stay zero until ComputeShortNames fills them.
  entries_.push_back(
      {static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(name.size()), 0, 0, type});
  names_.append(name);
  names_.push_back('\0');
}

void FolderListing::Sort() {
  // Only the entries move; names_ is untouched, so every offset stays valid.
  std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
    return ListsBefore({names_.data() + a.offset, a.length}, {names_.data() + b.offset, b.length});
  });
}

std::string_view FolderListing::ShortName(std::size_t i) {
  // Computed on first use; an empty result means the entry needs none, being already an 8.3 name
  // or in a folder where every name is one.
  if (!shortNamesDone_) ComputeShortNames();
  return {shortNames_.data() + entries_[i].shortOffset, entries_[i].shortLength};
}

std::size_t FolderListing::IndexOf(std::string_view name) const {
  // Binary search in the sorted order; the match must be byte for byte, so "readme" does not find
  // "README".
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [this](const Entry& e, std::string_view n) {
                               return ListsBefore({names_.data() + e.offset, e.length}, n);
                             });
  if (it == entries_.end() || Name(static_cast<std::size_t>(it - entries_.begin())) != name) {
    return kNone;
  }
  return static_cast<std::size_t>(it - entries_.begin());
}

std::size_t FolderListing::FindShortName(std::string_view name) {
  if (!shortNamesDone_) ComputeShortNames();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // Entries without a generated short name are skipped: a name that already is 8.3 is found by
    // the case-blind match instead.
    if (entries_[i].shortLength != 0 && EqualsNoCase(ShortName(i), name)) return i;
  }
  return kNone;
}

void FolderListing::SetShortName(std::size_t i, std::string_view shortName) {
  entries_[i].shortOffset = static_cast<uint32_t>(shortNames_.size());
  entries_[i].shortLength = static_cast<uint32_t>(shortName.size());
  shortNames_ += shortName;
}

void FolderListing::ComputeShortNames() {
  // Set first so that the ShortName calls below do not come back here.
  shortNamesDone_ = true;
  shortNames_.clear();
  bool anyLong = false;
  for (std::size_t i = 0; i < entries_.size() && !anyLong; ++i)
    anyLong = !IsValidShortName(Name(i));
  // When every name already is an 8.3 name, nothing is generated and the book is left alone.
  if (!anyLong) return;
  // Names that already are 8.3 names occupy their short form; generated ones must avoid them.
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // Stored upper case, so "readme.txt" occupies "README.TXT" for any generated name.
    if (IsValidShortName(Name(i))) taken.insert(UCase(Name(i)));
  }
  for (Entry& entry : entries_) entry.shortLength = 0;

  // The names the book remembers come first: both lists are in enumeration order, so one merge
  // finds them.
  std::unique_lock<std::mutex> lock;
  // When the book is used, its lock is held from reading this folder's entry to the write-back at
  // the end, so another listing of the same folder cannot interleave.
  std::string* recorded = nullptr;
  if (book_ != nullptr && !bookKey_.empty()) {
    lock = std::unique_lock(book_->mutex_);
    auto it = book_->folders_.find(bookKey_);
    if (it != book_->folders_.end()) recorded = &it->second;
  }
  std::size_t recordedCount = 0;
  std::size_t kept = 0;
  if (recorded != nullptr) {
    std::size_t i = 0;
    // The book's text holds long-name NUL short-name NUL pairs sorted like the entries, so i only
    // moves forward.
    for (std::size_t at = 0; at < recorded->size();) {
      std::string_view longName(recorded->data() + at);
      at += longName.size() + 1;
      std::string_view shortName(recorded->data() + at);
      at += shortName.size() + 1;
      ++recordedCount;
      while (i < entries_.size() && ListsBefore(Name(i), longName)) ++i;
      // A remembered name whose entry is gone, or that now is an 8.3 name itself, is passed over
      // and, on write-back, forgotten.
      if (i == entries_.size() || Name(i) != longName || IsValidShortName(longName)) continue;
      // An entry since created under this very name keeps it; this one gets a new one.
      if (!taken.insert(std::string(shortName)).second) continue;
      SetShortName(i, shortName);
      ++kept;
    }
  }

  // Numbers continue per basis, so two names that cut to "PROGRA." get ~1 and ~2.
  std::unordered_map<std::string, uint32_t> nextNumber;  // per "BASE.EXT" basis
  std::string base;
  std::string ext;
  std::string candidate;
  std::string key;
  bool handedOut = false;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::string_view name = Name(i);
    if (IsValidShortName(name) || entries_[i].shortLength != 0) continue;
    // Leading dots are dropped, so ".profile" has no extension and its base is "PROFIL".
    std::string_view trimmed = name;
    while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
    // The last dot starts the extension: "my.archive.tar.gz" gives base "MYARCH", the inner dots
    // dropped, and extension "GZ".
    std::size_t dot = trimmed.rfind('.');
    ShortPart(trimmed.substr(0, dot), 6, base);
    ShortPart(dot == std::string_view::npos ? std::string_view() : trimmed.substr(dot + 1), 3, ext);
    if (base.empty()) base.push_back('_');
    key.assign(base).append(".").append(ext);
    uint32_t& number = nextNumber[key];
    if (number == 0) number = 1;
    while (true) {
      char tail[16];
      std::size_t tailLength =
          static_cast<std::size_t>(std::snprintf(tail, sizeof tail, "~%u", number++));
      // The base is cut so base and tail fit 8 characters: "~1" leaves room for 6, "PROGRA~1";
      // "~10" leaves 5, "PROGR~10".
      candidate.assign(base, 0, tailLength < 8 ? std::min(base.size(), 8 - tailLength) : 0);
      candidate.append(tail, tailLength);
      if (!ext.empty()) candidate.append(".").append(ext);
      // A candidate held by an 8.3 entry or an earlier name is skipped for the next number.
      if (taken.insert(candidate).second) break;
    }
    SetShortName(i, candidate);
    // Only valid UTF-8 names count as new for the book, which is stored as JSON.
    if (IsValidUtf8(name)) handedOut = true;
  }

  // Remember what was handed out, and forget the entries that are gone.
  if (book_ == nullptr || bookKey_.empty() || (!handedOut && kept == recordedCount)) return;
  // Reached only when a new name was handed out or a remembered pair was dropped, the latter
  // forcing a rewrite so the book forgets it; the lock is taken here when the book had no entry
  // for this folder.
  if (!lock.owns_lock()) lock = std::unique_lock(book_->mutex_);
  std::string names;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].shortLength == 0 || !IsValidUtf8(Name(i))) continue;
    names.append(Name(i)).push_back('\0');
    names.append(ShortName(i)).push_back('\0');
  }
  // The folder's whole text is replaced, kept names included, in entry order, the sorted order
  // that the merge above needs.
  book_->folders_[bookKey_] = std::move(names);
  book_->dirty_ = true;
}

bool ShortNameBook::Load(std::string_view json, std::string& error) {
  // Parsing without exceptions: malformed text comes back as a discarded value.
  nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    error = "not a JSON object";
    return false;
  }
  std::unordered_map<std::string, std::string> folders;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [folder, names] : doc.items()) {
    if (!names.is_object()) {
      error = "\"" + folder + "\" is not an object of names";
      return false;
    }
    pairs.clear();
    for (const auto& [longName, shortName] : names.items()) {
      // Each pair must map a non-empty long name without separators, not itself 8.3, onto a valid
      // 8.3 name; one bad pair refuses the whole document.
      if (!shortName.is_string() || !IsValidShortName(shortName.get<std::string>()) ||
          IsValidShortName(longName) || longName.empty() ||
          longName.find_first_of("\\/") != std::string::npos) {
        error = "\"" + folder + "\": \"" + longName + "\" has no valid 8.3 name";
        return false;
      }
      pairs.emplace_back(longName, UCase(shortName.get<std::string>()));
    }
    // Sorted the way ComputeShortNames merges them against a folder listing; short names are upper
    // case, as generated ones are.
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return ListsBefore(a.first, b.first); });
    std::string& blob = folders[folder];
    for (const auto& [longName, shortName] : pairs) {
      blob.append(longName).push_back('\0');
      blob.append(shortName).push_back('\0');
    }
  }
  // The new map replaces the old only once the whole document passed, so a refused document leaves
  // the book as it was; it now matches what was read, so it is not dirty.
  std::lock_guard lock(mutex_);
  folders_ = std::move(folders);
  dirty_ = false;
  return true;
}

std::string ShortNameBook::ToJson() const {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  std::lock_guard lock(mutex_);
  std::vector<const std::string*> keys;
  for (const auto& entry : folders_) {
    if (!entry.second.empty()) keys.push_back(&entry.first);
  }
  // Keys sorted by bytes, so the same book always writes the same text; dump(1) indents by one
  // space.
  std::sort(keys.begin(), keys.end(),
            [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* key : keys) {
    nlohmann::ordered_json names = nlohmann::ordered_json::object();
    const std::string& blob = folders_.at(*key);
    for (std::size_t at = 0; at < blob.size();) {
      std::string longName(blob.data() + at);
      at += longName.size() + 1;
      std::string shortName(blob.data() + at);
      at += shortName.size() + 1;
      names[longName] = shortName;
    }
    doc[*key] = std::move(names);
  }
  return doc.dump(1) + "\n";
}

bool ShortNameBook::Dirty() const {
  std::lock_guard lock(mutex_);
  return dirty_;
}

void ShortNameBook::ClearDirty() {
  std::lock_guard lock(mutex_);
  dirty_ = false;
}

void ShortNameBook::FolderKey(char drive, const fs::path& driveRoot, const fs::path& folder,
                              std::string& key) {
  key.clear();
  const auto& root = driveRoot.native();
  const auto& native = folder.native();
  // The folder must be driveRoot itself or below it at a separator: root "/img/drives/C" does not
  // contain "/img/drives/CD".
  if (native.compare(0, root.size(), root) != 0 ||
      (native.size() > root.size() && native[root.size()] != fs::path::preferred_separator)) {
    return;
  }
#ifdef _WIN32
  const std::string path = os::HostPathToUtf8(folder);
  const std::size_t rootSize = os::HostPathToUtf8(driveRoot).size();
  constexpr char kSeparator = '\\';
#else
  const std::string& path = native;
  const std::size_t rootSize = root.size();
  constexpr char kSeparator = '/';
#endif
  // Example: drive 'c', root "/img/drives/C" and folder "/img/drives/C/WINDOWS//system32/" give
  // "C:\WINDOWS\system32"; the root itself gives "C:\". Repeated separators collapse and a
  // trailing one is dropped.
  key.assign(1, UpperAscii(drive)).append(":\\");
  for (std::size_t i = rootSize; i < path.size(); ++i) {
    if (path[i] == kSeparator) {
      if (key.back() != '\\') key += '\\';
    } else {
      key += path[i];
    }
  }
  if (key.size() > 3 && key.back() == '\\') key.pop_back();
  // A key that is not valid UTF-8 is cleared, so such a folder does without the book.
  if (!IsValidUtf8(key)) key.clear();
}

PathMapper::PathMapper(fs::path machineRoot, const MachineState& state)
    : machineRoot_(std::move(machineRoot)), state_(state) {}

uint32_t PathMapper::Parse(std::string_view path, Parsed& out) const {
  // The ANSI functions see a C string: a NUL ends the path.
  if (std::size_t nul = path.find('\0'); nul != std::string_view::npos) path = path.substr(0, nul);
  if (path.size() >= 4 && IsSeparator(path[0]) && path[2] == '?' && IsSeparator(path[3]) &&
      (IsSeparator(path[1]) || path[1] == '?')) {
    path.remove_prefix(4);
  }
  // Only absolute drive paths map: "foo", "\foo" and "\\server\share" are path not found, as is a
  // letter absent from the machine's drives.
  if (path.size() < 2 || path[1] != ':' || !IsLetter(path[0])) return os::kErrorPathNotFound;
  out.drive = UpperAscii(path[0]);
  if (!state_.drives.contains(out.drive)) return os::kErrorPathNotFound;
  out.parts.clear();
  std::string_view rest = path.substr(2);
  out.trailingSeparator = !rest.empty() && IsSeparator(rest.back());
  // Runs of separators count as one; "." is dropped and ".." removes the last part but never goes
  // above the root, so "C:\a\.\..\..\b" gives the single part "b". Parts view the caller's text,
  // which must outlive out.
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    std::size_t start = i;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    if (i == start) break;
    std::string_view part = rest.substr(start, i - start);
    if (part == ".") continue;
    if (part == "..") {
      if (!out.parts.empty()) out.parts.pop_back();
      continue;
    }
    out.parts.push_back(part);
  }
  return os::kErrorSuccess;
}

uint32_t PathMapper::DriveRoot(char letter, fs::path& out) const {
  letter = UpperAscii(letter);
  if (letter < 'A' || letter > 'Z' || !state_.drives.contains(letter)) {
    return os::kErrorPathNotFound;
  }
  std::lock_guard lock(rootsMutex_);
  // One canonical root per letter, found once under the mutex; failures are not cached, so a drive
  // folder made later is found on the next call.
  std::optional<fs::path>& cached = roots_[letter - 'A'];
  if (!cached) {
    std::error_code ec;
    fs::path root = os::HostCanonical(DriveFolder(machineRoot_, letter), ec);
    // A drive listed in machine.json with no folder behaves as not ready.
    if (ec || !fs::is_directory(root, ec)) return os::kErrorNotReady;
    cached = std::move(root);
  }
  out = *cached;
  return os::kErrorSuccess;
}

bool PathMapper::InsideDrive(const fs::path& canonical, const fs::path& driveRoot) const {
  // The root itself counts, as does anything under it at a separator; the comparison is by bytes
  // on canonical paths.
  const auto& path = canonical.native();
  const auto& root = driveRoot.native();
  return path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == fs::path::preferred_separator);
}

uint32_t PathMapper::Map(std::string_view windowsPath, Lookup lookup, MappedPath& out,
                         std::vector<PathStep>* steps, int* folderFd) const {
  // Reset first, so every early return leaves -1; a descriptor set at the end is the caller's to
  // close.
  if (folderFd != nullptr) *folderFd = -1;
  Parsed parsed;
  if (uint32_t error = Parse(windowsPath, parsed)) return error;
  out = MappedPath{};
  if (uint32_t error = DriveRoot(parsed.drive, out.driveRoot)) return error;
  if (steps != nullptr) steps->clear();
  out.drive = parsed.drive;
  out.trailingSeparator = parsed.trailingSeparator;
  out.windows.assign(1, parsed.drive).append(":\\");
  HostStat st{};
  if (parsed.parts.empty()) {
    out.host = out.folder = out.driveRoot;
    out.isRoot = out.exists = true;
    // The root counts as an existing folder even if lstat fails.
    out.mode = LStat(out.host, st) ? st.st_mode : S_IFDIR;
    return os::kErrorSuccess;
  }
  fs::path folder = out.driveRoot;
  std::string stored;
  std::size_t first = 0;
  // Every part but the last must be a folder; the last is handled by lookup.
  const std::size_t folders = parsed.parts.size() - 1;
  FolderHandle handle;
  // Tried only when no steps are recorded and there are at least two folders; for one folder the
  // walk costs a single lookup anyway.
  if (steps == nullptr && folders > 1 &&
      OpenFoldersExact(out.driveRoot, parsed.parts, folders, folder, handle)) {
    // On success the given parts are the stored names, so they enter the Windows path as given.
    for (std::size_t i = 0; i < folders; ++i) out.windows.append(parsed.parts[i]).append("\\");
    first = folders;
  }
  for (std::size_t i = first; i < folders; ++i) {
    std::string_view part = parsed.parts[i];
    if (HasWildcard(part)) return os::kErrorInvalidName;
    if (!MatchEntry(folder, part, stored, st, shortNames_, out.drive, out.driveRoot)) {
      return os::kErrorPathNotFound;
    }
    // steps pairs each folder with the stored name of the entry in it, for ShortPath.
    if (steps != nullptr) steps->push_back({folder, stored});
    out.windows.append(stored).append("\\");
    fs::path next = Child(folder, stored);
    if (S_ISDIR(st.st_mode)) {
      folder = std::move(next);
      continue;
    }
    // A file used as a folder is path not found; a link is followed only to a folder inside the
    // drive, and pointing outside it is access denied.
    if (!S_ISLNK(st.st_mode)) return os::kErrorPathNotFound;
    std::error_code ec;
    fs::path target = os::HostCanonical(next, ec);
    if (ec) return os::kErrorPathNotFound;
    if (!InsideDrive(target, out.driveRoot)) return os::kErrorAccessDenied;
    if (!fs::is_directory(target, ec)) return os::kErrorPathNotFound;
    // The walk goes on in the target, while the Windows path keeps the link's own name.
    folder = std::move(target);
  }
  std::string_view last = parsed.parts.back();
  out.folder = folder;
  out.givenName.assign(last);
  out.inRoot = parsed.parts.size() == 1;
  if (lookup == Lookup::kParentOnly) {
    // For kParentOnly the last name is taken as given, wildcards and all, and exists stays false.
    out.name.assign(last);
  } else {
    if (HasWildcard(last)) return os::kErrorInvalidName;
    // The exact name first, through the folder already open when there is one.
    bool exact = false;
    // With the folder open, fstatat tests the exact name without walking the path again; on a miss
    // MatchEntry tries case and 8.3 names.
    if (handle.Get() >= 0) {
      stored.assign(last);
      exact = ::fstatat(handle.Get(), stored.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    if (exact || MatchEntry(folder, last, stored, st, shortNames_, out.drive, out.driveRoot)) {
      out.exists = true;
      out.name = std::move(stored);
      out.mode = st.st_mode;
      out.size = static_cast<uint64_t>(st.st_size);
      if (steps != nullptr) steps->push_back({folder, out.name});
    } else if (lookup == Lookup::kExisting) {
      // A missing last part is file not found, unlike a missing folder, which is path not found.
      return os::kErrorFileNotFound;
    } else {
      // For kCreate the new entry takes the name as given.
      out.name.assign(last);
    }
  }
  out.host = Child(folder, out.name);
  out.windows += out.name;
  // The handle is an O_PATH one: reopening it through "." reads the folder without resolving
  // its path again.
  if (folderFd != nullptr && handle.Get() >= 0) {
    *folderFd = ::openat(handle.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  return os::kErrorSuccess;
}

uint32_t PathMapper::ContentPath(const MappedPath& mapped, fs::path& out) const {
  // Only an existing entry has content; a link resolves to its canonical target, which must lie
  // inside the drive, while anything else is its own host path.
  if (!mapped.exists) return os::kErrorFileNotFound;
  if (!S_ISLNK(mapped.mode)) {
    out = mapped.host;
    return os::kErrorSuccess;
  }
  std::error_code ec;
  fs::path target = os::HostCanonical(mapped.host, ec);
  if (ec) return os::kErrorFileNotFound;
  if (!InsideDrive(target, mapped.driveRoot)) return os::kErrorAccessDenied;
  out = std::move(target);
  return os::kErrorSuccess;
}

std::optional<fs::path> PathMapper::HostPath(std::string_view windowsPath) const {
  MappedPath mapped;
  if (Map(windowsPath, Lookup::kExisting, mapped) != os::kErrorSuccess) return std::nullopt;
  return std::move(mapped.host);
}

std::optional<fs::path> PathMapper::HostPathForCreate(std::string_view windowsPath) const {
  MappedPath mapped;
  if (Map(windowsPath, Lookup::kCreate, mapped) != os::kErrorSuccess) return std::nullopt;
  return std::move(mapped.host);
}

std::optional<std::string> PathMapper::CanonicalPath(std::string_view windowsPath) const {
  MappedPath mapped;
  // The Windows path as the walk built it, each name in its stored spelling: "c:\windows" gives
  // "C:\WINDOWS" when the host folder is named so.
  if (Map(windowsPath, Lookup::kExisting, mapped) != os::kErrorSuccess) return std::nullopt;
  return std::move(mapped.windows);
}

std::optional<std::string> PathMapper::WindowsPathOf(const fs::path& hostPath) const {
  fs::path path = hostPath.lexically_normal();
  for (const auto& [letter, type] : state_.drives) {
    // Each drive is tried by its folder as written and by its canonical root, so a host path
    // reached either way maps; a root that cannot be found stays empty and is skipped. Drives go
    // in letter order and the first root containing the path wins.
    fs::path roots[2] = {DriveFolder(machineRoot_, letter).lexically_normal(), {}};
    DriveRoot(letter, roots[1]);
    for (const fs::path& root : roots) {
      if (root.empty()) continue;
      fs::path relative = path.lexically_relative(root);
      // An empty result or one starting with ".." lies outside this root; the root itself gives
      // "." and so "C:\".
      if (relative.empty() || *relative.begin() == "..") continue;
      std::string windows(1, letter);
      windows += ":\\";
      bool first = true;
      for (const fs::path& part : relative) {
        if (part == "." || part.empty()) continue;
        if (!first) windows += '\\';
        windows += os::HostPathToUtf8(part);
        first = false;
      }
      return windows;
    }
  }
  return std::nullopt;
}

uint32_t PathMapper::ShortPath(std::string_view windowsPath, std::string& out) const {
  MappedPath mapped;
  std::vector<PathStep> steps;
  // Map records each folder with the stored name of each part, so every part is looked up in its
  // own folder's listing.
  if (uint32_t error = Map(windowsPath, Lookup::kExisting, mapped, &steps)) return error;
  out.assign(1, mapped.drive).append(":\\");
  FolderListing listing;
  std::string key;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const PathStep& step = steps[i];
    if (i != 0) out += '\\';
    std::string_view shortName;
    // Names already in 8.3 form stay; for the others the folder is listed with its book, which
    // Load drops so it is set again per folder, and a failed listing or a name without a short
    // form keeps the long name.
    if (!IsValidShortName(step.name) && listing.Load(step.folder)) {
      ShortNameBook::FolderKey(mapped.drive, mapped.driveRoot, step.folder, key);
      if (!key.empty()) listing.UseBook(&shortNames_, key);
      std::size_t index = listing.IndexOf(step.name);
      if (index != FolderListing::kNone) shortName = listing.ShortName(index);
    }
    out += shortName.empty() ? std::string_view(step.name) : shortName;
  }
  // A trailing separator is kept, except at the root, where "C:\" already ends in one.
  if (mapped.trailingSeparator && !mapped.isRoot) out += '\\';
  return os::kErrorSuccess;
}

uint32_t PathMapper::Normalize(std::string_view windowsPath, std::string& out) const {
  Parsed parsed;
  if (uint32_t error = Parse(windowsPath, parsed)) return error;
  // Only the drive is checked against machine.json; nothing on the host is read: "c:/a/./b/../c/"
  // gives "C:\a\c", dropping the trailing separator.
  out.assign(1, parsed.drive).append(":\\");
  for (std::size_t i = 0; i < parsed.parts.size(); ++i) {
    if (i != 0) out += '\\';
    out += parsed.parts[i];
  }
  return os::kErrorSuccess;
}

fs::path DriveFolder(const fs::path& machineRoot, char letter) {
  return machineRoot / kDrivesFolder / std::string(1, UpperAscii(letter));
}

}  // namespace vornex::emulated
