/*
 * Keeps a table of embedded resources by upper-cased name and extracts them to disk. Each Install
 * function works out its target path (the system folder for the MD5 library, the engine folder for
 * the cleaner) and returns early when the file is already there. Otherwise ExtractResourceFile
 * looks up the bytes and writes them in one atomic step. Every public step runs under the
 * modResourceFiles trap, so a failure is logged rather than raised.
 */
#include "engine/resource_files.h"

#include <map>
#include <string>

#include "base/error.h"
#include "base/text.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/os/platform.h"

namespace vornex::modResourceFiles {
namespace {

constexpr std::string_view kModule = "modResourceFiles";
// LoadResData's error for a resource the component does not hold, and the file error.
constexpr int32_t kErrResourceNotFound = 326;
constexpr int32_t kErrPathFileAccess = 75;

// Function-local so that resources registering during static initialisation find it built.
std::map<std::string, std::string_view>& Resources() {
  static std::map<std::string, std::string_view> resources;
  return resources;
}

}  // namespace

void RegisterResource(std::string_view ResourceName, std::string_view data) {
  // The name is upper-cased, so registration and lookup ignore case; registering a name again
  // replaces its data. Only a view is stored, so the bytes must outlive the table.
  Resources()[UCase(ResourceName)] = data;
}

// When the name is not found, data is left untouched and false is returned.
bool FindResource(std::string_view ResourceName, std::string_view& data) {
  auto found = Resources().find(UCase(ResourceName));
  if (found == Resources().end()) return false;
  data = found->second;
  return true;
}

std::string MD5LibraryPath() {
  // The file name is appended to the system path with no separator added, unlike CleanerPath.
  std::string system = modFolderPaths::GetPathSystem();
  return system.empty() ? std::string() : system + std::string(kMD5LibraryFileName);
}

std::string CleanerPath() {
  // An unknown engine folder gives "", which the install step turns into error 75.
  std::string engine = os::CurrentPlatform().Sh().EngineFolder();
  return engine.empty() ? std::string() : engine + "\\" + std::string(kCleanerFileName);
}

bool IsFilekvmd5queryDLLInstalled() {
  bool installed = false;
  Trap(kModule, "IsFilekvmd5queryDLLInstalled", [&] {
    std::string path = MD5LibraryPath();
    installed = !path.empty() && modKVFileExplorer::FileExists(path);
  });
  return installed;
}

void InstallFilekvmd5queryDLL() {
  Trap(kModule, "InstallFilekvmd5queryDLL", [&] {
    // The installed check is repeated here, so callers need not check first.
    if (IsFilekvmd5queryDLLInstalled()) return;
    std::string path = MD5LibraryPath();
    if (path.empty()) throw EngineError(kErrPathFileAccess, "The system folder is unknown");
    ExtractResourceFile(kMD5LibraryResource, path);
  });
}

bool IsFilekvASCleanerEXEInstalled() {
  bool installed = false;
  Trap(kModule, "IsFilekvASCleanerEXEInstalled", [&] {
    std::string path = CleanerPath();
    installed = !path.empty() && modKVFileExplorer::FileExists(path);
  });
  return installed;
}

void InstallFilekvASCleanerEXE() {
  Trap(kModule, "InstallFilekvASCleanerEXE", [&] {
    if (IsFilekvASCleanerEXEInstalled()) return;
    std::string path = CleanerPath();
    if (path.empty()) throw EngineError(kErrPathFileAccess, "The engine folder is unknown");
    ExtractResourceFile(kCleanerResource, path);
  });
}

void ExtractResourceFile(std::string_view ResourceName, std::string_view FilePath) {
  Trap(kModule, "ExtractResourceFile", [&] {
    os::FileSystem& files = os::CurrentPlatform().Files();
    uint32_t attributes = 0;
    // Any existing entry at the path, even a folder, counts as done and is never overwritten.
    if (files.GetAttributes(FilePath, attributes) == os::kErrorSuccess) return;
    std::string_view data;
    // An unregistered name raises 326 with the name in the message.
    if (!FindResource(ResourceName, data)) {
      throw EngineError(kErrResourceNotFound,
                        "Resource with identifier '" + std::string(ResourceName) + "' not found");
    }
    // Written whole or not at all: a half-written carried file would count as installed and,
    // never being replaced, stay broken for good.
    if (uint32_t error = files.WriteFileAtomic(FilePath, data)) {
      throw EngineError(kErrPathFileAccess, "Path/File access error (" + std::to_string(error) +
                                                ") writing " + std::string(FilePath));
    }
  });
}

}  // namespace vornex::modResourceFiles
