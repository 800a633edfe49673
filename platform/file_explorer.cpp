/*
 * Provides file-system helpers over the current platform's file system: existence and attribute
 * checks, shallow and deep listings, a pattern search with a callback, move and delete with
 * retries mapped to module result codes, folder removal and creation, CR LF text files, path-name
 * conversion, canonical paths and shortcut targets. Each public function runs its body inside Trap
 * or IgnoreErrors and returns a preset default (false, zero, empty or a failure code) when the
 * body leaves early. Walks pump messages between entries. They also consult the per-thread
 * ScanProgressHook, installed with SetScanProgressHook, to announce locations and to stop when an
 * abort is requested.
 */
#include "platform/file_explorer.h"

#include <algorithm>
#include <vector>

#include "base/error.h"
#include "base/pump.h"
#include "base/text.h"
#include "platform/folder_paths.h"
#include "platform/os/platform.h"
#include "platform/path_match.h"
#include "platform/shell_link.h"
#include "store/kv_array.h"

namespace vornex::modKVFileExplorer {
namespace {

// The module name handed to Trap along with each function's own name.
constexpr std::string_view kModule = "modKVFileExplorer";
constexpr std::string_view kAllEntries = "*.*";
constexpr std::string_view kWininit = "WININIT.INI";
// The text written to WININIT.INI on Windows 98/ME. It is a [rename] section whose NUL= line,
// followed by the file's short name, asks the system to delete that file at the next start.
constexpr std::string_view kWininitRename = "[rename]\r\nNUL=";
constexpr std::string_view kLineBreak = "\r\n";
// The GetOSVersionInfo answers that select the WININIT.INI route.
constexpr std::string_view kOs98 = "98";
constexpr std::string_view kOsMe = "ME";
// GetLongPathName / GetShortPathName write into a 255-character buffer.
constexpr std::size_t kPathNameBuffer = 255;

// The hook is per thread, so walks on other threads neither announce through it nor stop on it. An
// empty hook means no reports and no abort.
thread_local ScanProgressHook tHook;

// Every file call goes to the current platform's file system, looked up afresh at each call.
os::FileSystem& Files() { return os::CurrentPlatform().Files(); }

// A hook without an abort callback never aborts.
bool Aborted() { return tHook.abortRequested && tHook.abortRequested(); }
void Announce(const std::string& location) {
  if (tHook.startingLocation) tHook.startingLocation(location);
}

// Ensures one trailing backslash for joining names; an empty folder becomes "\".
std::string WithBackslash(std::string_view folder) {
  std::string path(folder);
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

// Removes only one trailing backslash, so "C:\a\\" keeps one.
std::string_view WithoutTrailingBackslash(std::string_view path) {
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return path;
}

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }
bool IsFolder(const os::FindData& e) { return (e.attributes & os::kAttrDirectory) != 0; }
// Folders the walks descend into: never links, so a loop of links cannot trap a walk.
bool IsRealFolder(const os::FindData& e) {
  return IsFolder(e) && !(e.attributes & os::kAttrReparsePoint);
}

// The first match of a pattern; false when nothing matches.
bool FindFirst(std::string_view pattern, os::FindData& first) {
  bool found = false;
  Files().Find(pattern, [&](const os::FindData& e) {
    first = e;
    found = true;
    return false;
  });
  return found;
}

// Every entry of the folder matching pattern, "." and ".." left out; kindsOnly when the caller
// needs no more than names and which entries are folders (a much cheaper listing).
std::vector<os::FindData> ListEntries(std::string_view folder, std::string_view pattern,
                                      bool kindsOnly = false) {
  std::vector<os::FindData> entries;
  auto keep = [&](const os::FindData& e) {
    if (!IsDotEntry(e.name)) entries.push_back(e);
    return true;
  };
  // The pattern applies within this one folder only; subfolders are not searched here.
  std::string search = WithBackslash(folder) + std::string(pattern);
  if (kindsOnly) {
    Files().FindKinds(search, keep);
  } else {
    Files().Find(search, keep);
  }
  return entries;
}

// Leaves out of tree listings any path under three characters, any path ending in '.', and any
// with a "\.\" or "\..\" component. "C:\dir\name." is therefore skipped as well.
bool SkippedTreePath(std::string_view path) {
  return path.size() < 3 || path.back() == '.' || path.find("\\..\\") != std::string_view::npos ||
         path.find("\\.\\") != std::string_view::npos;
}

// FileTreeBuilder's walk, appending to out; false once the walk was aborted.
bool BuildTree(std::string_view folder, bool includeFolders, bool report,
               std::vector<std::string>& out) {
  std::string base = WithBackslash(folder);
  for (const auto& entry : ListEntries(base, kAllEntries)) {
    std::string path = base + entry.name;
    if (SkippedTreePath(path)) continue;
    bool descend = includeFolders && IsRealFolder(entry);
    out.push_back(path);
    if (Aborted()) return false;
    if (descend) {
      if (report) {
        if (Aborted()) return false;
        Announce(path);
      }
      // An abort deep in the tree returns false through every level, so the whole walk stops at
      // once.
      if (!BuildTree(path, true, report, out)) return false;
    }
    PumpMessages();
  }
  return true;
}

// Moves each string into the array, leaving the caller's vector holding empty strings.
std::shared_ptr<KVArray> ToKVArray(std::vector<std::string>& paths) {
  auto list = std::make_shared<KVArray>();
  list->Reserve(paths.size());
  for (auto& path : paths) list->Add(Variant(std::move(path)));
  return list;
}

// One kinds-only listing serves two passes. The first hands each file whose name matches pattern
// to testFile with its full path; the second walks every real subfolder, whatever its name. A
// subfolder is announced before the exclusion check, so an excluded folder is still reported but
// not searched. Exclusion is a case-sensitive substring test on the full subfolder path, and an
// empty exclusion excludes nothing.
bool SearchFolder(const std::string& base, std::string_view pattern, bool report,
                  std::string_view exclusion,
                  const std::function<void(const std::string&)>& testFile) {
  std::vector<os::FindData> entries = ListEntries(base, kAllEntries, true);
  for (const auto& entry : entries) {
    if (IsFolder(entry) || !PathMatchSpec(entry.name, pattern)) continue;
    if (Aborted()) return false;
    testFile(base + entry.name);
    PumpMessages();
  }
  for (const auto& entry : entries) {
    if (!IsRealFolder(entry)) continue;
    if (Aborted()) return false;
    std::string subfolder = base + entry.name;
    if (report) Announce(subfolder);
    if (!exclusion.empty() && subfolder.find(exclusion) != std::string::npos) continue;
    if (!SearchFolder(subfolder + '\\', pattern, report, exclusion, testFile)) return false;
    PumpMessages();
  }
  return true;
}

// True for "X:" or "X:\" whatever X is; deeper paths are not roots.
bool IsDriveRoot(std::string_view path) {
  path = WithoutTrailingBackslash(path);
  return path.size() == 2 && path[1] == ':';
}

}  // namespace

// Installs hook for this thread and returns the hook it replaces, so a caller can restore it
// afterwards.
ScanProgressHook SetScanProgressHook(ScanProgressHook hook) {
  ScanProgressHook previous = tHook;
  tHook = hook;
  return previous;
}

bool FileExists(std::string_view path) {
  bool exists = false;
  Trap(kModule, "FileExists", [&] {
    // Needs at least two characters and a separator, so a bare name never counts even when such a
    // file exists.
    if (path.size() < 2 || path.find_first_of("\\/") == std::string_view::npos) return;
    os::FindData first;
    // The first match, wildcards allowed, counts when it has any attribute bit besides the
    // directory bit. An entry whose only bit is the directory bit does not count.
    exists = FindFirst(path, first) && (first.attributes & ~os::kAttrDirectory) != 0;
  });
  return exists;
}

bool FolderExists(std::string_view path) {
  bool exists = false;
  Trap(kModule, "FolderExists", [&] {
    std::string trimmed = Trim(path);
    std::string_view folder = WithoutTrailingBackslash(trimmed);
    // "C:" or "C:\" is decided by the machine's drive list, with letters compared without case,
    // not by a file search.
    if (folder.size() == 2 && folder[1] == ':') {
      // A drive exists when this machine has it.
      for (const auto& root : os::CurrentPlatform().Sh().LogicalDrives()) {
        if (!root.empty() && LowerAscii(root[0]) == LowerAscii(folder[0])) exists = true;
      }
      return;
    }
    if (folder.empty()) return;
    os::FindData first;
    // Otherwise the first match of the trimmed path, without its trailing backslash, must be a
    // folder.
    exists = FindFirst(folder, first) && IsFolder(first);
  });
  return exists;
}

bool FileIsReadOnlyAtt(std::string_view path) {
  bool readOnly = false;
  Trap(kModule, "FileIsReadOnlyAtt", [&] {
    uint32_t attributes = 0;
    // A failed attribute read answers false, just as for a file that is not read-only.
    readOnly = Files().GetAttributes(path, attributes) == os::kErrorSuccess &&
               (attributes & os::kAttrReadOnly) != 0;
  });
  return readOnly;
}

void FileClearAttributes(std::string_view path) {
  // Setting Normal clears read-only and the other bits, so later moves and deletes are not refused
  // because of them; any failure is ignored.
  IgnoreErrors([&] { Files().SetAttributes(path, os::kAttrNormal); });
}

bool IsDirectory(std::string_view path) {
  bool folder = false;
  IgnoreErrors([&] {
    uint32_t attributes = 0;
    folder = Files().GetAttributes(path, attributes) == os::kErrorSuccess &&
             (attributes & os::kAttrDirectory) != 0;
  });
  return folder;
}

// Returns zero both for an empty file and when the length cannot be read.
int64_t FileLength(std::string_view path) {
  int64_t length = 0;
  IgnoreErrors([&] {
    uint64_t size = 0;
    if (Files().GetLength(path, size) == os::kErrorSuccess) length = static_cast<int64_t>(size);
  });
  return length;
}

// Returns bare entry names, not full paths, in listing order; ListEntries has already dropped "."
// and "..". Messages are pumped after each name.
Collection<std::string> FilesListShallow(std::string_view folder, std::string_view pattern) {
  Collection<std::string> names;
  Trap(kModule, "FilesListShallow", [&] {
    for (auto& entry : ListEntries(folder, pattern)) {
      if (entry.name.find("\\.\\") != std::string::npos ||
          entry.name.find("\\..\\") != std::string::npos) {
        continue;
      }
      names.Add(std::move(entry.name));
      PumpMessages();
    }
  });
  return names;
}

// The same listing as FilesListShallow, collected into a KVArray.
std::shared_ptr<KVArray> FilesListShallowKVArray(std::string_view folder,
                                                 std::string_view pattern) {
  auto list = std::make_shared<KVArray>();
  Trap(kModule, "FilesListShallowKVArray", [&] {
    for (auto& entry : ListEntries(folder, pattern)) {
      list->Add(Variant(std::move(entry.name)));
      PumpMessages();
    }
  });
  return list;
}

// Returns the names of subfolders, links to folders included, since only the folder bit is
// checked.
Collection<std::string> FoldersList(std::string_view folder) {
  Collection<std::string> names;
  Trap(kModule, "FoldersList", [&] {
    for (auto& entry : ListEntries(folder, kAllEntries)) {
      if (IsFolder(entry)) names.Add(std::move(entry.name));
    }
  });
  return names;
}

// Counts files and folders alike; RemoveContents uses a zero count to tell that a folder is empty.
int32_t FilesCountShallow(std::string_view folder, std::string_view pattern) {
  int32_t count = 0;
  Trap(kModule, "FilesCountShallow", [&] {
    Files().Find(WithBackslash(folder) + std::string(pattern), [&](const os::FindData& e) {
      if (!IsDotEntry(e.name)) ++count;
      return true;
    });
  });
  return count;
}

std::shared_ptr<KVArray> FilesListDeep(std::string_view folder, bool includeFolders, bool report) {
  std::vector<std::string> paths;
  Trap(kModule, "FilesListDeep", [&] {
    std::string base = WithBackslash(folder);
    // At the first level every entry, file or folder, is listed in full and announced when
    // reporting, before any subfolder is walked.
    std::vector<os::FindData> entries = ListEntries(base, kAllEntries);
    for (const auto& entry : entries) {
      std::string path = base + entry.name;
      if (report) {
        if (Aborted()) return;
        Announce(path);
      }
      paths.push_back(std::move(path));
      if (Aborted()) return;
      PumpMessages();
    }
    for (const auto& entry : entries) {
      // Folders whose names start with '.' are skipped here, as are links, although the
      // first-level pass already listed them.
      if (!IsRealFolder(entry) || entry.name.front() == '.') continue;
      // The subfolder's walk lands in place; its paths are then taken over one by one, each
      // announced before it counts, and an abort keeps only those taken over.
      std::size_t start = paths.size();
      // BuildTree's abort result is not read; the loop below checks Aborted itself for each path
      // it takes over.
      BuildTree(base + entry.name, includeFolders, report, paths);
      for (std::size_t i = start; i < paths.size(); ++i) {
        if (report) {
          if (Aborted()) {
            // An abort before path i is announced drops that path. With five paths before the walk
            // and three added, an abort here at index 6 keeps indices 0 to 5.
            paths.resize(i);
            return;
          }
          Announce(paths[i]);
        }
        if (Aborted()) {
          // Once announced, path i counts, so it stays: the same abort here keeps indices 0 to 6.
          paths.resize(i + 1);
          return;
        }
      }
    }
  });
  return ToKVArray(paths);
}

std::shared_ptr<KVArray> FileTreeBuilder(std::string_view folder, bool includeFolders,
                                         bool report) {
  std::vector<std::string> paths;
  // Whatever the walk gathered before an abort or a trapped error is returned.
  Trap(kModule, "FileTreeBuilder", [&] { BuildTree(folder, includeFolders, report, paths); });
  return ToKVArray(paths);
}

// Results reach the caller only through testFile, which is called once per matching file as the
// search finds it.
void FilesListSearch(std::string_view folder, std::string_view pattern, bool report,
                     std::string_view exclusion,
                     const std::function<void(const std::string& filePath)>& testFile) {
  Trap(kModule, "FilesListSearch",
       [&] { SearchFolder(WithBackslash(folder), pattern, report, exclusion, testFile); });
}

// Returns the full paths of the files directly in folder whose names match pattern. Subfolders are
// not searched, and an abort returns what was gathered so far.
std::shared_ptr<KVArray> GetFileInformation(std::string_view folder, std::string_view pattern,
                                            bool report) {
  auto list = std::make_shared<KVArray>();
  Trap(kModule, "GetFileInformation", [&] {
    std::string base = WithBackslash(folder);
    for (const auto& entry : ListEntries(base, kAllEntries)) {
      if (IsFolder(entry) || !PathMatchSpec(entry.name, pattern)) continue;
      if (Aborted()) return;
      std::string path = base + entry.name;
      if (report) Announce(path);
      list->Add(Variant(std::move(path)));
      PumpMessages();
    }
  });
  return list;
}

std::string FilePathFromFileSearch(std::string_view path) {
  std::string found;
  Trap(kModule, "FilePathFromFileSearch", [&] {
    os::FindData match;
    bool any = false;
    Files().Find(path, [&](const os::FindData& e) {
      // Passes over "." and ".."; the first other match ends the search.
      if (IsDotEntry(e.name)) return true;
      match = e;
      any = true;
      return false;
    });
    // A match with no attribute bit besides the directory bit counts as not found, the same test
    // FileExists makes.
    if (!any || (match.attributes & ~os::kAttrDirectory) == 0) return;
    // The result keeps path's folder part up to its last backslash, and a path without one yields
    // the bare name. Forward slashes are not looked for.
    std::size_t slash = path.rfind('\\');
    std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    found = std::string(folder) + match.name;
  });
  return found;
}

// Returns every non-folder match, each prefixed with the folder part of path as in
// FilePathFromFileSearch.
std::vector<std::string> FilePathsFromFileSearch(std::string_view path) {
  std::vector<std::string> found;
  Trap(kModule, "FilePathsFromFileSearch", [&] {
    std::size_t slash = path.rfind('\\');
    std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    Files().Find(path, [&](const os::FindData& e) {
      if (!IsDotEntry(e.name) && !IsFolder(e)) found.push_back(std::string(folder) + e.name);
      return true;
    });
  });
  return found;
}

int32_t FileMove(std::string_view source, std::string_view destination) {
  int32_t code = kFileMoveFailed;
  Trap(kModule, "FileMove", [&] {
    // Read-only and similar bits are cleared before the first try. An access-denied result clears
    // them again and retries once.
    FileClearAttributes(source);
    uint32_t error = Files().MoveFile(source, destination);
    switch (error) {
      case os::kErrorSuccess:
        code = kFileMoveDone;
        break;
      case os::kErrorFileNotFound:
        code = kFileMoveNotFound;
        break;
      case os::kErrorAccessDenied:
        FileClearAttributes(source);
        code = Files().MoveFile(source, destination) == os::kErrorSuccess ? kFileMoveDone
                                                                          : kFileMoveFailed;
        break;
      // Sharing and lock violations are both reported as in use.
      case os::kErrorSharingViolation:
      case os::kErrorLockViolation:
        code = kFileMoveInUse;
        break;
      default:
        code = kFileMoveFailed;
        break;
    }
  });
  return code;
}

int32_t FileDelete(std::string_view path) {
  int32_t code = kFileDeleteFailed;
  Trap(kModule, "FileDelete", [&] {
    FileClearAttributes(path);
    uint32_t error = Files().DeleteFile(path);
    // A second plain attempt settles transient failures before the error decides.
    if (error == os::kErrorSuccess || Files().DeleteFile(path) == os::kErrorSuccess) {
      code = kFileDeleteDone;
      return;
    }
    switch (error) {
      case os::kErrorFileNotFound:
        code = kFileDeleteNotFound;
        break;
      case os::kErrorAccessDenied:
        FileClearAttributes(path);
        code = Files().DeleteFile(path) == os::kErrorSuccess ? kFileDeleteDone : kFileDeleteFailed;
        break;
      case os::kErrorSharingViolation:
      case os::kErrorLockViolation:
        code = kFileDeleteInUse;
        break;
      default:
        code = kFileDeleteFailed;
        break;
    }
  });
  return code;
}

bool FileDeleteReboot(std::string_view path) {
  bool done = false;
  Trap(kModule, "FileDeleteReboot", [&] {
    std::string osName = modFolderPaths::GetOSVersionInfo("");
    // Any system other than 98 and ME queues the delete with DeleteAtRestart.
    if (osName != kOs98 && osName != kOsMe) {
      done = Files().DeleteAtRestart(path) == os::kErrorSuccess;
      return;
    }
    std::string windows = modFolderPaths::GetPathWindows();
    // Without a Windows folder there is nowhere to write WININIT.INI, so the result stays false.
    if (windows.empty()) return;
    std::string wininit = windows + std::string(kWininit);
    std::string text = std::string(kWininitRename) + GetShortFileName(path);
    // An existing WININIT.INI gets a further [rename] section appended; otherwise a new file is
    // written.
    done = FileExists(wininit) ? TextFileAppend(text, wininit) : TextFileWrite(text, wininit);
  });
  return done;
}

namespace {
// Empties folder depth-first and then removes it. A subfolder with entries is emptied and removed
// by the recursive call, and an empty one is removed at once. Anything that is not a real folder,
// links to folders included, has its attributes cleared and is deleted as a file, with the delete
// results unchecked. The final FolderRemove is not forced, so it never calls back into this
// function.
void RemoveContents(std::string_view folder) {
  std::string base = WithBackslash(folder);
  for (const auto& entry : ListEntries(base, kAllEntries)) {
    std::string path = base + entry.name;
    if (IsRealFolder(entry)) {
      if (FilesCountShallow(path, kAllEntries) > 0) {
        RemoveContents(path);
      } else {
        FolderRemove(path, false);
      }
    } else {
      FileClearAttributes(path);
      Files().DeleteFile(path);
    }
    PumpMessages();
  }
  FolderRemove(folder, false);
}
}  // namespace

void RemoveDirectoryAllContents(std::string_view folder) {
  Trap(kModule, "RemoveDirectoryAllContents", [&] {
    // "C:" or "C:\" is refused outright, so a whole drive is never emptied.
    if (IsDriveRoot(folder)) return;  // never a whole drive
    RemoveContents(WithoutTrailingBackslash(folder));
  });
}

int32_t FolderRemove(std::string_view folder, bool force) {
  int32_t code = kFolderRemoveFailed;
  Trap(kModule, "FolderRemove", [&] {
    // Paths under two characters and missing folders report not found before anything else is
    // tried.
    if (folder.size() < 2 || !FolderExists(folder)) {
      code = kFolderRemoveNotFound;
      return;
    }
    std::string path(WithoutTrailingBackslash(folder));
    // A drive root is refused and left with the failed code.
    if (IsDriveRoot(path)) return;
    if (force) {
      // Forced removal empties the tree and then judges only whether the folder is gone.
      RemoveDirectoryAllContents(path);
      code = FolderExists(path) ? kFolderRemoveFailed : kFolderRemoveDone;
      return;
    }
    uint32_t attributes = 0;
    // A read-only folder is made writable before the plain remove is tried.
    if (Files().GetAttributes(path, attributes) == os::kErrorSuccess &&
        (attributes & os::kAttrReadOnly)) {
      Files().SetAttributes(path, attributes & ~os::kAttrReadOnly);
    }
    if (Files().RemoveDirectory(path) == os::kErrorSuccess) {
      code = kFolderRemoveDone;
      return;
    }
    // When the plain remove fails, the shell's tree delete is tried, and its not-found codes map
    // to not found.
    uint32_t error = Files().ShellDeleteTree(path);
    if (error == os::kErrorSuccess) {
      code = kFolderRemoveDone;
    } else if (error == os::kErrorPathNotFound || error == os::kErrorFileNotFound) {
      code = kFolderRemoveNotFound;
    } else {
      code = kFolderRemoveFailed;
    }
  });
  return code;
}

int32_t FolderCreatePath(std::string_view folder) {
  int32_t code = kFolderCreateFailed;
  Trap(kModule, "FolderCreatePath", [&] {
    std::string path(WithoutTrailingBackslash(folder));
    // A path under two characters, or one that already exists, reports done without any change.
    if (path.size() < 2 || FolderExists(path)) {
      code = kFolderCreateDone;
      return;
    }
    std::string prefix;
    bool first = true;
    // Builds each prefix in turn and creates the missing ones: "C:\a\b" tries "C:", then "C:\a",
    // then "C:\a\b". Failures along the way are not checked; only whether the full path exists at
    // the end decides.
    for (const auto& part : Split(path, "\\")) {
      if (!first) prefix += '\\';
      prefix += part;
      first = false;
      if (!FolderExists(prefix)) Files().CreateDirectory(prefix);
    }
    code = FolderExists(path) ? kFolderCreateDone : kFolderCreateFailed;
  });
  return code;
}

bool TextFileWrite(std::string_view text, std::string_view path) {
  bool done = false;
  Trap(kModule, "TextFileWrite", [&] {
    // Each write ends the text with CR LF. Passing false here overwrites the file, where
    // TextFileAppend passes true to add to it.
    std::string line = std::string(text) + std::string(kLineBreak);
    done = Files().WriteFile(path, line, false) == os::kErrorSuccess;
  });
  return done;
}

bool TextFileAppend(std::string_view text, std::string_view path) {
  bool done = false;
  Trap(kModule, "TextFileAppend", [&] {
    std::string line = std::string(text) + std::string(kLineBreak);
    done = Files().WriteFile(path, line, true) == os::kErrorSuccess;
  });
  return done;
}

std::string TextFileRead(std::string_view path, bool keepLineBreaks) {
  std::string text;
  Trap(kModule, "TextFileRead", [&] {
    // A missing file and a failed read both give empty text.
    if (!FileExists(path)) return;
    std::string content;
    if (Files().ReadFile(path, content) != os::kErrorSuccess) return;
    // The two spare bytes cover the CR LF added after a last line that had none.
    text.reserve(content.size() + 2);
    // Lines end in CR LF, CR or LF; a last line without an ending is a line too.
    std::size_t start = 0;
    while (start < content.size()) {
      std::size_t end = content.find_first_of("\r\n", start);
      std::size_t next;
      if (end == std::string::npos) {
        end = content.size();
        next = end;
      } else {
        next = end + 1;
        // A CR directly followed by LF is one ending, and a lone CR or LF is one too. For example,
        // "a\rb\n\nc" gives "a", "b", "" and "c". With keepLineBreaks each line is followed by CR
        // LF; without it the lines are joined as "abc".
        if (content[end] == '\r' && next < content.size() && content[next] == '\n') ++next;
      }
      text.append(content, start, end - start);
      if (keepLineBreaks) text += kLineBreak;
      start = next;
    }
  });
  return text;
}

std::string GetLongFileName(std::string_view path) {
  std::string name(path);
  Trap(kModule, "GetLongFileName", [&] {
    std::string converted;
    // The input is returned unchanged unless the conversion succeeds with a non-empty result that
    // fits the 255-character buffer.
    if (Files().GetLongPathName(path, converted) == os::kErrorSuccess && !converted.empty() &&
        converted.size() < kPathNameBuffer) {
      name = std::move(converted);
    }
  });
  return name;
}

namespace {

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Adds a backslash only when path is non-empty and does not already end in one. So "C:\" plus "x"
// gives "C:\x", and an empty relative root plus "x" gives "x".
void AppendComponent(std::string& path, std::string_view part) {
  if (!path.empty() && path.back() != '\\') path += '\\';
  path.append(part);
}

}  // namespace

std::string CanonicalPath(std::string_view path) {
  std::string canonical;
  Trap(kModule, "CanonicalPath", [&] {
    std::string_view rest = path;
    if (rest.size() >= 4 && IsPathSeparator(rest[0]) && rest[2] == '?' &&
        IsPathSeparator(rest[3]) && (IsPathSeparator(rest[1]) || rest[1] == '?')) {
      rest.remove_prefix(4);
    }
    // The root stays whatever ".." says: a drive, a server's share, or a lone separator.
    std::string root;
    std::vector<std::string_view> parts;
    // Skips any run of separators and returns the next component. It returns empty once the path
    // is used up, which ends the loop below.
    auto nextPart = [&rest]() -> std::string_view {
      while (!rest.empty() && IsPathSeparator(rest.front())) rest.remove_prefix(1);
      std::size_t end = 0;
      while (end < rest.size() && !IsPathSeparator(rest[end])) ++end;
      std::string_view part = rest.substr(0, end);
      rest.remove_prefix(end);
      return part;
    };
    // Only an ASCII letter followed by ':' counts as a drive. The root is then that pair plus "\",
    // whether or not a separator followed.
    const bool onDrive = rest.size() >= 2 && rest[1] == ':' && IsDriveLetter(rest[0]);
    if (onDrive) {
      root.assign(rest.substr(0, 2)).append("\\");
      rest.remove_prefix(2);
    } else if (rest.size() >= 2 && IsPathSeparator(rest[0]) && IsPathSeparator(rest[1])) {
      root = "\\\\";
      AppendComponent(root, nextPart());
      AppendComponent(root, nextPart());
    } else if (!rest.empty() && IsPathSeparator(rest[0])) {
      // A single leading separator gives root "\"; with no leading separator the root stays empty
      // and the result is relative.
      root = "\\";
    }
    for (std::string_view part = nextPart(); !part.empty(); part = nextPart()) {
      if (part == ".") continue;
      if (part == "..") {
        // A ".." at the root is dropped, so "C:\..\x" becomes "C:\x".
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }

    // The longest existing head of the path takes its long form; the rest is kept as written.
    std::size_t known = 0;
    if (onDrive) {
      // Tries the longest head first and stops at the first one whose long form exists. Only drive
      // paths are looked up, and the root alone is never converted.
      for (std::size_t n = parts.size(); n > 0 && known == 0; --n) {
        std::string head = root;
        for (std::size_t i = 0; i < n; ++i) AppendComponent(head, parts[i]);
        std::string longForm;
        if (Files().GetLongPathName(head, longForm) == os::kErrorSuccess && !longForm.empty()) {
          canonical = std::move(longForm);
          known = n;
        }
      }
    }
    // When nothing was found, or the path is not on a drive, the result is rebuilt from the root
    // as written.
    if (known == 0) canonical = root;
    for (std::size_t i = known; i < parts.size(); ++i) AppendComponent(canonical, parts[i]);
    // The whole result is lowercased. For example, "\\?\C:\Dir\.\sub\..\New.TXT" gives root "C:\"
    // and the parts Dir and New.TXT. If only C:\Dir exists, its long form plus "\New.TXT" is
    // lowercased.
    canonical = LCase(canonical);
    // Trailing backslashes are trimmed down to the root: "c:\" keeps its own, since a drive root
    // is three characters.
    const std::size_t rootLength = onDrive ? 3 : root.size();
    while (canonical.size() > rootLength && canonical.back() == '\\') canonical.pop_back();
  });
  return canonical;
}

std::string GetShortFileName(std::string_view path) {
  std::string name;
  Trap(kModule, "GetShortFileName", [&] {
    std::string converted;
    // Unlike GetLongFileName, a failed or overlong conversion returns empty text rather than the
    // input.
    if (Files().GetShortPathName(path, converted) == os::kErrorSuccess &&
        converted.size() < kPathNameBuffer) {
      name = std::move(converted);
    }
  });
  return name;
}

std::string GetShortcutTarget(std::string_view path) {
  std::string target;
  Trap(kModule, "GetShortcutTarget", [&] {
    if (!FileExists(path)) return;
    uint32_t error = 0;
    auto reader = Files().OpenRead(path, error);
    if (!reader) return;
    // Reads at most kShellLinkReadLimit bytes, however long the file is.
    std::string bytes(std::min<uint64_t>(reader->Length(), kShellLinkReadLimit), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      int64_t n = reader->Read(bytes.data() + filled, bytes.size() - filled);
      // A read error gives no target. A zero read means end of file, and the buffer is then cut to
      // what was filled.
      if (n < 0) return;
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    target = ShellLinkLocalPath(bytes);
  });
  return target;
}

}  // namespace vornex::modKVFileExplorer
