/*
 * Supplies the os::Platform interface from the running Windows machine. Each accessor returns a
 * reference to one member object that lives as long as the platform. MakeWin32Platform hands out a
 * shared instance.
 */
#include "platform/win32/win32_platform.h"

#include "platform/win32/parts.h"

namespace vornex::win32 {
namespace {

class Win32Platform : public os::Platform {
 public:
  // The returned references stay valid only while the shared platform object that owns these
  // members is alive.
  os::FileSystem& Files() override { return files_; }
  os::Registry& Reg() override { return registry_; }
  os::Processes& Procs() override { return processes_; }
  os::Services& Svc() override { return services_; }
  os::Shell& Sh() override { return shell_; }
  os::Network& Net() override { return network_; }
  // The machine keeps every change itself: nothing to write back.
  void Flush() override {}

 private:
  Win32FileSystem files_;
  Win32Registry registry_;
  Win32Processes processes_;
  Win32Services services_;
  Win32Shell shell_;
  Win32Network network_;
};

}  // namespace

std::shared_ptr<os::Platform> MakeWin32Platform() { return std::make_shared<Win32Platform>(); }

}  // namespace vornex::win32
