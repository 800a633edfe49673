// modScannerFiles: file and folder detection by digest, name and path, the scan steps that walk
// folders and listed locations, and the registry and startup entries a detected file pulls in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornex {

class clsFolderPaths;

namespace modScannerFiles {

// Only files of 1 to this many bytes are tested.
inline constexpr int64_t kMaxTestedFileSize = 2'500'000;
// The names the known-files walk tests, and the folders it leaves out.
inline constexpr std::string_view kKnownFilesFilter =
    "*.exe;*.dll;*.ocx;*.vbs;*.bat;*.cmd;*.COM;*.JS;*.MSI;*.REG;*.SHS;*.SYS;*.VB;*.VBE;*.WSC;*.WSF;"
    "*.WSH;*.scr;*.asm;*.zip;*.ini;*.pif";
inline constexpr std::string_view kTemporaryInternetExclusion = "Temporary Internet";

// Every routine runs under the error trap of module "modScannerFiles" and its own name: an error
// is logged and the routine ends, keeping what it filed; a test then answers what it had
// (normally 0). The scan steps report to the engine's current scan; without one they fail and
// log. The walks stop at the engine's abort flag and pump messages once per item.

// Tests and files every entry of the folder: its own files, or with blnRecursive everything
// below it (folders tested as folders when blnIncludeFolders). blnQuickScan uses the quick file
// test, else the full one.
void ScanFolder(std::string_view FolderPath, bool blnRecursive, bool blnIncludeFolders,
                bool blnQuickScan);
// Tests one existing file (quick form) and files it with its relations on a hit.
void ScanFile(std::string_view FilePath);
// Files every file present at a path of the "FilesPath" list (presence is the hit).
void ScanKnownLocations();
// The known-files walk from FolderPath ("" for the root "C:\"): the files matching
// kKnownFilesFilter, quick test; folders containing kTemporaryInternetExclusion are left out.
void ScanKnownFiles(std::string_view FolderPath);
// Files every folder present at a path of the "Folders" list, with everything in it.
void ScanKnownFolders();

// The threat ID of a file, or 0: the size window, then the digest stage (quick: only for names
// on the "FilesName" list; blnFullCheck: every file, hits inside the engine's own storage
// excepted), then the path stage ("FilesPath" by variable form). MD5 may be "" (then computed).
// The path stage translates through FolderPaths, or the current scan's table when nullptr.
int32_t IsFileThreat(std::string_view FilePath, bool blnNoPathLookup, bool blnNoQuickDigest,
                     bool blnFullCheck, std::string_view MD5,
                     const clsFolderPaths* FolderPaths = nullptr);
// The threat ID of an existing folder on the "Folders" list, or 0; FolderPaths nullptr means the
// current scan's table.
int32_t IsFolderThreat(std::string_view FolderPath, const clsFolderPaths* FolderPaths);

// Files every entry under the folder (recursively; subfolders left out with blnNoSubfolders) as
// a location of the threat, whatever its digest. Nothing for an ignored threat.
void AddDetectedThreatFolderContents(int32_t ThreatID, std::string_view FolderPath,
                                     bool blnNoSubfolders);
// Files what ties a detected file to the machine: for a DLL the COM registrations and browser
// entries of its CLSIDs, for an EXE the startup shortcuts and autostart values that launch it.
// Nothing for an ignored threat.
void AddDetectedThreatFileRelations(int32_t ThreatID, std::string_view FilePath);

}  // namespace modScannerFiles
}  // namespace vornex
