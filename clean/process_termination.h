// Process termination for the cleaner (modCleanerHelper): finding the processes that run a file
// (by its MD5 digest) or have it loaded, and ending them one by one, by name or as a tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/collection.h"

namespace vornex::modCleanerHelper {

// Results of HelperKillRunningProcessLocal.
inline constexpr int32_t kProcessKilled = 0;
inline constexpr int32_t kProcessCannotOpenProcessFailed = 300;
inline constexpr int32_t kProcessGetExitCodeProcessFailed = 301;
inline constexpr int32_t kProcessTerminateProcessFailed = 302;

// The process-tree terminator, started from the engine folder with a process ID.
inline constexpr std::string_view kProcessTreeTerminator = "kvASThreatAuditpk.exe";

// The parent-process cache's key prefix before a module digest.
inline constexpr std::string_view kParentCacheKeyPrefix = "MD5:";

// Process walks take each process's program from the snapshot's executable text, or from the
// process itself when that text is no existing file; processes without a program are skipped.
// None of these raise.

// True when a running process's program has the digest of the file at path; processID receives
// that process's ID.
bool IsRunningProcess(std::string_view path, uint32_t& processID);
// True when a running process's program path occurs in path (ignoring case).
bool IsProcessRunning(std::string_view path);
// The ID IsRunningProcess gives, else 0.
uint32_t GetRunningProcessID(std::string_view path);

// Terminates every process but the engine's own whose program has the digest of path: 0 when
// all ended, else the code of the last termination that failed.
int32_t KillRunningProcess(std::string_view path);
// Terminates every process but the engine's own whose listed executable is fileName; with
// filePath, only those whose program is that very file, so that a system program of the same
// name survives. The code of the last termination attempted, 0 when none.
int32_t KillRunningProcessName(std::string_view fileName, std::string_view filePath = "");
// Terminates one process: 0, or 300 (cannot open), 301 (no exit code), 302 (termination
// failed), each written to the error log.
int32_t HelperKillRunningProcessLocal(uint32_t processID);
// Hands the process that runs path to the process-tree terminator (hidden), unless the program
// is a core program, does not run, or is the engine's own: 0, or the failed start's result.
int32_t KillRunningProcessTree(std::string_view path);
// False for "explorer.exe", "dllhost.exe", "svchost.exe" and programs in the engine folder.
bool ShouldUIKill(std::string_view path);

// The programs that have a module with this digest loaded, from the clean pass's parent-process
// cache (filled on first use); no object when path or digest is empty.
std::shared_ptr<Collection<std::string>> FindParentProcesses(std::string_view path,
                                                             std::string_view digest);
// Fills the parent-process cache from the running processes' modules.
void LoadParentProcessesCache();

}  // namespace vornex::modCleanerHelper
