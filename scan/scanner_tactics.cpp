/*
 * Walks a fixed list of autostart and extension places on the machine and tests each program they
 * name with the quick file test, filing hits on the current scan. ScanCommonTactics drives the
 * kTactics table in order, announcing each entry and pumping messages between them. Each entry
 * reads registry keys, logon values or startup shortcuts and reduces what it finds to a program
 * path. All those paths meet in TestProgram, which expands wildcards and checks that the file
 * exists, then hands each file to TestProgramFile, the only place that records a detection. The
 * only state shared is the current scan and its abort flag.
 */
#include "scan/scanner_tactics.h"

#include <string>

#include "base/error.h"
#include "base/pump.h"
#include "base/text.h"
#include "clean/registry_locations.h"
#include "platform/common.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/helper.h"
#include "platform/md5.h"
#include "platform/registry.h"
#include "scan/current_scan.h"
#include "scan/scan.h"
#include "scan/scanner_files.h"

namespace vornex::modScannerTactics {
namespace {

// Module name given to every Trap call, so a logged error names this module as well as the
// procedure.
constexpr std::string_view kModule = "modScannerTactics";
// Pattern that lists every entry of a startup folder, whatever its extension.
constexpr std::string_view kAllFiles = "*.*";

// The autostart keys, in the order they are examined.
constexpr std::string_view kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
// Differs from kCurrentVersionKey only in letter case; registry key names are matched without
// regard to case, so both name the same key.
constexpr std::string_view kServicesCurrentVersionKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\";
// One autostart key. ScanCommonTacticsAutoRegistry joins the parent and the name by plain
// concatenation, so the parent must end in a backslash.
struct AutostartKey {
  int32_t hive;
  std::string_view parent;
  std::string_view name;
};
// Nine keys. For each name the machine-wide key comes before the user's, and detections are filed
// in this order.
constexpr AutostartKey kAutostartKeys[] = {
    {kHiveLocalMachine, kCurrentVersionKey, "Run"},
    {kHiveLocalMachine, kCurrentVersionKey, "RunOnce"},
    {kHiveLocalMachine, kCurrentVersionKey, "RunOnceEx"},
    {kHiveCurrentUser, kCurrentVersionKey, "Run"},
    {kHiveCurrentUser, kCurrentVersionKey, "RunOnce"},
    {kHiveCurrentUser, kCurrentVersionKey, "RunOnceEx"},
    {kHiveLocalMachine, kServicesCurrentVersionKey, "RunServicesOnce"},
    {kHiveLocalMachine, kServicesCurrentVersionKey, "RunServices"},
    {kHiveCurrentUser, kServicesCurrentVersionKey, "RunServices"}};

// The browser and shell extension points, whose entries are named by class IDs.
constexpr std::string_view kBrowserHelperObjectsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
constexpr std::string_view kExtensionsKey = "SOFTWARE\\Microsoft\\Internet Explorer\\Extensions";
constexpr std::string_view kToolbarKey = "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar";
constexpr std::string_view kExplorerBarsKey =
    "Software\\Microsoft\\Internet Explorer\\Explorer Bars";
constexpr std::string_view kShellBrowserKey =
    "Software\\Microsoft\\Internet Explorer\\Toolbar\\ShellBrowser";
constexpr std::string_view kWebBrowserKey =
    "Software\\Microsoft\\Internet Explorer\\Toolbar\\WebBrowser";
constexpr std::string_view kUrlSearchHooksKey =
    "Software\\Microsoft\\Internet Explorer\\URLSearchHooks";
constexpr std::string_view kShellExecuteHooksKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellExecuteHooks";
constexpr std::string_view kDistributionUnitsKey =
    "SOFTWARE\\Microsoft\\Code Store Database\\Distribution Units";

// The logon program lists: comma-separated command lines.
constexpr std::string_view kWinlogonKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr std::string_view kWinlogonShellValue = "Shell";
constexpr std::string_view kWinlogonUserinitValue = "Userinit";
// Splitting on it yields empty parts for a trailing or doubled comma; TestLogonList skips those.
constexpr std::string_view kLogonListSeparator = ",";

constexpr std::string_view kWinlogonMessage = "Scanning Winlogon Shell Programs";
// One table entry: the text announced to the scan before the procedure runs, and the procedure
// itself.
struct Tactic {
  std::string_view message;
  void (*run)();
};
// The order here is the order of announcements. Each announcement counts as one scanned file, so
// adding or removing an entry changes the total the scan reports (fourteen for this table).
constexpr Tactic kTactics[] = {
    {"Scanning start up programs", &ScanCommonTacticsStartupFiles},
    {"Scanning start up registry programs", &ScanCommonTacticsAutoRegistry},
    {"Scanning auto start Win.ini and Sys.ini programs", &ScanCommonTacticsAutoWinSysIni},
    {"Scanning Browser Helper Objects (BHOs)", &ScanCommonTacticsBHOs},
    {"Scanning Internet Explorer Extensions", &ScanCommonTacticsIEExtensions},
    {"Scanning Internet Explorer Toolbars", &ScanCommonTacticsIEToolbars},
    {"Scanning Internet Explorer Explorer Bars", &ScanCommonTacticsIEExplorerBars},
    {"Scanning Internet Explorer ShellBrowser", &ScanCommonTacticsIEShellBrowser},
    {"Scanning Internet Explorer WebBrowser", &ScanCommonTacticsIEWebBrowser},
    {"Scanning Internet Explorer URLSearchHooks", &ScanCommonTacticsIEURLSearchHooks},
    {"Scanning ShellExecuteHooks", &ScanCommonTacticsShellExecuteHooks},
    {"Scanning ActiveX Programs", &ScanCommonTacticsActiveX},
    {kWinlogonMessage, &ScanCommonTacticsWinlogonShell},
    // The logon initialisation list is announced with the same text as the shell list.
    {kWinlogonMessage, &ScanCommonTacticsWinlogonUserinit}};

// Lowercases the path first, so the threat test, the digest and the filed path all use the
// lowercase form. A threat ID of zero or less means no match, and nothing is filed.
void TestProgramFile(std::string_view program) {
  std::string path = LCase(program);
  int32_t threatID = modScannerFiles::IsFileThreat(path, false, false, false, "");
  if (threatID > 0) {
    CurrentScan()->AddDetectedThreatFile(ScanTypeFiles, threatID, modMD5::MD5File(path), path);
  }
}

// The common test of every tactic: an existing program that passes the quick file test is
// filed as a file of its threat. A program named with "?" or "*" stands for every file that
// matches: each is tested and filed under its own path.
void TestProgram(std::string_view program) {
  // Any wildcard character routes to the file search; a pattern that matches nothing files
  // nothing.
  if (program.find_first_of("?*") != std::string_view::npos) {
    for (const std::string& file : modKVFileExplorer::FilePathsFromFileSearch(program)) {
      TestProgramFile(file);
    }
    return;
  }
  // Existence is checked here, so a program that is not on disk never reaches the file test.
  if (modKVFileExplorer::FileExists(program)) TestProgramFile(program);
}

// An empty name is skipped without being resolved; otherwise the class ID is turned into its
// server's file path.
void TestClassServer(std::string_view clsid) {
  if (!clsid.empty()) TestProgram(modCommon::GetFilePathFromCLSID(clsid));
}

// The classes named by the key's subkeys, or by its value names (any data, any size).
void TestSubkeyClasses(int32_t hive, std::string_view key) {
  for (const std::string& subkey : modRegistry::RegistryListSubKeys(hive, key)) {
    TestClassServer(subkey);
  }
}
// Each value name is taken as a class ID; the value's data is never read.
void TestValueNameClasses(int32_t hive, std::string_view key) {
  for (const std::string& name : modRegistry::RegistryListAllValueNames(hive, key)) {
    TestClassServer(name);
  }
}

void TestLogonList(std::string_view valueName) {
  std::string list =
      modRegistry::RegistryGetValue(kHiveLocalMachine, kWinlogonKey, valueName).AsString();
  for (const std::string& part : Split(list, kLogonListSeparator)) {
    if (part.empty()) continue;
    TestProgram(modFolderPaths::ResolveFilePathEx(modHelper::GetFilePathFromPathWithCommand(part))
                    .AsString());
  }
}

void TestStartupFolder(const std::string& folder) {
  // A folder this machine does not have is skipped.
  if (folder.empty()) return;
  // Lists only the folder's own entries, not its subfolders. Each entry is read as a shortcut, and
  // its target, not the shortcut file, is what gets tested.
  for (const std::string& name : modKVFileExplorer::FilesListShallow(folder, kAllFiles)) {
    std::string target = modKVFileExplorer::GetShortcutTarget(folder + name);
    if (modKVFileExplorer::FileExists(target)) TestProgram(target);
  }
}

}  // namespace

// Each tactic runs inside its own Trap, so this outer Trap only covers the loop itself. The abort
// flag is checked before each announcement: a tactic already running finishes, and the next one is
// never announced. The return leaves the lambda, not the process. PumpMessages after each tactic
// lets queued messages be handled between tactics.
void ScanCommonTactics() {
  Trap(kModule, "ScanCommonTactics", [&] {
    for (const Tactic& tactic : kTactics) {
      if (ScanAbortRequested()) return;
      CurrentScan()->EventStartingLocation(std::string(tactic.message), ScanTypeFiles);
      tactic.run();
      PumpMessages();
    }
  });
}

// The all-users folder comes first, then the user's; an empty path for either is skipped inside
// TestStartupFolder.
void ScanCommonTacticsStartupFiles() {
  Trap(kModule, "ScanCommonTacticsStartupFiles", [&] {
    TestStartupFolder(modFolderPaths::GetPathStartUpFilesAllUsers());
    TestStartupFolder(modFolderPaths::GetPathStartUpFilesUser());
  });
}

void ScanCommonTacticsAutoRegistry() {
  Trap(kModule, "ScanCommonTacticsAutoRegistry", [&] {
    for (const AutostartKey& autostart : kAutostartKeys) {
      // Joins the parent and the name, for example
      // "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\" and "Run" into
      // "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run".
      HelperScanCommonTacticsAutoRegistry(
          autostart.hive, std::string(autostart.parent) + std::string(autostart.name));
    }
  });
}

void ScanCommonTacticsAutoWinSysIni() {
  Trap(kModule, "ScanCommonTacticsAutoWinSysIni", [] {});
}

void ScanCommonTacticsBHOs() {
  Trap(kModule, "ScanCommonTacticsBHOs",
       [] { TestSubkeyClasses(kHiveLocalMachine, kBrowserHelperObjectsKey); });
}

// Extensions are read from both hives, the machine-wide one first.
void ScanCommonTacticsIEExtensions() {
  Trap(kModule, "ScanCommonTacticsIEExtensions", [] {
    TestSubkeyClasses(kHiveLocalMachine, kExtensionsKey);
    TestSubkeyClasses(kHiveCurrentUser, kExtensionsKey);
  });
}

// Toolbars are registered as value names, so these class IDs come from names, not subkeys.
void ScanCommonTacticsIEToolbars() {
  Trap(kModule, "ScanCommonTacticsIEToolbars",
       [] { TestValueNameClasses(kHiveLocalMachine, kToolbarKey); });
}

void ScanCommonTacticsIEExplorerBars() {
  Trap(kModule, "ScanCommonTacticsIEExplorerBars", [] {
    TestSubkeyClasses(kHiveLocalMachine, kExplorerBarsKey);
    TestSubkeyClasses(kHiveCurrentUser, kExplorerBarsKey);
  });
}

void ScanCommonTacticsIEShellBrowser() {
  Trap(kModule, "ScanCommonTacticsIEShellBrowser",
       [] { TestValueNameClasses(kHiveCurrentUser, kShellBrowserKey); });
}

void ScanCommonTacticsIEWebBrowser() {
  Trap(kModule, "ScanCommonTacticsIEWebBrowser",
       [] { TestValueNameClasses(kHiveCurrentUser, kWebBrowserKey); });
}

void ScanCommonTacticsIEURLSearchHooks() {
  Trap(kModule, "ScanCommonTacticsIEURLSearchHooks",
       [] { TestValueNameClasses(kHiveCurrentUser, kUrlSearchHooksKey); });
}

void ScanCommonTacticsShellExecuteHooks() {
  Trap(kModule, "ScanCommonTacticsShellExecuteHooks",
       [] { TestValueNameClasses(kHiveLocalMachine, kShellExecuteHooksKey); });
}

void ScanCommonTacticsActiveX() {
  Trap(kModule, "ScanCommonTacticsActiveX",
       [] { TestSubkeyClasses(kHiveLocalMachine, kDistributionUnitsKey); });
}

void ScanCommonTacticsWinlogonShell() {
  Trap(kModule, "ScanCommonTacticsWinlogonShell", [] { TestLogonList(kWinlogonShellValue); });
}

void ScanCommonTacticsWinlogonUserinit() {
  Trap(kModule, "ScanCommonTacticsWinlogonUserinit", [] { TestLogonList(kWinlogonUserinitValue); });
}

// Every value of the key is read as a command line, and a value whose data reads as an empty
// string is skipped. Only the program is taken from the command line: a value such as
// "\"c:\\hooks\\run103.exe\" /start -x" is tested as c:\\hooks\\run103.exe.
void HelperScanCommonTacticsAutoRegistry(int32_t RegHive, std::string_view Regkey) {
  Trap(kModule, "HelperScanCommonTacticsAutoRegistry", [&] {
    for (const std::string& name : modRegistry::RegistryListAllValueNames(RegHive, Regkey)) {
      std::string command = modRegistry::RegistryGetValue(RegHive, Regkey, name).AsString();
      if (!command.empty()) TestProgram(modCleanerHelper::GetFilePathFromCommandLine(command));
    }
  });
}

}  // namespace vornex::modScannerTactics
