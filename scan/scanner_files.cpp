/*
 * Decides whether files and folders belong to a threat by matching their name, variable path or
 * digest against the scan's location lists, and files each hit with the current scan along with
 * what is tied to it. IsFileThreat and IsFolderThreat return a threat ID, or 0 for none. The scan
 * routines produce the candidates (a folder listing, a pattern, the listed paths, a drive walk)
 * and file each hit through FileDetectedFile or the folder calls. Filing a file also files its
 * relations: a library's class and browser registrations, or a program's startup shortcuts and
 * autostart values. Each public routine runs its body through Trap under this module's name.
 */
#include "scan/scanner_files.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/pump.h"
#include "base/text.h"
#include "clean/protection.h"
#include "engine/state.h"
#include "engine/system_feedback.h"
#include "history/ignored_threats.h"
#include "platform/common.h"
#include "platform/extension_points.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/helper.h"
#include "platform/md5.h"
#include "platform/os/platform.h"
#include "platform/process_files.h"
#include "platform/registry.h"
#include "scan/current_scan.h"
#include "scan/scan.h"
#include "store/data_manager.h"
#include "store/kv_array.h"
#include "store/kv_collection.h"
#include "store/update_library.h"

namespace vornex::modScannerFiles {
namespace {

using modCleanerHelper::GetThreatFileType;
using modCleanerHelper::RestrictRemoveFile;
using modCleanerHelper::RestrictRemoveFolder;

// The module name under which Trap reports this file's routines.
constexpr std::string_view kModule = "modScannerFiles";
constexpr std::string_view kAllEntries = "*.*";
// The root searched by ScanKnownFiles when no folder is given.
constexpr std::string_view kDefaultKnownFilesRoot = "C:\\";
constexpr std::string_view kLoadingPrefix = "Loading ";
constexpr std::string_view kLoadingSuffix = " details...";
constexpr std::string_view kLoadingDrive = "drive";
// The last announcement of a known-files walk, which is skipped when the walk was aborted.
constexpr std::string_view kGeneratingScannedData = "Generating scanned data...";
// The not-found answer of the digest library contains this text.
constexpr std::string_view kDigestNotFoundMark = "file";
// The engine's own storage below its folder: a digest hit there does not count.
constexpr std::string_view kDeactivatedItemsFolder = "\\DeactivatedItems\\";
constexpr std::string_view kQuarantineFolder = "\\Quarantine\\";
// The error number thrown when the update library object cannot be created, paired with the
// matching message.
constexpr int32_t kErrCannotCreateObject = 429;

// COM registrations and browser integration of a DLL's CLSIDs.
constexpr std::size_t kMinClsidLength = 21;
constexpr std::string_view kLocalClassesClsidKey = "SOFTWARE\\Classes\\CLSID\\";
constexpr std::string_view kRootClsidKey = "CLSID\\";
constexpr std::string_view kProgIdSubkey = "\\ProgID";
constexpr std::string_view kLocalClassesKey = "SOFTWARE\\Classes\\";
constexpr std::string_view kLocalProtocolFiltersKey = "SOFTWARE\\Classes\\PROTOCOLS\\Filter";
constexpr std::string_view kRootProtocolFiltersKey = "PROTOCOLS\\Filter";
// The value names through which a protocol filter or a browser extension entry points at a CLSID.
constexpr std::string_view kClsidValue = "CLSID";
constexpr std::string_view kBandClsidValue = "BandCLSID";

// The autostart values that may launch a detected program, in the order they are searched.
constexpr std::string_view kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
// An autostart location: a hive and the subkey name that is appended to kCurrentVersionKey.
struct AutostartKey {
  int32_t hive;
  std::string_view name;
};
// The table's order is the order in which matching autostart values are filed.
constexpr AutostartKey kAutostartKeys[] = {{kHiveLocalMachine, "Run"},
                                           {kHiveLocalMachine, "RunOnce"},
                                           {kHiveLocalMachine, "RunOnceEx"},
                                           {kHiveCurrentUser, "Run"},
                                           {kHiveCurrentUser, "RunOnce"},
                                           {kHiveCurrentUser, "RunOnceEx"},
                                           {kHiveLocalMachine, "RunServicesOnce"},
                                           {kHiveLocalMachine, "RunServices"},
                                           {kHiveCurrentUser, "RunServices"}};

// While a scan routine walks folders, the platform's walks stop at the scan's abort flag and
// announce what they enter to the current scan; afterwards they are plain walks again.
bool AbortHook() { return ScanAbortRequested(); }
// Announces each location the walk enters as part of a file scan.
void AnnounceHook(const std::string& location) {
  CurrentScan()->EventStartingLocation(location, ScanTypeFiles);
}
// Installs the abort and announce hooks for its lifetime and puts back whatever hook was there
// before. Nested scopes, such as a folder hit inside ScanFolder, each restore the hook they
// replaced, so the outer hook stays until the outer scope ends. Copying is deleted so the restore
// happens once.
class ScanProgressScope {
 public:
  ScanProgressScope()
      : previous_(modKVFileExplorer::SetScanProgressHook({&AbortHook, &AnnounceHook})) {}
  ~ScanProgressScope() { modKVFileExplorer::SetScanProgressHook(previous_); }
  ScanProgressScope(const ScanProgressScope&) = delete;
  ScanProgressScope& operator=(const ScanProgressScope&) = delete;

 private:
  modKVFileExplorer::ScanProgressHook previous_;
};

// The given folder-path table, else the current scan's; nullptr when there is none.
const clsFolderPaths* TryTable(const clsFolderPaths* FolderPaths) {
  // A given table wins. Without one, a missing current scan gives nullptr instead of failing,
  // which lets IsFileThreat skip its early path check.
  if (FolderPaths != nullptr) return FolderPaths;
  const auto& scan = CurrentEngineState().currentScan;
  return scan ? scan->FolderPaths().get() : nullptr;
}

const clsFolderPaths& TableOrScan(const clsFolderPaths* FolderPaths) {
  // Unlike TryTable, a table is required here: without a given one it falls back to the current
  // scan's.
  return FolderPaths != nullptr ? *FolderPaths : CurrentScanFolderPaths();
}

// A path containing ? or * is treated as a search pattern, not as a file name.
bool HasWildcard(std::string_view path) { return path.find_first_of("?*") != std::string::npos; }

// "C:\\a" becomes "C:\\a\\", "C:\\a\\" stays the same, and "" becomes "\\".
std::string WithBackslash(std::string_view folder) {
  std::string path(folder);
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

// The file's digest in lower case: the given one, else computed; the library's not-found
// answer is asked once more through the forced form. "" when no digest could be taken.
std::string TakeDigest(std::string_view path, std::string_view given) {
  // A given digest is used unchanged unless it contains the not-found mark, in which case the file
  // is digested again through the forced form, whether the digest was given or computed.
  std::string digest = given.empty() ? modMD5::MD5File(path) : std::string(given);
  if (Contains(digest, kDigestNotFoundMark, Compare::Text)) {
    digest = modMD5::ForceMD5File(path).AsString();
  }
  // The digest keys are compared in lower case, so an upper-case digest would miss.
  LCaseInPlace(digest);
  return digest;
}

bool InEngineStorage(std::string_view path) {
  // A match anywhere in the path counts: any path containing the engine folder followed by
  // DeactivatedItems or Quarantine is engine storage.
  std::string folder = os::CurrentPlatform().Sh().EngineFolder();
  return Contains(path, folder + std::string(kDeactivatedItemsFolder), Compare::Text) ||
         Contains(path, folder + std::string(kQuarantineFolder), Compare::Text);
}

// Tells the definition provider about a file that carries a threat's name but none of its
// known digests. The provider's answer is not used.
void SendVariantReport(std::string_view path, std::string_view name, std::string_view digest,
                       const Variant& nameThreatID, int64_t length) {
  auto updates = os::CurrentPlatform().Sh().CreateObject(kUpdateLibraryProgId);
  // A missing library object is thrown as error 429; in IsFileThreat that happens after the answer
  // has already been set.
  if (!updates) {
    throw EngineError(kErrCannotCreateObject, "ActiveX component can't create object \"" +
                                                  std::string(kUpdateLibraryProgId) + "\"");
  }
  std::vector<Variant> code{Variant(modDataManager::DefinitionsAccessCode())};
  // The access code is sent before the report, in this order, on the same object.
  updates->Invoke(kUpdateLibraryAuthCode, code);
  // The report carries the name, the path, the file's display name, publisher and version, the
  // length and name-listed threat ID as text, the digest, and a zero.
  std::vector<Variant> report{Variant(name),
                              Variant(path),
                              Variant(modFiles::GetApplicationDisplayNameFromPath(path)),
                              Variant(modFiles::GetApplicationPublisherFromPath(path)),
                              Variant(modFiles::GetApplicationVersionFromPath(path)),
                              Variant(std::to_string(length)),
                              Variant(nameThreatID.AsString()),
                              Variant(digest),
                              Variant(int32_t{0})};
  updates->Invoke(kUpdateLibraryReportFile, report);
}

// Files a detected file with everything tied to it.
void FileDetectedFile(enScanType ScanType, int32_t ThreatID, const std::string& path) {
  // The digest is taken again here rather than reused from the test, and then the file's relations
  // are filed.
  CurrentScan()->AddDetectedThreatFile(ScanType, ThreatID, modMD5::MD5File(path), path);
  AddDetectedThreatFileRelations(ThreatID, path);
}

void FileRegistryLocation(int32_t ThreatID, int32_t hive, std::string_view key,
                          std::string_view valueName = "") {
  // An empty value name files the whole key rather than one value.
  CurrentScan()->AddDetectedThreatRegKey(ScanTypeRegistry, ThreatID, hive, key, valueName, "");
}

// Only keys that exist are filed, so a missing registration adds nothing.
void FileKeyIfExists(int32_t ThreatID, int32_t hive, const std::string& key) {
  if (modRegistry::RegistryKeyExists(hive, key)) FileRegistryLocation(ThreatID, hive, key);
}

void FileValueIfExists(int32_t ThreatID, int32_t hive, std::string_view key,
                       std::string_view valueName) {
  if (modRegistry::RegistryValueExists(hive, key, valueName)) {
    FileRegistryLocation(ThreatID, hive, key, valueName);
  }
}

// The protocol filters (subkeys of filtersKey) that name clsid.
void FileProtocolFilters(int32_t ThreatID, int32_t hive, std::string_view filtersKey,
                         std::string_view clsid) {
  // Filters are matched by the CLSID they name, not by their key name, so every subkey is read.
  for (const std::string& subkey : modRegistry::RegistryListSubKeys(hive, filtersKey)) {
    std::string key = std::string(filtersKey) + "\\" + subkey;
    if (modRegistry::RegistryValueEquals(hive, key, kClsidValue, clsid)) {
      FileRegistryLocation(ThreatID, hive, key);
    }
  }
}

// Files every registration that the library's CLSIDs appear in: the class key, its ProgID keys,
// protocol filters in both views, helper and extension entries, toolbars, bars, hooks and the
// distribution unit. A library with no CLSID list files nothing.
void FileDllRelations(int32_t ThreatID, std::string_view FilePath) {
  auto clsids = modCommon::GetDllCLSIDs(FilePath);
  if (!clsids) return;
  for (const std::string& clsid : *clsids) {
    if (clsid.size() < kMinClsidLength) continue;
    FileKeyIfExists(ThreatID, kHiveLocalMachine, std::string(kLocalClassesClsidKey) + clsid);

    std::string progIdKey = std::string(kRootClsidKey) + clsid + std::string(kProgIdSubkey);
    if (modRegistry::RegistryKeyExists(kHiveClassesRoot, progIdKey)) {
      std::string progId =
          modRegistry::RegistryGetValue(kHiveClassesRoot, progIdKey, "").AsString();
      // A ProgID without a dot, including an empty default value, is not looked up.
      if (progId.find('.') != std::string::npos) {
        FileKeyIfExists(ThreatID, kHiveClassesRoot, progId);
        FileKeyIfExists(ThreatID, kHiveLocalMachine, std::string(kLocalClassesKey) + progId);
      }
    }

    FileProtocolFilters(ThreatID, kHiveLocalMachine, kLocalProtocolFiltersKey, clsid);
    FileProtocolFilters(ThreatID, kHiveClassesRoot, kRootProtocolFiltersKey, clsid);

    FileKeyIfExists(ThreatID, kHiveLocalMachine, std::string(kBrowserHelperObjectsKey) + clsid);

    // Each extension entry that names the CLSID is filed once per naming value; the scan
    // refuses the repeats.
    std::string extensionKey = std::string(kBrowserExtensionsKey) + clsid;
    for (int32_t hive : {kHiveLocalMachine, kHiveCurrentUser}) {
      for (std::string_view value : {kClsidValue, kBandClsidValue}) {
        if (modRegistry::RegistryValueExists(hive, extensionKey, value)) {
          FileRegistryLocation(ThreatID, hive, extensionKey);
        }
      }
    }

    // These entries are values named by the CLSID, whereas the FileKeyIfExists lines file keys
    // named by it.
    FileValueIfExists(ThreatID, kHiveLocalMachine, kBrowserToolbarKey, clsid);
    FileKeyIfExists(ThreatID, kHiveLocalMachine, std::string(kExplorerBarsKey) + clsid);
    FileValueIfExists(ThreatID, kHiveCurrentUser, kShellBrowserToolbarKey, clsid);
    FileValueIfExists(ThreatID, kHiveCurrentUser, kWebBrowserToolbarKey, clsid);
    FileValueIfExists(ThreatID, kHiveCurrentUser, kUrlSearchHooksKey, clsid);
    FileKeyIfExists(ThreatID, kHiveLocalMachine, std::string(kDistributionUnitsKey) + clsid);
    FileValueIfExists(ThreatID, kHiveLocalMachine, kShellExecuteHooksKey, clsid);
  }
}

// The digest of the file a path names, lower case.
std::string LowerDigest(std::string_view path) {
  // Unlike TakeDigest, there is no forced retry, so an unreadable target yields the library's
  // not-found answer as its digest.
  std::string digest = modMD5::MD5File(path);
  LCaseInPlace(digest);
  return digest;
}

// Programs are recognised by content: a shortcut or autostart command counts when the file it
// points to has the same digest as the detected program, whatever its path.
void FileExeRelations(int32_t ThreatID, const std::string& digest) {
  // Startup shortcuts whose target is the program.
  for (const std::string& folder :
       {modFolderPaths::GetPathStartUpFilesAllUsers(), modFolderPaths::GetPathStartUpFilesUser()}) {
    // A startup folder the system does not report is skipped.
    if (folder.empty()) continue;
    for (const std::string& name : modKVFileExplorer::FilesListShallow(folder, kAllEntries)) {
      std::string shortcut = folder + name;
      std::string target = modKVFileExplorer::GetShortcutTarget(shortcut);
      // A target of two characters or fewer is not digested, and a restricted target leaves its
      // shortcut alone.
      if (target.size() > 2 && LowerDigest(target) == digest && !RestrictRemoveFile(target)) {
        // The shortcut itself is filed, not its target; the target is the program already filed.
        CurrentScan()->AddDetectedThreatFile(ScanTypeFiles, ThreatID, modMD5::MD5File(shortcut),
                                             shortcut);
      }
    }
  }
  // Autostart values whose command line runs the program.
  for (const AutostartKey& autostart : kAutostartKeys) {
    std::string key = std::string(kCurrentVersionKey) + std::string(autostart.name);
    for (const std::string& valueName : modRegistry::RegistryListValueNames(autostart.hive, key)) {
      std::string command =
          modRegistry::RegistryGetValue(autostart.hive, key, valueName).AsString();
      // The command line is cut to its program path and its environment variables are expanded; a
      // path that cannot be resolved is skipped.
      std::string program = modFolderPaths::TranslateEnvironmentVariablesPaths(
          modHelper::GetFilePathFromPathWithCommand(command));
      std::string resolved = modFolderPaths::ResolveFilePathEx(program).AsString();
      if (resolved.empty()) continue;
      if (LowerDigest(resolved) == digest && !RestrictRemoveFile(resolved)) {
        // Only the matching value is filed, so the repair leaves the other autostart entries of
        // the key alone.
        FileRegistryLocation(ThreatID, autostart.hive, key, valueName);
      }
    }
  }
}

}  // namespace

// Returns the threat ID of the file, or 0. blnFullCheck always digests and skips the early path
// check; the quick form digests only files with listed names, and blnNoQuickDigest turns that off.
// blnNoPathLookup drops the path list. MD5 may supply the digest.
int32_t IsFileThreat(std::string_view FilePath, bool blnNoPathLookup, bool blnNoQuickDigest,
                     bool blnFullCheck, std::string_view MD5, const clsFolderPaths* FolderPaths) {
  int32_t result = 0;
  Trap(kModule, "IsFileThreat", [&] {
    // An empty path is never a threat.
    if (FilePath.empty()) return;
    std::string searched;
    std::string_view path = FilePath;
    if (HasWildcard(path)) {
      // A pattern is replaced by the single path the search returns, and the rest of the test runs
      // on that path.
      searched = modKVFileExplorer::FilePathFromFileSearch(path);
      path = searched;
    }
    std::string name = modHelper::GetFileNameFromPath(path);

    // The quick form of the test touches the file only when its name or its path is listed:
    // for every other file (nearly all of a known-files walk) the answer is 0 whatever the
    // file holds. Without loaded lists the steps below run in order and report the failure.
    bool quickDigest = !blnFullCheck && !blnNoQuickDigest;
    std::shared_ptr<KVCollection> filesPath;
    const Variant* listed = nullptr;
    bool pathLookedUp = false;
    if (!blnFullCheck && !blnNoPathLookup) {
      auto names = FindScanLocationsList(kFilesNameKey);
      filesPath = FindScanLocationsList(kFilesPathKey);
      const clsFolderPaths* table = TryTable(FolderPaths);
      // The early check applies only when both lists and a folder table are at hand and no quick
      // digest is due for this name. For example, unlisted "a.txt" at an unlisted path returns 0
      // without reading its length.
      if (names && filesPath && table != nullptr && !(quickDigest && names->Exists(name))) {
        listed = filesPath->Find(table->TranslateToVariablePath(path));
        if (listed == nullptr) return;
        // pathLookedUp spares the second lookup further down.
        pathLookedUp = true;
      }
    }

    int64_t size = modKVFileExplorer::FileLength(path);
    // A length of zero or less covers missing files; files over kMaxTestedFileSize are never
    // tested.
    if (size <= 0 || size > kMaxTestedFileSize) return;
    // A path ending in a separator has no file name and gives 0.
    if (name.empty()) return;

    std::shared_ptr<KVCollection> filesMD5 = ScanLocationsList(kFilesMD5Key);
    std::shared_ptr<KVCollection> filesName = ScanLocationsList(kFilesNameKey);
    bool digestTaken = false;
    // The quick form digests only files whose name some threat carries.
    if (blnFullCheck || (quickDigest && filesName->Exists(name))) {
      std::string digest = TakeDigest(path, MD5);
      digestTaken = !digest.empty();
      const Variant* hit = digest.empty() ? nullptr : filesMD5->Find(digest);
      if (hit != nullptr) {
        // A restricted file answers 0 at once, even when its path is listed.
        if (RestrictRemoveFile(path)) return;
        // A full check ignores digest hits inside the engine's own storage and falls through to
        // the path test; the quick form accepts them anywhere.
        if (!blnFullCheck || !InEngineStorage(path)) {
          result = hit->AsLong();
          return;
        }
      }
    }

    int32_t threatID = 0;
    // With blnNoPathLookup the answer stays 0 here unless the digest already matched.
    if (!blnNoPathLookup) {
      if (!pathLookedUp) {
        std::string variablePath = TableOrScan(FolderPaths).TranslateToVariablePath(path);
        filesPath = ScanLocationsList(kFilesPathKey);
        listed = filesPath->Find(variablePath);
      }
      // An unlisted path ends the test with 0.
      if (listed == nullptr) return;
      threatID = listed->AsLong();
      if (RestrictRemoveFile(path)) return;
    }
    // The answer is set before any variant report, so the report cannot change it.
    result = threatID;

    // A variant report needs a digest; the cheap conditions come first so that no file is
    // digested only to learn that nothing would be reported.
    if (!digestTaken) {
      const Variant* nameThreatID = filesName->Find(name);
      if (nameThreatID != nullptr && modCommon::SendSystemFeedBack()) {
        std::string digest = TakeDigest(path, MD5);
        // Only a digest unknown to the list is reported, since a known digest would be a threat of
        // its own.
        if (!digest.empty() && !filesMD5->Exists(digest)) {
          SendVariantReport(path, name, digest, *nameThreatID, size);
        }
      }
    }
  });
  return result;
}

int32_t IsFolderThreat(std::string_view FolderPath, const clsFolderPaths* FolderPaths) {
  int32_t result = 0;
  Trap(kModule, "IsFolderThreat", [&] {
    // The folder is lower-cased before translation, so the folders list is matched on lower-case
    // variable paths.
    std::string path = LCase(FolderPath);
    std::string variablePath = TableOrScan(FolderPaths).TranslateToVariablePath(path);
    const Variant* listed = ScanLocationsList(kFoldersKey)->Find(variablePath);
    if (listed == nullptr) return;
    int32_t threatID = listed->AsLong();
    // A listed folder counts only when it exists and is not restricted.
    if (modKVFileExplorer::FolderExists(path) && !RestrictRemoveFolder(path)) result = threatID;
  });
  return result;
}

// Tests each entry of a folder, recursively or not; blnQuickScan selects the quick file test,
// otherwise a full check. A folder entry is looked up only when blnIncludeFolders is set. The
// abort flag is checked before each entry, and messages are pumped after it.
void ScanFolder(std::string_view FolderPath, bool blnRecursive, bool blnIncludeFolders,
                bool blnQuickScan) {
  Trap(kModule, "ScanFolder", [&] {
    ScanProgressScope progress;
    std::shared_ptr<KVArray> entries;
    // The flat listing gives names: each is taken in its folder.
    std::string folder;
    // A deep listing returns full paths, so folder stays empty and only a shallow listing's names
    // get the folder prefix.
    if (blnRecursive) {
      entries = modKVFileExplorer::FilesListDeep(FolderPath, blnIncludeFolders, false);
    } else {
      entries = modKVFileExplorer::FilesListShallowKVArray(FolderPath, kAllEntries);
      folder = WithBackslash(FolderPath);
    }
    std::string entry;
    std::string path;
    for (const Variant& item : entries->Items()) {
      if (ScanAbortRequested()) break;
      // The buffers are reused across entries to avoid a new allocation per entry.
      entry.assign(folder);
      entry.append(item.AsString());
      CurrentScan()->EventStartingLocation(entry, ScanTypeFiles);
      // Entries of three characters or fewer, such as a drive root, are announced but not tested.
      if (entry.size() > 3) {
        path.assign(entry);
        LCaseInPlace(path);
        // What the entry is decides how a hit is filed, not the look of its name: a folder
        // may carry a dot and a file may have none.
        const bool folderEntry = blnIncludeFolders && modKVFileExplorer::IsDirectory(path);
        int32_t threatID = folderEntry ? IsFolderThreat(path, nullptr)
                                       : IsFileThreat(path, false, false, !blnQuickScan, "");
        if (threatID > 0) {
          if (folderEntry) {
            CurrentScan()->AddDetectedThreatFolder(ScanTypeFiles, threatID, path);
            // A folder hit also files everything inside it, subfolders included.
            AddDetectedThreatFolderContents(threatID, path, false);
          } else {
            FileDetectedFile(ScanTypeFiles, threatID, path);
          }
        }
      }
      PumpMessages();
    }
  });
}

void ScanFile(std::string_view FilePath) {
  Trap(kModule, "ScanFile", [&] {
    // The quick file test is applied to the lower-cased path, and a hit is filed under that path.
    auto testFile = [](std::string_view file) {
      std::string path = LCase(file);
      int32_t threatID = IsFileThreat(path, false, false, false, "");
      if (threatID > 0) FileDetectedFile(ScanTypeFiles, threatID, path);
    };
    // A pattern stands for every file it matches: each is tested and filed under its own path,
    // so that the clean finds what was detected.
    if (HasWildcard(FilePath)) {
      for (const std::string& file : modKVFileExplorer::FilePathsFromFileSearch(FilePath)) {
        testFile(file);
      }
      return;
    }
    // A plain path that does not exist is neither tested nor filed.
    if (modKVFileExplorer::FileExists(FilePath)) testFile(FilePath);
  });
}

// Walks the listed file paths (keys are variable paths, items are threat IDs), skipping IDs that
// are zero or ignored.
void ScanKnownLocations() {
  Trap(kModule, "ScanKnownLocations", [&] {
    ScanProgressScope progress;
    std::shared_ptr<KVCollection> filesPath = ScanLocationsList(kFilesPathKey);
    int32_t count = filesPath->Count();
    // The list is walked by position, from 1 to Count.
    for (int32_t i = 1; i <= count; ++i) {
      if (ScanAbortRequested()) break;
      int32_t threatID = filesPath->Item(Variant(i)).AsLong();
      if (threatID == 0 || modIgnoredThreats::IsIgnoredThreatID(threatID)) continue;
      const std::string& key = filesPath->Keys(i);
      if (key.empty()) continue;
      std::string path = CurrentScanFolderPaths().TranslateFromVariablePath(key);
      CurrentScan()->EventStartingLocation(path, ScanTypeFiles);
      // A pattern is reduced to the one path the search returns.
      if (HasWildcard(path)) path = modKVFileExplorer::FilePathFromFileSearch(path);
      // Presence at a listed path is the hit: no digest is compared.
      if (modKVFileExplorer::FileExists(path) && !RestrictRemoveFile(path)) {
        FileDetectedFile(ScanTypeFiles, threatID, path);
      }
      PumpMessages();
    }
  });
}

void ScanKnownFiles(std::string_view FolderPath) {
  Trap(kModule, "ScanKnownFiles", [&] {
    ScanProgressScope progress;
    std::string loading(kLoadingPrefix);
    // An empty folder gives "Loading drive details..."; "C:\\Temp" gives "Loading C:\\Temp
    // details...".
    loading.append(FolderPath.empty() ? kLoadingDrive : FolderPath).append(kLoadingSuffix);
    CurrentScan()->EventStartingLocation(loading, ScanTypeFiles);

    std::string root =
        FolderPath.empty() ? std::string(kDefaultKnownFilesRoot) : WithBackslash(FolderPath);
    std::string path;
    // Searches recursively under the root with the known-files filter and the temporary-internet
    // exclusion, applying the quick test to each lower-cased path.
    modKVFileExplorer::FilesListSearch(root, kKnownFilesFilter, true, kTemporaryInternetExclusion,
                                       [&](const std::string& filePath) {
                                         path.assign(filePath);
                                         LCaseInPlace(path);
                                         int32_t threatID =
                                             IsFileThreat(path, false, false, false, "");
                                         if (threatID > 0)
                                           FileDetectedFile(ScanTypeFiles, threatID, path);
                                       });

    if (!ScanAbortRequested()) {
      CurrentScan()->EventStartingLocation(std::string(kGeneratingScannedData), ScanTypeFiles);
    }
  });
}

// Checks the listed folders the way ScanKnownLocations checks listed files: an existing,
// unrestricted folder is the hit, and its contents are filed with it.
void ScanKnownFolders() {
  Trap(kModule, "ScanKnownFolders", [&] {
    ScanProgressScope progress;
    std::shared_ptr<KVCollection> folders = ScanLocationsList(kFoldersKey);
    int32_t count = folders->Count();
    for (int32_t i = 1; i <= count; ++i) {
      if (ScanAbortRequested()) break;
      int32_t threatID = folders->Item(Variant(i)).AsLong();
      if (threatID == 0 || modIgnoredThreats::IsIgnoredThreatID(threatID)) continue;
      const std::string& key = folders->Keys(i);
      if (key.empty()) continue;
      std::string path = CurrentScanFolderPaths().TranslateFromVariablePath(key);
      CurrentScan()->EventStartingLocation(path, ScanTypeFiles);
      if (modKVFileExplorer::FolderExists(path) && !RestrictRemoveFolder(path)) {
        CurrentScan()->AddDetectedThreatFolder(ScanTypeFiles, threatID, path);
        AddDetectedThreatFolderContents(threatID, path, false);
      }
      PumpMessages();
    }
  });
}

// Files every entry under the folder for the threat; the listing is already deep unless
// blnNoSubfolders is set, so found folders are not walked again. An ignored threat files nothing.
void AddDetectedThreatFolderContents(int32_t ThreatID, std::string_view FolderPath,
                                     bool blnNoSubfolders) {
  Trap(kModule, "AddDetectedThreatFolderContents", [&] {
    if (modIgnoredThreats::IsIgnoredThreatID(ThreatID)) return;
    ScanProgressScope progress;
    std::shared_ptr<KVArray> entries =
        modKVFileExplorer::FilesListDeep(FolderPath, !blnNoSubfolders, false);
    std::string path;
    for (const Variant& item : entries->Items()) {
      path.assign(item.AsString());
      // Entries of three characters or fewer are skipped.
      if (path.size() <= 3) continue;
      LCaseInPlace(path);
      // A restricted folder is not retried as a file, so it is skipped.
      if (modKVFileExplorer::FolderExists(path) && !RestrictRemoveFolder(path)) {
        CurrentScan()->AddDetectedThreatFolder(ScanTypeFiles, ThreatID, path);
      } else if (modKVFileExplorer::FileExists(path) && !RestrictRemoveFile(path)) {
        FileDetectedFile(ScanTypeFiles, ThreatID, path);
      }
    }
  });
}

// Only libraries and programs have relations; other file types file nothing more. An ignored
// threat files nothing.
void AddDetectedThreatFileRelations(int32_t ThreatID, std::string_view FilePath) {
  Trap(kModule, "AddDetectedThreatFileRelations", [&] {
    if (modIgnoredThreats::IsIgnoredThreatID(ThreatID)) return;
    // The digest is taken before the type is known, but only the program branch uses it.
    std::string digest = modMD5::MD5File(FilePath);
    switch (GetThreatFileType(FilePath)) {
      case ThreatFileTypeDll:
        FileDllRelations(ThreatID, FilePath);
        break;
      case ThreatFileTypeExe:
        // An unreadable program has no digest to recognise its launchers by (the not-found
        // answer would match every unreadable target).
        if (digest.size() != kMD5DigestLength || digest == kMD5FileNotFound) break;
        FileExeRelations(ThreatID, digest);
        break;
      default:
        break;
    }
  });
}

}  // namespace vornex::modScannerFiles
