// modScannerTactics: the common tactics scan — the places spyware makes itself start or hooks
// into the browser and shell (startup folders, autostart values, browser and shell extension
// points, ActiveX download units, the logon programs), each program found there file-tested.
#pragma once

#include <cstdint>
#include <string_view>

namespace vornex::modScannerTactics {

// The tactics report to the engine's current scan: each program found at a tactic's place that
// exists and passes the quick file test is filed as a file location of its threat (neither its
// relations nor the entry that led to it). Each procedure runs under the error trap of module
// "modScannerTactics" and its own name: an error ends that tactic, and ScanCommonTactics goes
// on with the next. Missing keys, values and folders yield nothing.

// Runs the fourteen tactics in order, each announced by its message (counted as one scanned
// file); stops before a tactic once the abort flag is set.
void ScanCommonTactics();

// The shortcuts of the all-users and then the user's startup folder, by their targets.
void ScanCommonTacticsStartupFiles();
// The autostart values of the Run, RunOnce, RunOnceEx and RunServices keys of both hives.
void ScanCommonTacticsAutoRegistry();
// Announced only: nothing is examined here.
void ScanCommonTacticsAutoWinSysIni();
// The servers of the classes registered at the browser and shell extension points.
void ScanCommonTacticsBHOs();
void ScanCommonTacticsIEExtensions();
void ScanCommonTacticsIEToolbars();
void ScanCommonTacticsIEExplorerBars();
void ScanCommonTacticsIEShellBrowser();
void ScanCommonTacticsIEWebBrowser();
void ScanCommonTacticsIEURLSearchHooks();
void ScanCommonTacticsShellExecuteHooks();
void ScanCommonTacticsActiveX();
// The programs of the logon "Shell" and "Userinit" lists.
void ScanCommonTacticsWinlogonShell();
void ScanCommonTacticsWinlogonUserinit();

// The programs the command lines of the key's values run (values with data only).
void HelperScanCommonTacticsAutoRegistry(int32_t RegHive, std::string_view Regkey);

}  // namespace vornex::modScannerTactics
