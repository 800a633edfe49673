// Maps the Windows paths of a machine image onto host paths under its drive folders: drive
// letters, both separators, case-insensitive components, 8.3 names, links kept inside drives.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/emulated/machine_state.h"

namespace vornex::emulated {

// The image folder that holds one folder per drive letter, and the host folder of one drive
// ("drives/C"; the letter upper-cased).
inline constexpr std::string_view kDrivesFolder = "drives";
std::filesystem::path DriveFolder(const std::filesystem::path& machineRoot, char letter);

// True when name is already a valid 8.3 name (case ignored, as NTFS tests it): a base of 1-8
// characters, at most one dot, an extension of 1-3 characters, only characters 8.3 allows.
bool IsValidShortName(std::string_view name);

class FolderListing;

// The 8.3 names a machine has handed out, folder by folder. Windows stores an entry's short name
// with the entry when it is created, so it never changes while siblings come and go; the host
// keeps no short names, so the image remembers those it gave ("shortnames.json": an object of
// Windows folder paths, each an object of long name to short name). Names that are not valid
// UTF-8 are not remembered (their short names are derived afresh each time). Thread-safe.
class ShortNameBook {
 public:
  // Replaces the book with the JSON text; false (with error) when it is malformed.
  bool Load(std::string_view json, std::string& error);
  std::string ToJson() const;
  // Set when a short name was handed out or an entry that had one is gone.
  bool Dirty() const;
  void ClearDirty();
  // The book's key of a host folder below a drive root: "C:\Dir\Sub" ("C:\" for the root);
  // empty when folder lies outside driveRoot.
  static void FolderKey(char drive, const std::filesystem::path& driveRoot,
                        const std::filesystem::path& folder, std::string& key);

 private:
  friend class FolderListing;
  mutable std::mutex mutex_;
  // Folder key -> "long\0SHORT\0" pairs back to back, in enumeration order of the long names:
  // one string per folder, so that a listing settles its names in one merge, allocating nothing
  // per entry.
  std::unordered_map<std::string, std::string> folders_;
  bool dirty_ = false;
};

// One host folder's entries in Windows enumeration order (sorted by the upper-cased name), with
// their 8.3 names. "." and ".." are not entries. With a ShortNameBook, an entry keeps the short
// name the book has for it and a new one is generated with the lowest number still free, then
// remembered; without one, short names are derived from the listing alone (numbered in
// enumeration order, so that a new entry may renumber the ones after it).
class FolderListing {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Reads the folder; false (errno set) when it cannot be opened.
  bool Load(const std::filesystem::path& folder);
  // Reads the folder open as fd, which it takes over (closed in every case).
  bool Load(int fd);
  // After Load: the short names of this folder (folderKey, ShortNameBook::FolderKey) are the
  // ones book remembers, and those handed out are remembered there.
  void UseBook(ShortNameBook* book, std::string_view folderKey) {
    book_ = book;
    bookKey_.assign(folderKey);
  }
  std::size_t Count() const { return entries_.size(); }
  std::string_view Name(std::size_t i) const {
    return {names_.data() + entries_[i].offset, entries_[i].length};
  }
  // The same name as a C string (for the *at system calls).
  const char* CName(std::size_t i) const { return names_.data() + entries_[i].offset; }
  // The host's entry type from the folder read (DT_DIR, DT_LNK...; DT_UNKNOWN when the host file
  // system does not say): lets a walk tell folders from files without a stat per entry.
  unsigned char Type(std::size_t i) const { return entries_[i].type; }
  // The generated "FIRST6~1.EXT" name, numbered within the folder in enumeration order; empty
  // when the entry's name is already a valid 8.3 name.
  std::string_view ShortName(std::size_t i);
  // The entry whose long name is exactly name, kNone when absent.
  std::size_t IndexOf(std::string_view name) const;
  // The entry whose generated 8.3 name is name (case ignored), kNone when none.
  std::size_t FindShortName(std::string_view name);

 private:
  struct Entry {
    uint32_t offset;
    uint32_t length;
    uint32_t shortOffset;
    uint32_t shortLength;
    unsigned char type;
  };
  void Clear();
  void Add(std::string_view name, unsigned char type);
  void Sort();
  void ComputeShortNames();
  void SetShortName(std::size_t i, std::string_view shortName);

  std::string names_;  // every name back to back, NUL-terminated: no allocation per entry
  std::string shortNames_;
  std::vector<Entry> entries_;
  bool shortNamesDone_ = false;
  ShortNameBook* book_ = nullptr;
  std::string bookKey_;
};

// A Windows path resolved onto the host.
struct MappedPath {
  std::filesystem::path host;       // the entry itself: a link in the last place is not followed
  std::filesystem::path folder;     // the host folder that holds it (the drive root for a root)
  std::filesystem::path driveRoot;  // canonical host folder of the drive
  std::string windows;              // full Windows path, stored case ("C:\Dir\File.txt")
  std::string name;                 // last component: stored case when it exists, else as given
  std::string givenName;            // last component as the path gave it
  char drive = 0;
  bool exists = false;
  bool isRoot = false;             // the path is a drive root
  bool inRoot = false;             // the entry lies directly in a drive root
  bool trailingSeparator = false;  // the path ended in a separator
  mode_t mode = 0;                 // lstat mode when it exists
  uint64_t size = 0;
};

// One component of a resolved path: the host folder holding it and its stored name.
struct PathStep {
  std::filesystem::path folder;
  std::string name;
};

// How much of a path must exist.
enum class Lookup {
  kExisting,    // the entry must exist: kErrorFileNotFound, or kErrorPathNotFound for a folder
  kCreate,      // its folder must exist (kErrorPathNotFound); the entry may be missing
  kParentOnly,  // its folder must exist; the last component is not looked up (a pattern)
};

// Paths are "X:" + components; "\\?\" and "\??\" prefixes are accepted. Both separators count,
// repeated ones collapse, "." is skipped and ".." stops at the drive root. A component matches
// its entry without regard to case (every letter, base/text.h), or by the entry's 8.3 name. A link
// met in the middle of a path is followed only when its target lies inside the same drive folder;
// otherwise resolution fails with kErrorAccessDenied (the entry is there but may not be
// entered), and a dangling link gives kErrorPathNotFound. An unknown drive letter, or a path
// with no drive, gives kErrorPathNotFound; a known drive whose folder is missing gives
// kErrorNotReady; a wildcard in a name gives kErrorInvalidName.
class PathMapper {
 public:
  PathMapper(std::filesystem::path machineRoot, const MachineState& state);

  // The host path of an existing entry; nullopt when it does not exist or cannot be reached.
  std::optional<std::filesystem::path> HostPath(std::string_view windowsPath) const;
  // The host path for creating an entry: its folder must exist; the last component keeps the
  // case of an existing entry, else the case given. nullopt when the folder is missing.
  std::optional<std::filesystem::path> HostPathForCreate(std::string_view windowsPath) const;
  // The full Windows path of an existing entry with the stored case of every component.
  std::optional<std::string> CanonicalPath(std::string_view windowsPath) const;
  // The Windows path of a host path inside a drive folder; nullopt outside every drive.
  std::optional<std::string> WindowsPathOf(const std::filesystem::path& hostPath) const;

  // The forms with Win32 error codes. steps, when given, receives every component walked.
  // folderFd, when given, receives the entry's folder opened for reading when resolving it
  // opened it anyway (the caller then owns and closes it), else -1: a listing then need not
  // resolve the folder again.
  uint32_t Map(std::string_view windowsPath, Lookup lookup, MappedPath& out,
               std::vector<PathStep>* steps = nullptr, int* folderFd = nullptr) const;
  // The 8.3 form of an existing entry's path (GetShortPathName).
  uint32_t ShortPath(std::string_view windowsPath, std::string& out) const;
  // "X:\A\b" from the text alone (nothing on the host is read): separators, "." and ".."
  // settled, the drive letter upper-cased.
  uint32_t Normalize(std::string_view windowsPath, std::string& out) const;
  // The file that an existing entry's content lives in: the entry itself, or a link's target
  // when that target exists inside the drive folder (kErrorAccessDenied when it lies outside,
  // kErrorFileNotFound when it is missing).
  uint32_t ContentPath(const MappedPath& mapped, std::filesystem::path& out) const;
  // The canonical host folder of a drive; kErrorPathNotFound for an unknown letter,
  // kErrorNotReady when its folder is missing.
  uint32_t DriveRoot(char letter, std::filesystem::path& out) const;
  // The short names this machine has handed out.
  ShortNameBook& ShortNames() const { return shortNames_; }

 private:
  struct Parsed {
    char drive = 0;
    std::vector<std::string_view> parts;
    bool trailingSeparator = false;
  };
  uint32_t Parse(std::string_view windowsPath, Parsed& out) const;
  bool InsideDrive(const std::filesystem::path& canonical,
                   const std::filesystem::path& driveRoot) const;

  std::filesystem::path machineRoot_;
  const MachineState& state_;
  mutable std::mutex rootsMutex_;
  mutable std::optional<std::filesystem::path> roots_[26];
  mutable ShortNameBook shortNames_;
};

}  // namespace vornex::emulated
