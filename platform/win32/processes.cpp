// Processes and threads through ToolHelp snapshots and the process-status interface.
// windows.h comes before the other system headers, which need its types.
#include "platform/win32/win32_api.h"

#include <psapi.h>
#include <tlhelp32.h>

#include "platform/win32/parts.h"
#include "platform/win32/wide.h"

namespace vornex::win32 {
namespace {

// How long Terminate waits for the process to be gone (TerminateProcess only starts the end).
constexpr DWORD kTerminateWaitMs = 5000;

// Stores the OpenProcess result in out and returns success or the Win32 error of the failed open.
// GetExitCode and Terminate may call it twice on the same out.
uint32_t OpenProcessHandle(uint32_t pid, DWORD access, Handle& out) {
  out.Reset(::OpenProcess(access, FALSE, pid));
  return out.Valid() ? os::kErrorSuccess : LastError();
}

// Module paths as Windows paths: the native forms that system processes report ("\??\C:\...",
// "\SystemRoot\...") become drive paths.
std::string WindowsPath(std::wstring path) {
  if (path.rfind(L"\\??\\", 0) == 0) {
    path.erase(0, 4);
  } else if (path.size() > 12 && _wcsnicmp(path.c_str(), L"\\SystemRoot\\", 12) == 0) {
    wchar_t windows[MAX_PATH];
    UINT n = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (n > 0 && n < MAX_PATH) path = std::wstring(windows, n) + path.substr(11);
  }
  return Narrow(path);
}

}  // namespace

// The list is cleared first, so a failed snapshot leaves it empty. Each process gives its id,
// parent id, executable name and thread count.
uint32_t Win32Processes::Snapshot(std::vector<os::ProcessEntry>& processes) {
  processes.clear();
  Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.Valid()) return LastError();
  PROCESSENTRY32W entry;
  // dwSize must be set before the first call of the walk.
  entry.dwSize = sizeof entry;
  for (BOOL ok = ::Process32FirstW(snapshot.Get(), &entry); ok;
       ok = ::Process32NextW(snapshot.Get(), &entry)) {
    processes.push_back({entry.th32ProcessID, entry.th32ParentProcessID, Narrow(entry.szExeFile),
                         entry.cntThreads});
  }
  return os::kErrorSuccess;
}

uint32_t Win32Processes::ThreadSnapshot(std::vector<os::ThreadEntry>& threads) {
  threads.clear();
  Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot.Valid()) return LastError();
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL ok = ::Thread32First(snapshot.Get(), &entry); ok;
       ok = ::Thread32Next(snapshot.Get(), &entry)) {
    threads.push_back({entry.th32ThreadID, entry.th32OwnerProcessID});
  }
  return os::kErrorSuccess;
}

uint32_t Win32Processes::OpenProcess(uint32_t pid, uint32_t access) {
  Handle process;
  return OpenProcessHandle(pid, access, process);
}

uint32_t Win32Processes::GetModules(uint32_t pid, std::vector<std::string>& modules) {
  modules.clear();
  Handle process;
  if (uint32_t error = OpenProcessHandle(pid, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, process))
    return error;
  // needed comes back in bytes. The starting room is 256 handles; if a process reports 300, the
  // list grows to 316 and is asked again. The 16 extra slots cover modules loaded between the
  // calls.
  std::vector<HMODULE> handles(256);
  for (;;) {
    DWORD needed = 0;
    DWORD room = static_cast<DWORD>(handles.size() * sizeof(HMODULE));
    if (!::EnumProcessModulesEx(process.Get(), handles.data(), room, &needed, LIST_MODULES_ALL)) {
      return LastError();
    }
    if (needed <= room) {
      // When all the handles fit, the list shrinks to the count actually written.
      handles.resize(needed / sizeof(HMODULE));
      break;
    }
    handles.resize(needed / sizeof(HMODULE) + 16);
  }
  // EnumProcessModules lists the image first.
  std::wstring path(MAX_PATH, L'\0');
  for (HMODULE module : handles) {
    for (;;) {
      DWORD n = ::GetModuleFileNameExW(process.Get(), module, path.data(),
                                       static_cast<DWORD>(path.size()));
      if (n == 0) break;  // unloaded meanwhile
      // A result of size - 1 may be a cut name, so the buffer doubles from 260 to 520, 1040 and
      // on. It stops when the name fits or the buffer reaches 32768 characters, and then the name
      // is taken as it is.
      if (n < path.size() - 1 || path.size() >= 32768) {
        modules.push_back(WindowsPath(path.substr(0, n)));
        break;
      }
      path.resize(path.size() * 2);
    }
  }
  return os::kErrorSuccess;
}

// Tries PROCESS_QUERY_INFORMATION first and falls back to the limited query right only on access
// denied. Any other error is returned as it is.
uint32_t Win32Processes::GetExitCode(uint32_t pid, uint32_t& exitCode) {
  Handle process;
  uint32_t error = OpenProcessHandle(pid, PROCESS_QUERY_INFORMATION, process);
  if (error == os::kErrorAccessDenied) {
    error = OpenProcessHandle(pid, PROCESS_QUERY_LIMITED_INFORMATION, process);
  }
  if (error != os::kErrorSuccess) return error;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.Get(), &code)) return LastError();
  exitCode = code;
  return os::kErrorSuccess;
}

uint32_t Win32Processes::Terminate(uint32_t pid, uint32_t exitCode) {
  Handle process;
  // 0 is success here. Any failure of this first open, not only access denied, leads to the
  // terminate-only open, which does not wait.
  bool canWait = OpenProcessHandle(pid, PROCESS_TERMINATE | SYNCHRONIZE, process) == 0;
  if (!canWait) {
    if (uint32_t error = OpenProcessHandle(pid, PROCESS_TERMINATE, process)) return error;
  }
  if (!::TerminateProcess(process.Get(), exitCode)) return LastError();
  // The caller goes on to move the program's files: let the process be gone first.
  if (canWait) ::WaitForSingleObject(process.Get(), kTerminateWaitMs);
  return os::kErrorSuccess;
}

uint32_t Win32Processes::SuspendThread(uint32_t tid) {
  Handle thread(::OpenThread(THREAD_SUSPEND_RESUME, FALSE, tid));
  if (!thread.Valid()) return LastError();
  // SuspendThread returns the previous suspend count, which is dropped, or (DWORD)-1 on failure.
  // The thread stays suspended after the handle closes.
  if (::SuspendThread(thread.Get()) == static_cast<DWORD>(-1)) return LastError();
  return os::kErrorSuccess;
}

uint32_t Win32Processes::TerminateThread(uint32_t tid, uint32_t exitCode) {
  // TerminateThread needs the terminate right; the suspend right alone would not do.
  Handle thread(::OpenThread(THREAD_TERMINATE | SYNCHRONIZE, FALSE, tid));
  if (!thread.Valid()) return LastError();
  if (!::TerminateThread(thread.Get(), exitCode)) return LastError();
  ::WaitForSingleObject(thread.Get(), kTerminateWaitMs);
  return os::kErrorSuccess;
}

uint32_t Win32Processes::CurrentProcessId() { return ::GetCurrentProcessId(); }

}  // namespace vornex::win32
