/*
 * Lists a process's threads from the platform's thread snapshot and suspends or ends them one at a
 * time. It also finds a process's children from the process snapshot, so a process, and on request
 * its whole tree, can be ended thread by thread. A failed snapshot or an exception is caught by
 * Trap and leaves an empty list. A failure on a single thread is dropped by IgnoreErrors. The tree
 * walk goes depth first and shares one set of visited IDs across its recursion.
 */
#include "clean/processes.h"

#include <algorithm>
#include <set>

#include "base/error.h"

namespace vornex {
namespace {

// Module name passed to Trap together with the function name.
constexpr std::string_view kModule = "modProcesses";

// Every process and thread call goes through the current platform's process interface.
os::Processes& Procs() { return os::CurrentPlatform().Procs(); }

void EndThreadsOfTree(uint32_t processID, bool includeChildren, std::set<uint32_t>& visited) {
  // ID 0 is never walked. Insert fails for an ID already visited, so a loop such as 5 → 9 → 5
  // stops at the second 5.
  if (processID == 0 || !visited.insert(processID).second) return;
  // The process's own threads are ended before its children are looked up.
  modProcesses::ResumeThreads(processID);
  if (!includeChildren) return;
  // Children come from a fresh process snapshot at each level of the walk.
  for (uint32_t child : modProcesses::GetProcessChildren(processID)) {
    EndThreadsOfTree(child, true, visited);
  }
}

}  // namespace

namespace modProcesses {

int32_t Thread32_Enum(std::vector<os::ThreadEntry>& list, uint32_t processID) {
  // Cleared first, so a failed snapshot leaves the list empty and 0 is returned.
  list.clear();
  Trap(kModule, "Thread32_Enum", [&] {
    std::vector<os::ThreadEntry> threads;
    if (Procs().ThreadSnapshot(threads) != os::kErrorSuccess) return;
    for (const auto& thread : threads) {
      if (thread.ownerPid == processID) list.push_back(thread);
    }
  });
  // Counted after Trap, so an exception partway through returns the number of threads copied so
  // far.
  return static_cast<int32_t>(list.size());
}

void SuspendThreads(uint32_t processID, int32_t& count) {
  std::vector<os::ThreadEntry> threads;
  // count is the number of threads listed, not the number that were actually suspended.
  count = Thread32_Enum(threads, processID);
  for (const auto& thread : threads) modProcess::Thread_Suspend(thread);
}

void ResumeThreads(uint32_t processID) {
  if (processID == 0) return;
  std::vector<os::ThreadEntry> threads;
  Thread32_Enum(threads, processID);
  for (const auto& thread : threads) modProcess::Thread_Terminate(thread);
}

void ResumeThreads(uint32_t processID, bool IncludeChildren) {
  // A process table whose parent links loop must not send the walk round for ever.
  std::set<uint32_t> visited;
  EndThreadsOfTree(processID, IncludeChildren, visited);
}

Collection<uint32_t> GetProcessChildren(uint32_t processID) {
  Collection<uint32_t> children;
  Trap(kModule, "GetProcessChildren", [&] {
    std::vector<os::ProcessEntry> processes;
    if (Procs().Snapshot(processes) != os::kErrorSuccess) return;
    for (const auto& process : processes) {
      // A process that names itself as its own parent is not counted among its children.
      if (process.parentPid == processID && process.pid != processID) children.Add(process.pid);
    }
  });
  return children;
}

}  // namespace modProcesses

namespace modProcess {

void Thread_Suspend(const os::ThreadEntry& thread) {
  // A failure on one thread is dropped, and the loop in SuspendThreads goes on with the next
  // thread.
  IgnoreErrors([&] { Procs().SuspendThread(thread.tid); });
}

void Thread_Terminate(const os::ThreadEntry& thread) {
  IgnoreErrors([&] { Procs().TerminateThread(thread.tid, 0); });
}

}  // namespace modProcess
}  // namespace vornex
