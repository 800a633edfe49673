/*
 * Wraps Windows platform services. It registers and unregisters COM libraries silently through
 * regsvr32, finds a CLSID's in-process server under HKEY_CLASSES_ROOT, and searches every CLSID
 * for one library. It also downloads files and locates the browser. Each public function runs its
 * work inside Trap under module modCommon and starts from a default result (false, "" or nullptr);
 * that default stays when the work returns early or fails. GetDllCLSIDs calls GetFilePathFromCLSID
 * once for each matching-length subkey.
 */
#include "platform/common.h"

#include "base/error.h"
#include "base/pump.h"
#include "base/text.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/os/platform.h"
#include "platform/registry.h"

namespace vornex::modCommon {
namespace {

constexpr std::string_view kModule = "modCommon";
constexpr std::string_view kRegistrationTool = "regsvr32.exe";
constexpr std::string_view kOpenVerb = "open";
constexpr std::string_view kRegisterSwitches = "-s";
constexpr std::string_view kUnregisterSwitches = "-u -s";
constexpr int32_t kShowHidden = 0;
constexpr uint32_t kShellExecuteStarted = 32;

constexpr std::string_view kClsidKey = "CLSID";
constexpr std::string_view kInprocServer = "\\InprocServer32";
constexpr std::size_t kMinClsidLength = 10;
constexpr std::size_t kMinClsidSubkeyLength = 21;

constexpr std::string_view kBrowserBelowProgramFiles = "Internet Explorer\\iexplore.exe";
constexpr std::string_view kBrowserAppPathKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";

// Starts the registration tool with switches and the quoted path, by name and then from the
// Windows folder.
bool StartRegistrationTool(std::string_view path, std::string_view switches) {
  using modKVFileExplorer::FileExists;
  // A quote would end the quoted argument early and let the rest pass as further switches; no
  // Windows file name holds one.
  if (!FileExists(path) || path.find('"') != std::string_view::npos) return false;
  // For good.dll and "-s" this builds -s "C:\WINDOWS\system32\good.dll", the form the test finds
  // in the journal.
  std::string parameters = std::string(switches) + " \"" + std::string(path) + "\"";
  auto& shell = os::CurrentPlatform().Sh();
  // Only a result above 32 counts as started. The first try lets the system find the tool by name;
  // the second names it inside the folder from GetPathWindows.
  if (shell.ShellExecute(kOpenVerb, kRegistrationTool, parameters, "", kShowHidden) >
      kShellExecuteStarted) {
    return true;
  }
  std::string tool = modFolderPaths::GetPathWindows() + std::string(kRegistrationTool);
  return shell.ShellExecute(kOpenVerb, tool, parameters, "", kShowHidden) > kShellExecuteStarted;
}

std::string ResolveServerPath(std::string_view clsid) {
  // Shorter strings give "" without touching the registry; "{short}" has 7 characters.
  if (clsid.size() < kMinClsidLength) return {};
  std::string key = std::string(kClsidKey) + "\\" + std::string(clsid) + std::string(kInprocServer);
  std::string server = modRegistry::RegistryGetValue(kHiveClassesRoot, key, "").AsString();
  // Variables are expanded before resolving, so %SystemRoot%\System32\EvilBHO.dll ends up as the
  // same path as the plain C:\WINDOWS value.
  return modFolderPaths::ResolveFilePathEx(
             modFolderPaths::TranslateEnvironmentVariablesPaths(server))
      .AsString();
}

}  // namespace

bool RegisterSvrEx(std::string_view path) {
  bool started = false;
  Trap(kModule, "RegisterSvrEx", [&] { started = StartRegistrationTool(path, kRegisterSwitches); });
  return started;
}

bool UnRegisterSvrEx(std::string_view path) {
  bool started = false;
  Trap(kModule, "UnRegisterSvrEx",
       [&] { started = StartRegistrationTool(path, kUnregisterSwitches); });
  return started;
}

std::string GetFilePathFromCLSID(std::string_view clsid) {
  std::string path;
  Trap(kModule, "GetFilePathFromCLSID", [&] { path = ResolveServerPath(clsid); });
  return path;
}

std::shared_ptr<Collection<std::string>> GetDllCLSIDs(std::string_view path) {
  std::shared_ptr<Collection<std::string>> clsids;
  Trap(kModule, "GetDllCLSIDs", [&] {
    if (!modKVFileExplorer::FileExists(path)) return;
    clsids = std::make_shared<Collection<std::string>>();
    // Both sides are lower-cased, so an upper-case argument still matches the stored paths.
    std::string library = LCase(path);
    for (auto& clsid : modRegistry::RegistryListSubKeys(kHiveClassesRoot, kClsidKey)) {
      // Subkeys shorter than 21 characters are skipped before any look-up; the test's {short} key
      // is never compared.
      if (clsid.size() < kMinClsidSubkeyLength) continue;
      if (LCase(GetFilePathFromCLSID(clsid)) == library) {
        clsids->Add(std::move(clsid));
        // Messages are pumped only after a match, not on every subkey.
        PumpMessages();
      }
    }
  });
  return clsids;
}

bool DownloadFile(std::string_view localPath, std::string_view url) {
  bool done = false;
  Trap(kModule, "DownloadFile", [&] {
    // The delete comes first, so a failed transfer leaves no file rather than the old one.
    modKVFileExplorer::FileDelete(localPath);
    done = os::CurrentPlatform().Net().Download(url, localPath) == os::kErrorSuccess;
  });
  return done;
}

std::string GetBrowserPath() {
  std::string browser;
  // Its errors are logged under the CLSID look-up's procedure name.
  Trap(kModule, "GetFilePathFromCLSID", [&] {
    std::string programFiles = modFolderPaths::GetPathProgramFiles();
    if (!programFiles.empty()) {
      std::string candidate = programFiles + std::string(kBrowserBelowProgramFiles);
      if (modKVFileExplorer::FileExists(candidate)) {
        browser = std::move(candidate);
        return;
      }
    }
    std::string registered =
        modRegistry::RegistryGetValue(kHiveLocalMachine, kBrowserAppPathKey, "").AsString();
    if (modKVFileExplorer::FileExists(registered)) browser = std::move(registered);
  });
  return browser;
}

}  // namespace vornex::modCommon
