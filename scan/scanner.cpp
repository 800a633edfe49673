/*
 * Runs a scan from start to finish. InitializeScan installs a fresh Scan as the engine state's
 * current scan, with its start time, callback and folder-path table, and loads the scan and threat
 * data. RunQuickScan and RunExhaustiveScan then call the steps in a fixed order and ask
 * ScanAbortRequested between them. SetScanComplete stamps the end time, files the scan in history
 * and unloads the data, so the next InitializeScan loads it again. Each step sets scannerState_
 * while it works, and the engine state's abortScan flag is shared by the steps, AbortScan and the
 * scan's own events. ScannerSingle tests single paths outside that flow.
 */
#include "scan/scanner.h"

#include <initializer_list>

#include "base/error.h"
#include "engine/state.h"
#include "history/scan_history.h"
#include "platform/folder_paths.h"
#include "scan/current_scan.h"
#include "scan/scan.h"
#include "scan/scanner_callback.h"
#include "scan/scanner_cookies.h"
#include "scan/scanner_custom.h"
#include "scan/scanner_files.h"
#include "scan/scanner_processes.h"
#include "scan/scanner_registry.h"
#include "scan/scanner_tactics.h"
#include "store/data_manager.h"

namespace vornex {
namespace {

// Module names passed to Trap, which uses them to label the procedure in an error entry.
constexpr std::string_view kModule = "Scanner";
constexpr std::string_view kSingleModule = "ScannerSingle";

// The detection routines of the process, tactics, registry, custom and cookie modules. A module
// joins the scanner by naming its routine here in place of nullptr; until then its step detects
// nothing and PendingScanSteps names it.
using StepRoutine = void (*)();
// modScannerProcesses::ScanProcesses
const auto kScanProcessesRoutine = &modScannerProcesses::ScanProcesses;
// modScannerTactics::ScanCommonTactics
const auto kScanCommonTacticsRoutine =
    static_cast<StepRoutine>(&modScannerTactics::ScanCommonTactics);
// modScannerRegistry::ScanRegistry
const auto kScanRegistryRoutine = static_cast<StepRoutine>(&modScannerRegistry::ScanRegistry);
// modScannerCustom::ScanCustom
const auto kScanCustomRoutine = static_cast<StepRoutine>(&modScannerCustom::ScanCustom);
// modScannerCookies::ScanCookies
const auto kScanCookiesRoutine = static_cast<StepRoutine>(&modScannerCookies::ScanCookies);
// modScannerCookies::IsCookieThreat, the cookie test of a site text.
const auto kCookieTestRoutine = &modScannerCookies::IsCookieThreat;

// Taken through a parameter so that a routine named above compares without a warning.
template <class Routine>
bool Joined(Routine routine) {
  // A function's address is never null, so this is true for each routine constant named above.
  return routine != nullptr;
}

// Calls a parameterless step routine only when one is named; otherwise the step does nothing.
void RunRoutine(StepRoutine routine) {
  if (Joined(routine)) routine();
}

}  // namespace

// Lists the step names in the order the scans call them. While every constant above names a
// function, each test finds it joined and the list comes back empty.
std::vector<std::string_view> PendingScanSteps() {
  std::vector<std::string_view> pending;
  if (!Joined(kScanProcessesRoutine)) pending.push_back("ScanProcesses");
  if (!Joined(kScanCommonTacticsRoutine)) pending.push_back("ScanCommonTactics");
  if (!Joined(kScanRegistryRoutine)) pending.push_back("ScanRegistry");
  if (!Joined(kScanCustomRoutine)) pending.push_back("ScanCustom");
  if (!Joined(kScanCookiesRoutine)) pending.push_back("ScanCookies");
  return pending;
}

// Read from the engine state on every call, so it follows whichever scan InitializeScan installed
// last rather than one held by this object.
std::shared_ptr<vornex::Scan> Scanner::Scan() const { return CurrentEngineState().currentScan; }

// Returns true only when the scan data ends up initialised. A failure to load the threat data does
// not change the result. If Trap catches an error inside, ready keeps its false.
bool Scanner::InitializeScan() {
  bool ready = false;
  Trap(kModule, "InitializeScan", [&] {
    lastError_.clear();
    lastErrorCode_ = 0;
    scannerState_ = ScannerStateReady;
    EngineState& state = CurrentEngineState();
    // Cleared here so that an abort answered during the previous scan does not stop the new one at
    // its first step.
    state.abortScan = false;

    auto scan = std::make_shared<vornex::Scan>();
    // The scan is made current before it is filled in, so anything reading the engine state during
    // the next lines already sees the new scan.
    state.currentScan = scan;
    scan->StartDate(Date::Now());
    scan->Callback(std::make_shared<ScannerCallback>());
    auto folderPaths = std::make_shared<clsFolderPaths>();
    folderPaths->LoadFolderPaths();
    scan->FolderPaths(std::move(folderPaths));

    // Each data set is loaded only when it is not already loaded. Only the scan data is checked
    // again afterwards.
    if (!modDataManager::IsInitializedScanData()) modDataManager::InitializeScanData();
    if (!modDataManager::IsInitializedThreatData()) modDataManager::InitializeThreatData();
    if (!modDataManager::IsInitializedScanData()) {
      scannerState_ = ScannerStateNotReady;
      return;
    }
    ready = true;
  });
  return ready;
}

// The end date is set before the scan goes into history, so the filed record carries its total
// time. The data is unloaded last, which is why InitializeScan must run before another scan.
void Scanner::SetScanComplete() {
  Trap(kModule, "SetScanComplete", [&] {
    scannerState_ = ScannerStateComplete;
    const std::shared_ptr<vornex::Scan>& scan = CurrentScan();
    // Only sets the flag when the scan is scheduled, leaving the scan's own value in place
    // otherwise.
    if (isScheduledScan_) scan->IsScheduledScan(true);
    scan->EndDate(Date::Now());
    ScanHistory().Add(scan);
    modDataManager::UninitializeThreatData();
    modDataManager::UninitializeScanData();
  });
}

// Sets the shared flag before telling the scan, so every later ScanAbortRequested test stops the
// running scan. The scan itself stores the reason and raises the aborted event.
void Scanner::AbortScan(const std::string& szReason) {
  Trap(kModule, "AbortScan", [&] {
    CurrentEngineState().abortScan = true;
    scannerState_ = ScannerStateAbort;
    CurrentScan()->EventScanAborted(szReason);
  });
}

// Processes are scanned without their modules and always first, before any abort test.
// SetScanComplete runs even after an abort, so an aborted scan is still dated and filed.
void Scanner::RunQuickScan() {
  Trap(kModule, "RunQuickScan", [&] {
    ScanProcesses(false);
    // Each later step runs only while the scan has not been asked to stop.
    for (void (Scanner::*step)() :
         {&Scanner::ScanKnownLocations, &Scanner::ScanKnownFiles, &Scanner::ScanKnownFolders,
          &Scanner::ScanCommonTactics, &Scanner::ScanRegistry, &Scanner::ScanCookies}) {
      // Tested before each step, so a request during one step lets that step finish and skips all
      // the rest.
      if (ScanAbortRequested()) break;
      (this->*step)();
    }
    SetScanComplete();
  });
}

// Processes are scanned with their modules, then every fixed drive is walked from its root,
// recursively and with folders, in full rather than quick mode. stopped records an abort seen
// between drives, which also skips the registry and cookies.
void Scanner::RunExhaustiveScan() {
  Trap(kModule, "RunExhaustiveScan", [&] {
    ScanProcesses(true);
    if (!ScanAbortRequested()) {
      bool stopped = false;
      for (const std::string& root : modFolderPaths::GetFixedDrives()) {
        if (ScanAbortRequested()) {
          stopped = true;
          break;
        }
        ScanFolder(root, true, true, false);
      }
      if (!stopped) {
        // The registry follows the last drive without a further abort test.
        ScanRegistry();
        if (!ScanAbortRequested()) ScanCookies();
      }
    }
    SetScanComplete();
  });
}

// Sets the step's state and runs it. The reset to Ready is reached only when the routine returns
// normally.
template <class F>
void Scanner::RunStep(std::string_view procedure, enScannerState state, F&& routine) {
  Trap(kModule, procedure, [&] {
    scannerState_ = state;
    routine();
    scannerState_ = ScannerStateReady;
  });
}

void Scanner::ScanProcesses(bool blnScanProcessModules) {
  RunStep("ScanProcesses", ScannerStateScanningProcesses, [&] {
    // This routine takes the modules flag, so it is called directly rather than through
    // RunRoutine.
    if (Joined(kScanProcessesRoutine)) kScanProcessesRoutine(blnScanProcessModules);
  });
}

// Walks the machine's common folders in the listed order, each recursively with its subfolders and
// the quick flag passed through, except the desktop. The state goes back to Ready only when no
// abort is pending, so an aborted walk leaves it set by this step or by AbortScan.
void Scanner::ScanCommonLocations(bool blnQuickScan) {
  Trap(kModule, "ScanCommonLocations", [&] {
    scannerState_ = ScannerStateScanningCommonLocations;
    // Held for the whole step: a handler may start a new scan while this one walks.
    std::shared_ptr<clsFolderPaths> table = CurrentScan()->FolderPaths();
    // A scan without its own table falls back to CurrentScanFolderPaths.
    const clsFolderPaths& paths = table ? *table : CurrentScanFolderPaths();
    const std::string* const folders[] = {&paths.PathWindows(),
                                          &paths.PathProgramFiles(),
                                          &paths.PathStartUpFilesAllUsers(),
                                          &paths.PathStartUpFilesUser(),
                                          &paths.PathProfile(),
                                          &paths.PathDownloadedProgramFiles(),
                                          &paths.PathDesktop(),
                                          &paths.PathPrograms(),
                                          &paths.PathFavorites(),
                                          &paths.PathStartMenu(),
                                          &paths.PathCommonStartMenu(),
                                          &paths.PathCommonPrograms(),
                                          &paths.PathCommonFavorites(),
                                          &paths.PathLocalAppData(),
                                          &paths.PathLocalSettings()};
    for (const std::string* folder : folders) {
      if (ScanAbortRequested()) break;
      // A folder this machine does not have is no place to scan (an empty path would name the
      // root of the current drive).
      if (folder->empty()) continue;
      // The desktop entry is found by address, not by text, so another folder with the same path
      // as the desktop is still walked recursively.
      if (folder == &paths.PathDesktop()) {
        // The desktop: its own files only, with full digest checks.
        modScannerFiles::ScanFolder(*folder, false, false, false);
      } else {
        modScannerFiles::ScanFolder(*folder, true, true, blnQuickScan);
      }
    }
    if (!ScanAbortRequested()) scannerState_ = ScannerStateReady;
  });
}

void Scanner::ScanKnownLocations() {
  RunStep("ScanKnownLocations", ScannerStateScanningknownLocations,
          [] { modScannerFiles::ScanKnownLocations(); });
}

void Scanner::ScanKnownFiles() {
  RunStep("ScanKnownFiles", ScannerStateScanningknownFiles,
          [] { modScannerFiles::ScanKnownFiles(""); });
}

// Looks for known files in six of the common folders. The first folder is walked without an abort
// test; the test comes before each later folder.
void Scanner::ScanKnownFilesCommon() {
  Trap(kModule, "ScanKnownFilesCommon", [&] {
    scannerState_ = ScannerStateScanningknownFiles;
    // Held for the whole step: a handler may start a new scan while this one walks.
    std::shared_ptr<clsFolderPaths> table = CurrentScan()->FolderPaths();
    const clsFolderPaths& paths = table ? *table : CurrentScanFolderPaths();
    const std::string* const folders[] = {&paths.PathWindows(),
                                          &paths.PathProgramFiles(),
                                          &paths.PathStartUpFilesAllUsers(),
                                          &paths.PathStartUpFilesUser(),
                                          &paths.PathDownloadedProgramFiles(),
                                          &paths.PathLocalAppData()};
    bool first = true;
    for (const std::string* folder : folders) {
      // first lets the loop skip the abort test exactly once.
      if (!first && ScanAbortRequested()) break;
      first = false;
      // An empty folder would mean the whole drive to the walk: a folder this machine does
      // not have is skipped instead.
      if (folder->empty()) continue;
      modScannerFiles::ScanKnownFiles(*folder);
    }
    // As in ScanCommonLocations, an aborted walk does not reset the state to Ready.
    if (!ScanAbortRequested()) scannerState_ = ScannerStateReady;
  });
}

void Scanner::ScanKnownFolders() {
  RunStep("ScanKnownFolders", ScannerStateScanningknownFolders,
          [] { modScannerFiles::ScanKnownFolders(); });
}

void Scanner::ScanCommonTactics() {
  RunStep("ScanCommonTactics", ScannerStateScanningCommonTactics,
          [] { RunRoutine(kScanCommonTacticsRoutine); });
}

void Scanner::ScanFolder(std::string_view FolderPath, bool blnRecursive, bool blnIncludeFolders,
                         bool blnQuickScan) {
  RunStep("ScanFolder", ScannerStateScanningFolder, [&] {
    modScannerFiles::ScanFolder(FolderPath, blnRecursive, blnIncludeFolders, blnQuickScan);
  });
}

void Scanner::ScanFile(std::string_view FilePath) {
  RunStep("ScanFile", ScannerStateScanningFile, [&] { modScannerFiles::ScanFile(FilePath); });
}

void Scanner::ScanRegistry() {
  RunStep("ScanRegistry", ScannerStateScanningRegistry, [] { RunRoutine(kScanRegistryRoutine); });
}

void Scanner::ScanCustom() {
  RunStep("ScanCustom", ScannerStateScanningCustom, [] { RunRoutine(kScanCustomRoutine); });
}

void Scanner::ScanCookies() {
  RunStep("ScanCookies", ScannerStateScanningCookies, [] { RunRoutine(kScanCookiesRoutine); });
}

// Returns 0 when the file is no threat or when Trap catches an error during the test.
int32_t Scanner::FileTestIsThreat(std::string_view FilePath) {
  int32_t threatID = 0;
  Trap(kModule, "FileTestIsThreat",
       [&] { threatID = modScannerFiles::IsFileThreat(FilePath, false, false, true, ""); });
  return threatID;
}

// Loads this object's own folder-path table and the scan data, but not the threat data.
ScannerSingle::ScannerSingle() : folderPaths_(std::make_shared<clsFolderPaths>()) {
  folderPaths_->LoadFolderPaths();
  if (!modDataManager::IsInitializedScanData()) modDataManager::InitializeScanData();
}

int32_t ScannerSingle::IsFileThreat(std::string_view FilePath) {
  // The current scan's table decides; without a scan there is none, and this object's own
  // table stands in rather than failing every path look-up.
  const clsFolderPaths* table = CurrentEngineState().currentScan ? nullptr : folderPaths_.get();
  return modScannerFiles::IsFileThreat(FilePath, false, false, false, "", table);
}

// Unlike IsFileThreat, this always uses this object's own table, whether or not a scan is current.
int32_t ScannerSingle::IsFolderThreat(std::string_view FolderPath) {
  return modScannerFiles::IsFolderThreat(FolderPath, folderPaths_.get());
}

// A file name that yields no site returns 0 without running the cookie test.
int32_t ScannerSingle::IsCookieThreat(std::string_view FilePath) {
  int32_t threatID = 0;
  Trap(kSingleModule, "IsCookieThreat", [&] {
    std::string site = modScannerCookies::CookieSiteFromFileName(FilePath);
    if (!site.empty() && Joined(kCookieTestRoutine)) threatID = kCookieTestRoutine(site);
  });
  return threatID;
}

int32_t ScannerSingle::IsRegKeyThreat(int32_t, std::string_view, std::string_view,
                                      std::string_view) {
  return 0;
}

}  // namespace vornex
