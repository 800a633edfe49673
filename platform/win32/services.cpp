// Services through the service control manager.
#include "platform/win32/parts.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_api.h"

namespace vornex::win32 {
namespace {

// How long StopService waits for the service to report itself stopped.
constexpr DWORD kStopWaitMs = 5000;
// Interval between status queries while StopService waits; with the 5000 ms limit a service that
// stays pending is polled 50 times before the timeout is returned.
constexpr DWORD kPollMs = 100;

// Owns one service-manager handle and closes it when destroyed or reset; copying is deleted so
// that each handle is closed exactly once.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE h = nullptr) : h_(h) {}
  ~ServiceHandle() {
    if (h_) ::CloseServiceHandle(h_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE Get() const { return h_; }
  // Closes the handle held before taking the new one, so reusing the same object for another open
  // does not leave the old handle open.
  void Reset(SC_HANDLE h) {
    if (h_) ::CloseServiceHandle(h_);
    h_ = h;
  }

 private:
  SC_HANDLE h_;
};

// Opens the service; a name the manager cannot hold is no service.
uint32_t OpenService(std::string_view name, DWORD access, ServiceHandle& manager,
                     ServiceHandle& service) {
  // An empty name counts as a missing service and never reaches the manager.
  if (name.empty()) return os::kErrorServiceDoesNotExist;
  // Both handles are the caller's out-parameters, so the manager connection stays open for as long
  // as the caller uses the service handle.
  manager.Reset(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager.Get()) return LastError();
  service.Reset(::OpenServiceW(manager.Get(), Widen(name).c_str(), access));
  if (!service.Get()) {
    uint32_t error = LastError();
    // A name the manager rejects as malformed gets the same code as one that names no installed
    // service.
    return error == ERROR_INVALID_NAME ? os::kErrorServiceDoesNotExist : error;
  }
  return os::kErrorSuccess;
}

}  // namespace

uint32_t Win32Services::StopService(std::string_view name) {
  ServiceHandle manager;
  ServiceHandle service;
  if (uint32_t error = OpenService(name, SERVICE_STOP | SERVICE_QUERY_STATUS, manager, service))
    return error;
  SERVICE_STATUS status{};
  // ControlService fills status with the state right after the request, so a service that stops at
  // once skips the wait loop.
  if (!::ControlService(service.Get(), SERVICE_CONTROL_STOP, &status)) return LastError();
  // With the state stuck at stop-pending, waited runs 0, 100, …, 4900 across 50 sleeps and
  // queries; at 5000 the timeout is returned.
  for (DWORD waited = 0; status.dwCurrentState != SERVICE_STOPPED; waited += kPollMs) {
    if (waited >= kStopWaitMs) return ERROR_SERVICE_REQUEST_TIMEOUT;
    ::Sleep(kPollMs);
    if (!::QueryServiceStatus(service.Get(), &status)) return LastError();
  }
  return os::kErrorSuccess;
}

std::string Win32Services::ServiceState(std::string_view name) {
  ServiceHandle manager;
  ServiceHandle service;
  // Every failure to open or query collapses into the empty string, with no error code.
  if (OpenService(name, SERVICE_QUERY_STATUS, manager, service) != os::kErrorSuccess) return "";
  SERVICE_STATUS status{};
  if (!::QueryServiceStatus(service.Get(), &status)) return "";
  // Every state but stopped has the service's process alive (starting, pausing, stopping).
  return status.dwCurrentState == SERVICE_STOPPED ? "stopped" : "running";
}

}  // namespace vornex::win32
