// modProcesses and modProcess: the threads of a process (listing, suspending, ending) and the
// children of a process, as the cleaner uses them to freeze and end a threat's programs.
#pragma once

#include <cstdint>
#include <vector>

#include "base/collection.h"
#include "platform/os/platform.h"

namespace vornex {

namespace modProcesses {

// Fills list with the threads the process owns (from the system's thread snapshot) and returns
// their number; 0 when the snapshot cannot be taken.
int32_t Thread32_Enum(std::vector<os::ThreadEntry>& list, uint32_t processID);
// Suspends every thread of the process once; count receives the number of threads found.
void SuspendThreads(uint32_t processID, int32_t& count);
// Ends every thread of the process (so the process ends with its last thread). Nothing for
// process ID 0.
void ResumeThreads(uint32_t processID);
// The same, and with IncludeChildren for every child process, depth first.
void ResumeThreads(uint32_t processID, bool IncludeChildren);
// The IDs of the processes whose parent is the process.
Collection<uint32_t> GetProcessChildren(uint32_t processID);

}  // namespace modProcesses

namespace modProcess {

// Opens the thread with the suspend/resume right and suspends it, or ends it with exit code 0.
// Failures are ignored.
void Thread_Suspend(const os::ThreadEntry& thread);
void Thread_Terminate(const os::ThreadEntry& thread);

}  // namespace modProcess
}  // namespace vornex
