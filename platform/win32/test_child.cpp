// The Win32 backend tests' child program.
//   win32_test_child sleep          sleeps until it is ended
//   win32_test_child tree           starts "win32_test_child sleep", then sleeps
//   win32_test_child exit           ends at once
//   win32_test_child service NAME   runs as the service NAME until the manager stops it
//   win32_test_child lock PATH      holds PATH open, shared with nobody, until it is ended
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

wchar_t gServiceName[256];
SERVICE_STATUS_HANDLE gStatusHandle = nullptr;
HANDLE gStopEvent = nullptr;

void Report(DWORD state) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  ::SetServiceStatus(gStatusHandle, &status);
}

DWORD WINAPI Handler(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_STOP) {
    Report(SERVICE_STOP_PENDING);
    ::SetEvent(gStopEvent);
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  gStatusHandle = ::RegisterServiceCtrlHandlerExW(gServiceName, Handler, nullptr);
  if (!gStatusHandle) return;
  gStopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Report(SERVICE_RUNNING);
  ::WaitForSingleObject(gStopEvent, INFINITE);
  Report(SERVICE_STOPPED);
}

[[noreturn]] void SleepForever() {
  for (;;) ::Sleep(INFINITE);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = argc > 1 ? argv[1] : L"sleep";
  if (mode == L"exit") return 0;
  if (mode == L"service" && argc > 2) {
    std::wcsncpy(gServiceName, argv[2], 255);
    SERVICE_TABLE_ENTRYW table[] = {{gServiceName, ServiceMain}, {nullptr, nullptr}};
    return ::StartServiceCtrlDispatcherW(table) ? 0 : 1;
  }
  if (mode == L"lock" && argc > 2) {
    HANDLE file = ::CreateFileW(argv[2], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 4;
    SleepForever();
  }
  if (mode == L"tree") {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" sleep";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                          nullptr, &startup, &info)) {
      return 3;
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
  }
  SleepForever();
}
