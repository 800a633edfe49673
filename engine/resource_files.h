// modResourceFiles: the program files the engine carries (the MD5 library and the restart-time
// cleaner) and their installation where they are missing; an existing file is never replaced.
#pragma once

#include <string>
#include <string_view>

namespace vornex::modResourceFiles {

// The carried files by resource name, and the names they are installed under.
inline constexpr std::string_view kMD5LibraryResource = "VKMD5QUERY";
inline constexpr std::string_view kCleanerResource = "KVASCLEANER";
inline constexpr std::string_view kMD5LibraryFileName = "kvmd5query.dll";
inline constexpr std::string_view kCleanerFileName = "zelASCleaner.exe";

// Makes the bytes of one carried file known under its resource name (names compare without
// regard to case). The program's embedded resources register themselves at start-up; the bytes
// must outlive every later call. A later registration of the same name replaces the earlier.
void RegisterResource(std::string_view ResourceName, std::string_view data);
// The registered bytes; false when no resource has that name.
bool FindResource(std::string_view ResourceName, std::string_view& data);

// The system folder followed by kMD5LibraryFileName, and the engine folder, "\" and
// kCleanerFileName; "" when the folder is unknown.
std::string MD5LibraryPath();
std::string CleanerPath();

// True when the carried file exists at its target path.
bool IsFilekvmd5queryDLLInstalled();
bool IsFilekvASCleanerEXEInstalled();
// Write the carried file to its target path when it is not there. Failures are logged
// (module "modResourceFiles") and leave the file absent.
void InstallFilekvmd5queryDLL();
void InstallFilekvASCleanerEXE();
// Writes one carried file to FilePath unless a file exists there already. The file appears
// whole or not at all: a missing resource, a folder without write access or a full disk are
// logged and leave no file behind.
void ExtractResourceFile(std::string_view ResourceName, std::string_view FilePath);

}  // namespace vornex::modResourceFiles
