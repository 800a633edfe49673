// The machine vornex runs on, for commands given without a machine image (Windows only).
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#endif

#include <string>

#include "engine/manager.h"
#include "tools/vornex/cli.h"
#ifdef _WIN32
#include "platform/win32/wide.h"
#include "platform/win32/win32_platform.h"
#endif

namespace vornex::cli {

#ifdef _WIN32

std::shared_ptr<os::Platform> OpenLiveMachine() { return win32::MakeWin32Platform(); }

std::string LiveMachinePath(const std::string& typed) {
  // Windows settles the typed path the way its own programs read it: either separator, "." and
  // "..", a relative path against the current folder.
  const std::wstring wide = win32::Widen(typed);
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return "";
  std::wstring full(needed, L'\0');
  DWORD written = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return "";
  full.resize(written);
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  if (full.size() >= 2 && full[1] == L':') full[0] = static_cast<wchar_t>(towupper(full[0]));
  return win32::Narrow(full);
}

#else

std::shared_ptr<os::Platform> OpenLiveMachine() {
  throw CommandError(kExitUsage,
                     "vornex works on the live machine only on Windows: name a "
                     "machine image with --machine DIR");
}

std::string LiveMachinePath(const std::string&) { return ""; }

#endif

void RequireAdministrator(const Context& context, Manager& manager, const std::string& what) {
  if (!context.live || manager.HasAdminPermission()) return;
  throw CommandError(kExitFailed, what +
                                      " this computer needs administrator rights: run vornex "
                                      "from a command prompt started with \"Run as "
                                      "administrator\"");
}

}  // namespace vornex::cli
