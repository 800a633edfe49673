// modKVFileExplorer: the engine's file system helpers — existence tests, listings and walks,
// moves and deletes with result codes, folder trees, text files, path names and shortcuts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/collection.h"

namespace vornex {

class KVArray;

// Result codes of the move, delete and folder operations.
inline constexpr int32_t kFileDeleteDone = 0;
inline constexpr int32_t kFileDeleteNotFound = 1;
inline constexpr int32_t kFileDeleteFailed = 10;
inline constexpr int32_t kFileDeleteInUse = 11;
inline constexpr int32_t kFileMoveDone = 0;
inline constexpr int32_t kFileMoveNotFound = 1;
inline constexpr int32_t kFileMoveFailed = 20;
inline constexpr int32_t kFileMoveInUse = 21;
inline constexpr int32_t kFolderRemoveDone = 0;
inline constexpr int32_t kFolderRemoveNotFound = 30;
inline constexpr int32_t kFolderRemoveFailed = 32;
inline constexpr int32_t kFolderCreateDone = 0;
inline constexpr int32_t kFolderCreateFailed = 33;

namespace modKVFileExplorer {

// The running scan's side of the deep walks. The scanning work installs it for its thread:
// abortRequested reads the engine-wide abort flag, startingLocation raises
// Scan.EventStartingLocation(location, ScanTypeFiles) on the current scan. Unset members mean
// "never aborted" and "nobody listens".
struct ScanProgressHook {
  bool (*abortRequested)() = nullptr;
  void (*startingLocation)(const std::string& location) = nullptr;
};
// Installs the hook of the calling thread and returns the previous one.
ScanProgressHook SetScanProgressHook(ScanProgressHook hook);

// Existence. FileExists: at least 2 characters with a "\" or "/", and the first match (wildcards
// honoured) carries an attribute other than the directory bit. FolderExists: a drive ("c:",
// "c:\") of this machine, or a first match that carries the directory bit.
bool FileExists(std::string_view path);
bool FolderExists(std::string_view path);
bool FileIsReadOnlyAtt(std::string_view path);
// Sets the attributes to normal, ignoring errors (done before every delete and move).
void FileClearAttributes(std::string_view path);
bool IsDirectory(std::string_view path);
// Length in bytes; 0 when the file does not exist.
int64_t FileLength(std::string_view path);

// Names of the entries of folder matching pattern, without "." and ".." (folders included).
Collection<std::string> FilesListShallow(std::string_view folder, std::string_view pattern);
std::shared_ptr<KVArray> FilesListShallowKVArray(std::string_view folder, std::string_view pattern);
// Names of the subfolders of folder.
Collection<std::string> FoldersList(std::string_view folder);
int32_t FilesCountShallow(std::string_view folder, std::string_view pattern);

// Full paths: the folder's own entries, then the walk of each subfolder (FileTreeBuilder). With
// report, entries and descents are announced to the running scan; an abort ends the walk with
// what it has.
std::shared_ptr<KVArray> FilesListDeep(std::string_view folder, bool includeFolders, bool report);
std::shared_ptr<KVArray> FileTreeBuilder(std::string_view folder, bool includeFolders, bool report);

// The known-files walk: testFile is called with the full path of every file whose name matches
// pattern (a ";"-separated list of wildcards), folder by folder; subfolders whose path contains
// exclusion (exact case) are skipped with everything below them.
void FilesListSearch(std::string_view folder, std::string_view pattern, bool report,
                     std::string_view exclusion,
                     const std::function<void(const std::string& filePath)>& testFile);
// Full paths of the files of one folder whose names match pattern.
std::shared_ptr<KVArray> GetFileInformation(std::string_view folder, std::string_view pattern,
                                            bool report);
// The folder part of a wildcard path followed by the name of its first matching file; "" when
// nothing matches or the match is a plain folder.
std::string FilePathFromFileSearch(std::string_view path);
// The folder part of a wildcard path followed by the name of each file that matches, in
// enumeration order (folders left out); empty when none matches.
std::vector<std::string> FilePathsFromFileSearch(std::string_view path);

int32_t FileMove(std::string_view source, std::string_view destination);
int32_t FileDelete(std::string_view path);
// Schedules the file's deletion at the next start (WININIT.INI on 98 and ME); false when the
// request could not be recorded.
bool FileDeleteReboot(std::string_view path);
// Deletes everything below folder, then the folder.
void RemoveDirectoryAllContents(std::string_view folder);
int32_t FolderRemove(std::string_view folder, bool force);
int32_t FolderCreatePath(std::string_view folder);

// Text files, lines ending in CR LF. TextFileWrite replaces the file, TextFileAppend extends
// it; both false when the file cannot be written.
bool TextFileWrite(std::string_view text, std::string_view path);
bool TextFileAppend(std::string_view text, std::string_view path);
// The file's lines joined, each followed by CR LF when keepLineBreaks; "" when it does not exist.
std::string TextFileRead(std::string_view path, bool keepLineBreaks);

// The long form of a path; the input unchanged when it cannot be converted.
std::string GetLongFileName(std::string_view path);
// The short (8.3) form of a path; "" when it cannot be converted.
std::string GetShortFileName(std::string_view path);

// The one form in which every spelling of a path compares equal, for the tests that keep the
// cleaner away from protected places: "/" read as "\", repeated separators and "." dropped, ".."
// settled (never above the root), every existing component in its long form (so 8.3 names
// compare equal), no trailing backslash except after a drive ("c:\"), lower case. The part that
// does not exist is settled from the text alone; "\\?\" and "\??\" prefixes are dropped. ""
// for "". Path variables are not expanded here.
std::string CanonicalPath(std::string_view path);

// The local target path recorded in a shell link file; "" when the file does not exist, is no
// shell link, is damaged or names no local target.
std::string GetShortcutTarget(std::string_view path);

}  // namespace modKVFileExplorer
}  // namespace vornex
