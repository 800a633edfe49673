/*
 * Finds and kills running processes by the MD5 digest of their program file, and maps loaded
 * modules to the programs that load them. RunningProcesses lists lower-cased program paths from a
 * snapshot, and ProgramDigest gives their digests from a per-thread store. That store is emptied
 * whenever the engine state's parent-process cache is a different object. LoadParentProcessesCache
 * fills that cache with module digest to program paths, and FindParentProcesses reads it, loading
 * it first when it holds fewer than two entries. Every kill goes through
 * HelperKillRunningProcessLocal, which logs each failed step.
 */
#include "clean/process_termination.h"

#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "engine/logs.h"
#include "engine/state.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/helper.h"
#include "platform/md5.h"
#include "platform/os/platform.h"
#include "platform/process_files.h"
#include "store/kv_collection.h"

namespace vornex::modCleanerHelper {
namespace {

constexpr std::string_view kModule = "modCleanerHelper";
// Method name used both for Trap and for the error log of failed kills.
constexpr std::string_view kKillLocal = "HelperKillRunningProcessLocal";
constexpr std::string_view kKillLocalError = "HelperKillRunningProcessLocal Error: ";
constexpr std::string_view kCannotOpen = "errProcessCannotOpenProcessFailed";
constexpr std::string_view kNoExitCode = "errProcessGetExitCodeProcessFailed";
constexpr std::string_view kCannotTerminate = "errProcessTerminateProcessFailed";
constexpr std::string_view kOpenVerb = "open";
constexpr int32_t kShowHidden = 0;
// ShellExecute results up to this value count as a failed start.
constexpr uint32_t kLastFailedStart = 32;
// Caps for the snapshot walk: only the first 512 processes, and 512 modules per process, are
// looked at.
constexpr std::size_t kMaxProcesses = 512;
constexpr std::size_t kMaxModules = 512;
// OS names from GetOSVersionInfo for which modules are read through RunningProcesses rather than
// the capped snapshot.
constexpr std::string_view kOs95 = "95";
constexpr std::string_view kOs98 = "98";
// Compared with the lower-cased file name only, so a program with one of these names is spared in
// any folder.
constexpr std::string_view kCorePrograms[] = {"explorer.exe", "dllhost.exe", "svchost.exe"};

os::Processes& Procs() { return os::CurrentPlatform().Procs(); }

struct RunningProcess {
  uint32_t pid = 0;
  std::string exeText;  // as the snapshot lists it, cut at its first NUL
  std::string path;     // lower case
};

// The running processes with a program; an empty list when no snapshot can be taken.
std::vector<RunningProcess> RunningProcesses() {
  std::vector<RunningProcess> running;
  std::vector<os::ProcessEntry> processes;
  if (Procs().Snapshot(processes) != os::kErrorSuccess) return running;
  running.reserve(processes.size());
  for (const auto& process : processes) {
    RunningProcess p{process.pid, modHelper::TrimNull(process.exeName), {}};
    p.path = LCase(p.exeText);
    // When the snapshot name is not an existing path, such as a bare file name, the path is asked
    // for by process ID; a process that still has no path is left out.
    if (!modKVFileExplorer::FileExists(p.path)) {
      p.path = LCase(modFiles::GetProcessFilePath(process.pid));
    }
    if (!p.path.empty()) running.push_back(std::move(p));
  }
  return running;
}

// The digests of running programs, by process ID and path, kept for the clean pass whose
// parent-process cache is tDigestsPass. A running program's file is locked, so its digest cannot
// change while its process runs.
thread_local std::unordered_map<std::string, std::string> tProgramDigests;
thread_local std::weak_ptr<KVCollection> tDigestsPass;

std::string DigestOf(std::string_view path);

std::string ProgramDigest(const RunningProcess& process) {
  const auto& pass = CurrentEngineState().parentProcessCache;
  // With no parent-process cache, every call reads the file again.
  if (!pass) return DigestOf(process.path);
  // Keyed by process ID and path, so a reused process ID running another program gets its own
  // entry.
  if (tDigestsPass.lock() != pass) {
    tProgramDigests.clear();
    tDigestsPass = pass;
  }
  std::string key = std::to_string(process.pid) + "|" + process.path;
  auto it = tProgramDigests.find(key);
  if (it != tProgramDigests.end()) return it->second;
  std::string digest = DigestOf(process.path);
  // Empty digests are not stored, so a later call tries to read the file again.
  if (!digest.empty()) tProgramDigests.emplace(std::move(key), digest);
  return digest;
}

// Accepts exactly kMD5DigestLength hex characters of either case; any other text, such as an error
// message, is rejected.
bool IsDigest(std::string_view text) {
  if (text.size() != kMD5DigestLength) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The lower-case digest of a file; "" when it cannot be read, so that it matches nothing.
std::string DigestOf(std::string_view path) {
  std::string digest = modMD5::MD5File(path);
  return IsDigest(digest) ? LCase(digest) : std::string();
}

std::string_view WithoutTrailingBackslash(std::string_view path) {
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return path;
}

void LogKillFailure(std::string_view failure, uint32_t processID, uint32_t error) {
  modCommon::WriteErrorLog(std::string(kKillLocalError) + std::string(failure) + " (process " +
                               std::to_string(processID) + ")",
                           std::to_string(error), kModule, kKillLocal);
}

// The parent-process cache of the clean pass, made when no pass made one.
KVCollection& ParentCache() {
  auto& cache = CurrentEngineState().parentProcessCache;
  // The same object whose identity ProgramDigest watches, so creating it here also starts a fresh
  // digest store.
  if (!cache) cache = std::make_shared<KVCollection>();
  return *cache;
}

// The key is the prefix plus the module digest, and each call appends one program path. A missing
// or unreadable module adds nothing.
void AddParent(KVCollection& cache, std::string_view module, const std::string& processPath) {
  if (!modKVFileExplorer::FileExists(module)) return;
  std::string digest = DigestOf(module);
  if (digest.empty()) return;
  std::string key = std::string(kParentCacheKeyPrefix) + digest;
  std::shared_ptr<Collection<std::string>> parents;
  if (const Variant* held = cache.Find(key)) parents = held->As<Collection<std::string>>();
  if (!parents) {
    parents = std::make_shared<Collection<std::string>>();
    cache.Add(Variant(parents), key);
  }
  parents->Add(processPath);
}

}  // namespace

// Takes the first process whose digest matches, so a copy of the same file under another name also
// counts; processID is untouched when nothing matches.
bool IsRunningProcess(std::string_view path, uint32_t& processID) {
  bool running = false;
  Trap(kModule, "IsRunningProcess", [&] {
    std::string digest = DigestOf(path);
    if (digest.empty()) return;
    for (const auto& process : RunningProcesses()) {
      if (ProgramDigest(process) == digest) {
        processID = process.pid;
        running = true;
        return;
      }
    }
  });
  return running;
}

bool IsProcessRunning(std::string_view path) {
  bool running = false;
  Trap(kModule, "IsProcessRunning", [&] {
    for (const auto& process : RunningProcesses()) {
      // Not by digest: a match is a given path that contains the process path, ignoring case.
      if (Contains(path, process.path, Compare::Text)) {
        running = true;
        return;
      }
    }
  });
  return running;
}

uint32_t GetRunningProcessID(std::string_view path) {
  uint32_t processID = 0;
  if (!IsRunningProcess(path, processID)) return 0;
  return processID;
}

int32_t KillRunningProcess(std::string_view path) {
  // Starts at kProcessKilled, so a file that cannot be digested, or that has no process, reports
  // that code. The engine's own process is skipped.
  int32_t result = kProcessKilled;
  Trap(kModule, "KillRunningProcess", [&] {
    std::string digest = DigestOf(path);
    if (digest.empty()) return;
    uint32_t own = Procs().CurrentProcessId();
    for (const auto& process : RunningProcesses()) {
      if (process.pid == own || ProgramDigest(process) != digest) continue;
      // Any nonzero code replaces the result, so the last failing kill decides it.
      if (int32_t code = HelperKillRunningProcessLocal(process.pid)) result = code;
    }
  });
  return result;
}

int32_t KillRunningProcessName(std::string_view fileName, std::string_view filePath) {
  int32_t result = kProcessKilled;
  Trap(kModule, "KillRunningProcessName", [&] {
    uint32_t own = Procs().CurrentProcessId();
    for (const auto& process : RunningProcesses()) {
      // The name is compared exactly, with case, against the snapshot text, and the path ignoring
      // case when one is given. Every kill overwrites the result, including a success after a
      // failure.
      if (process.pid == own || process.exeText != fileName) continue;
      if (!filePath.empty() && !EqualsNoCase(process.path, filePath)) continue;
      result = HelperKillRunningProcessLocal(process.pid);
    }
  });
  return result;
}

int32_t HelperKillRunningProcessLocal(uint32_t processID) {
  int32_t result = kProcessKilled;
  Trap(kModule, kKillLocal, [&] {
    os::Processes& processes = Procs();
    // Each failing step logs its error, sets its own result code and stops the remaining steps.
    if (uint32_t error = processes.OpenProcess(
            processID, os::kProcessTerminate | os::kProcessQueryInformation)) {
      LogKillFailure(kCannotOpen, processID, error);
      result = kProcessCannotOpenProcessFailed;
      return;
    }
    uint32_t exitCode = 0;
    if (uint32_t error = processes.GetExitCode(processID, exitCode)) {
      LogKillFailure(kNoExitCode, processID, error);
      result = kProcessGetExitCodeProcessFailed;
      return;
    }
    // Terminates with the exit code just read from the process.
    if (uint32_t error = processes.Terminate(processID, exitCode)) {
      LogKillFailure(kCannotTerminate, processID, error);
      result = kProcessTerminateProcessFailed;
    }
  });
  return result;
}

int32_t KillRunningProcessTree(std::string_view path) {
  int32_t result = 0;
  Trap(kModule, "KillRunningProcessTree", [&] {
    // Core and engine-folder programs are never passed to the tree terminator; the result then
    // stays 0.
    if (!ShouldUIKill(path)) return;
    uint32_t processID = 0;
    if (!IsRunningProcess(path, processID)) return;
    if (processID == 0 || processID == Procs().CurrentProcessId()) return;
    os::Shell& shell = os::CurrentPlatform().Sh();
    std::string program = shell.EngineFolder() + "\\" + std::string(kProcessTreeTerminator);
    uint32_t started =
        shell.ShellExecute(kOpenVerb, program, std::to_string(processID), "", kShowHidden);
    // A start result of 2 gives 2 and 0 gives 1; a result above 32, such as 33, leaves the result
    // at 0.
    if (started <= kLastFailedStart) result = static_cast<int32_t>(started == 0 ? 1 : started);
  });
  return result;
}

bool ShouldUIKill(std::string_view path) {
  bool kill = true;
  Trap(kModule, "ShouldUIKill", [&] {
    std::string name = LCase(modHelper::GetFileNameFromPath(path));
    for (std::string_view core : kCorePrograms) {
      if (name == core) {
        kill = false;
        return;
      }
    }
    // Both folders are compared lower-cased and without trailing backslashes, so "C:\Engine\"
    // matches "c:\engine".
    std::string folder = LCase(WithoutTrailingBackslash(modHelper::GetFolderFromPath(path)));
    std::string engine = LCase(WithoutTrailingBackslash(os::CurrentPlatform().Sh().EngineFolder()));
    if (folder == engine) kill = false;
  });
  return kill;
}

std::shared_ptr<Collection<std::string>> FindParentProcesses(std::string_view path,
                                                             std::string_view digest) {
  std::shared_ptr<Collection<std::string>> parents;
  Trap(kModule, "FindParentProcesses", [&] {
    if (path.empty() || digest.empty()) return;
    // Fewer than two entries count as not loaded and trigger a refill. A digest with no entry
    // gives an empty list; null comes only from an empty argument or a failure caught by Trap.
    if (ParentCache().Count() < 2) LoadParentProcessesCache();
    parents = std::make_shared<Collection<std::string>>();
    const Variant* held = ParentCache().Find(std::string(kParentCacheKeyPrefix) + LCase(digest));
    if (held == nullptr) return;
    if (auto list = held->As<Collection<std::string>>()) {
      for (const auto& parent : *list) parents->Add(parent);
    }
  });
  return parents;
}

void LoadParentProcessesCache() {
  Trap(kModule, "LoadParentProcessesCache", [&] {
    KVCollection& cache = ParentCache();
    // A refill starts afresh, so that no program is listed twice.
    cache.Clear();
    std::string osName = modFolderPaths::GetOSVersionInfo("");
    os::Processes& processes = Procs();
    std::vector<std::string> modules;
    // On these systems modules come from the processes that RunningProcesses lists, with no caps
    // applied.
    if (osName == kOs95 || osName == kOs98) {
      for (const auto& process : RunningProcesses()) {
        if (processes.GetModules(process.pid, modules) != os::kErrorSuccess) continue;
        for (const auto& module : modules) AddParent(cache, module, process.path);
      }
      return;
    }
    std::vector<os::ProcessEntry> snapshot;
    if (processes.Snapshot(snapshot) != os::kErrorSuccess) return;
    if (snapshot.size() > kMaxProcesses) snapshot.resize(kMaxProcesses);
    for (const auto& process : snapshot) {
      if (processes.OpenProcess(process.pid, os::kProcessQueryInformation | os::kProcessVmRead) !=
          os::kErrorSuccess) {
        continue;
      }
      // The program path is taken by process ID, not from the snapshot name, for each module's
      // entry.
      std::string image = modFiles::GetProcessFilePath(process.pid);
      if (processes.GetModules(process.pid, modules) != os::kErrorSuccess) continue;
      if (modules.size() > kMaxModules) modules.resize(kMaxModules);
      for (const auto& module : modules) AddParent(cache, module, image);
    }
  });
}

}  // namespace vornex::modCleanerHelper
