/*
 * Finds the program file of a running process and reads the display, publisher and version texts
 * of a program file from its version resource. GetProcessFilePath asks the platform's process
 * interface for the process's first module and turns that kernel-style path into an ordinary one.
 * When the process cannot be opened, it falls back to GetProcessFilePath9x, which starts from the
 * snapshot name that ExePathFromProcID finds. Each function runs its work inside Trap under the
 * module name and returns a variable preset to empty, so any early stop gives "".
 */
#include "platform/process_files.h"

#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/helper.h"
#include "platform/os/platform.h"
#include "platform/version_info.h"

namespace vornex::modFiles {
namespace {

constexpr std::string_view kModule = "modFiles";
// A prefix that module paths may carry before the drive letter; it is removed wherever Replace
// finds it.
constexpr std::string_view kNtObjectPrefix = "\\??\\";
// Matched without regard to case and replaced by the Windows folder path.
constexpr std::string_view kSystemRootFolder = "\\SystemRoot\\";
constexpr std::string_view kExportVersion = " (Export Version)";

}  // namespace

std::string ExePathFromProcID(uint32_t processId) {
  std::string name;
  Trap(kModule, "ExePathFromProcID", [&] {
    std::vector<os::ProcessEntry> processes;
    // A failed snapshot leaves the name empty, and so does a process id that is not in the list.
    if (os::CurrentPlatform().Procs().Snapshot(processes) != os::kErrorSuccess) return;
    for (const auto& process : processes) {
      if (process.pid == processId) {
        name = modHelper::TrimNull(process.exeName);
        return;
      }
    }
  });
  return name;
}

std::string GetProcessFilePath9x(uint32_t processId) {
  std::string path;
  Trap(kModule, "GetProcessFilePath9x", [&] {
    path = ExePathFromProcID(processId);
    if (path.empty()) return;
    // A bare name such as "x.exe" is first tried in the system folder, and it stays bare when no
    // such file exists there.
    if (path.find('\\') == std::string::npos) {
      std::string system = modFolderPaths::GetPathSystem();
      if (!system.empty() && modKVFileExplorer::FileExists(system + path)) path = system + path;
    }
    // Environment variables are expanded before the path is resolved.
    path =
        modFolderPaths::ResolveFilePathEx(modFolderPaths::TranslateEnvironmentVariablesPaths(path))
            .AsString();
  });
  return path;
}

std::string GetProcessFilePath(uint32_t processId) {
  std::string path;
  Trap(kModule, "GetProcessFilePath", [&] {
    auto& processes = os::CurrentPlatform().Procs();
    std::vector<std::string> modules;
    if (processes.OpenProcess(processId, os::kProcessQueryInformation | os::kProcessVmRead) ==
        os::kErrorSuccess) {
      // If the process opens but its module list fails or is empty, the path stays empty; the
      // snapshot fallback is taken only when opening fails.
      if (processes.GetModules(processId, modules) == os::kErrorSuccess && !modules.empty()) {
        path = modules.front();
        path = Replace(path, kNtObjectPrefix, "");
        if (Contains(path, kSystemRootFolder, Compare::Text)) {
          path = Replace(path, kSystemRootFolder, modFolderPaths::GetPathWindows(), Compare::Text);
        }
      }
    } else {
      path = GetProcessFilePath9x(processId);
    }
    // Every route ends at this check, so a path that names no existing file becomes "".
    if (!modKVFileExplorer::FileExists(path)) path.clear();
  });
  return path;
}

std::string GetApplicationDisplayNameFromPath(std::string_view path) {
  std::string name;
  Trap(kModule, "GetApplicationDisplayNameFromPath", [&] {
    if (path.empty()) return;
    FileInfoStrings info;
    modFileInfoAPI::GetFileVersionInfoStrings(path, info);
    std::string fileName = modHelper::GetFileNameFromPath(path);
    // A file without a description (no version resource, or none in it) shows its name alone.
    if (info.FileDescription == kVersionValueMissing || info.FileDescription.empty()) {
      name = std::move(fileName);
      return;
    }
    // For the description "Foo (Export Version)" and the file "foo.exe" this gives "Foo
    // (foo.exe)".
    name = Replace(info.FileDescription, kExportVersion, "", Compare::Text) + " (" + fileName + ")";
  });
  return name;
}

std::string GetApplicationPublisherFromPath(std::string_view path) {
  std::string publisher;
  Trap(kModule, "GetApplicationPublisherFromPath", [&] {
    if (path.empty()) return;
    FileInfoStrings info;
    modFileInfoAPI::GetFileVersionInfoStrings(path, info);
    // The company name is returned as read, with no check for a missing value.
    publisher = std::move(info.CompanyName);
  });
  return publisher;
}

std::string GetApplicationVersionFromPath(std::string_view path) {
  std::string version;
  Trap(kModule, "GetApplicationVersionFromPath", [&] {
    if (path.empty()) return;
    FileInfoStrings info;
    modFileInfoAPI::GetFileVersionInfoStrings(path, info);
    version = std::move(info.FileVersion);
  });
  return version;
}

}  // namespace vornex::modFiles
