#include "scan/scanner_processes.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/pump.h"
#include "base/text.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/helper.h"
#include "platform/md5.h"
#include "platform/os/platform.h"
#include "platform/process_files.h"
#include "scan/current_scan.h"
#include "scan/scan.h"
#include "scan/scanner_files.h"

namespace vornex::modScannerProcesses {
namespace {

constexpr std::string_view kModule = "modScannerProcesses";

// A snapshot names its program in a buffer of this many characters, NUL included: a name that
// fills it has no end and is not taken.
constexpr std::size_t kExeNameBuffer = 260;
// The system's own pseudo-processes, which have no program file.
constexpr std::string_view kSystemProcessNames[] = {"system", "[system process]"};
// The systems whose module lists come from the module snapshot.
constexpr std::string_view kModuleSnapshotSystems[] = {"95", "98"};
constexpr std::string_view kModulePrefix = "PID ";
constexpr std::string_view kModuleSeparator = ": ";
// Kernel forms of module paths.
constexpr std::string_view kSystemRootFolder = "\\systemroot\\";
constexpr std::string_view kNtObjectPrefix = "\\??\\";

// Tests a program or module file (quick form) and files a hit with its relations.
void TestAndFile(const std::string& path) {
  int32_t threatID = modScannerFiles::IsFileThreat(path, false, false, false, "");
  if (threatID <= 0) return;
  CurrentScan()->AddDetectedThreatFile(ScanTypeProcesses, threatID, modMD5::MD5File(path), path);
  modScannerFiles::AddDetectedThreatFileRelations(threatID, path);
}

bool UsesModuleSnapshot() {
  std::string system = modFolderPaths::GetOSVersionInfo("");
  for (std::string_view name : kModuleSnapshotSystems) {
    if (system == name) return true;
  }
  return false;
}

void ScanSnapshotModules(uint32_t processId) {
  std::vector<std::string> modules;
  if (os::CurrentPlatform().Procs().GetModules(processId, modules) != os::kErrorSuccess) return;
  for (const std::string& module : modules) {
    if (ScanAbortRequested()) return;
    std::string path = modHelper::TrimNull(module);
    CurrentScan()->EventStartingLocation(path, ScanTypeProcesses);
    if (modKVFileExplorer::FileExists(path)) TestAndFile(path);
    PumpMessages();
  }
}

// Every module of the list is tested: the list is not cut at a fixed number of handles, so no
// module escapes the scan however many a process has loaded.
void ScanListedModules(uint32_t processId) {
  os::Processes& processes = os::CurrentPlatform().Procs();
  if (processes.OpenProcess(processId, os::kProcessQueryInformation | os::kProcessVmRead) !=
      os::kErrorSuccess) {
    return;
  }
  std::vector<std::string> modules;
  if (processes.GetModules(processId, modules) != os::kErrorSuccess) return;
  const clsFolderPaths& table = CurrentScanFolderPaths();
  std::string prefix =
      std::string(kModulePrefix) + std::to_string(processId) + std::string(kModuleSeparator);
  for (const std::string& module : modules) {
    if (ScanAbortRequested()) return;
    std::string path = LCase(modHelper::TrimNull(module));
    path = Replace(path, kSystemRootFolder, table.PathWindows(), Compare::Text);
    path = Replace(path, kNtObjectPrefix, "", Compare::Text);
    if (!modKVFileExplorer::FileExists(path)) path = table.ResolveFilePath(path).AsString();
    if (modKVFileExplorer::FileExists(path)) {
      CurrentScan()->EventStartingLocation(prefix + path, ScanTypeProcesses);
      TestAndFile(path);
    }
    PumpMessages();
  }
}

// The snapshot's program name up to its end, lower case; false when it has no end.
bool ProgramName(std::string_view exeName, std::string& name) {
  std::size_t end = exeName.find('\0');
  if (end == std::string_view::npos && exeName.size() >= kExeNameBuffer) return false;
  name = LCase(exeName.substr(0, end));
  return true;
}

bool IsSystemProcessName(std::string_view name) {
  for (std::string_view system : kSystemProcessNames) {
    if (name == system) return true;
  }
  return false;
}

}  // namespace

void ScanProcesses(bool blnScanProcessModules) {
  Trap(kModule, "ScanProcesses", [&] {
    os::Processes& processes = os::CurrentPlatform().Procs();
    uint32_t engineProcessId = processes.CurrentProcessId();
    std::vector<os::ProcessEntry> snapshot;
    if (processes.Snapshot(snapshot) != os::kErrorSuccess) return;
    std::string name;
    for (const os::ProcessEntry& process : snapshot) {
      if (process.pid != engineProcessId && ProgramName(process.exeName, name) &&
          !IsSystemProcessName(name)) {
        // Systems that list full paths name the program itself.
        std::string path =
            modKVFileExplorer::FileExists(name) ? name : modFiles::GetProcessFilePath(process.pid);
        if (!path.empty()) {
          if (ScanAbortRequested()) return;
          CurrentScan()->EventStartingLocation(path, ScanTypeProcesses);
          TestAndFile(path);
        }
        if (blnScanProcessModules && process.pid != 0) {
          ScanProcessModules(static_cast<int32_t>(process.pid));
        }
      }
      PumpMessages();
    }
  });
}

void ScanProcessModules(int32_t ProcessID) {
  Trap(kModule, "ScanProcessModules", [&] {
    uint32_t processId = static_cast<uint32_t>(ProcessID);
    if (UsesModuleSnapshot()) {
      ScanSnapshotModules(processId);
    } else {
      ScanListedModules(processId);
    }
  });
}

}  // namespace vornex::modScannerProcesses
