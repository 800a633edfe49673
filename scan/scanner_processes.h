// modScannerProcesses: process detection — the program of every running process and, on
// request, every module loaded into it, tested with the file test.
#pragma once

#include <cstdint>

namespace vornex::modScannerProcesses {

// Both routines report to the engine's current scan, stop at the abort flag and pump messages
// once per item. Errors are logged under module "modScannerProcesses" and end the routine,
// keeping what it filed; processes that cannot be opened are skipped silently.

// Tests the program of every process in the snapshot except the engine's own and the system
// processes ("system", "[system process]"), and with blnScanProcessModules the modules of each.
void ScanProcesses(bool blnScanProcessModules);
// Tests every module loaded into the process: on 95 and 98 from the module snapshot, announced
// by path; otherwise from the process's module list, announced as "PID " + ID + ": " + path.
void ScanProcessModules(int32_t ProcessID);

}  // namespace vornex::modScannerProcesses
