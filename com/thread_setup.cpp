// The set-up of a thread that creates the component's objects: the engine works on the machine it
// runs on, its long loops let the apartment's window messages run once per item, and the
// programs it carries are known to its installer.
#include <windows.h>

#include <mutex>
#include <string_view>

#include "base/pump.h"
#include "com/glue.h"
#include "com/module.h"
#include "engine/resource_files.h"
#include "engine/state.h"
#include "platform/os/platform.h"
#include "platform/win32/win32_platform.h"

namespace vornex::com {

namespace {

// One step of the apartment's message loop: every message waiting for this thread.
void PumpApartmentMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The caller's loop must see the quit request too.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// The program files this DLL carries as CUSTOM resources, made known to the engine's installer
// under their resource names. The bytes stay mapped while the DLL is loaded.
BOOL CALLBACK RegisterCarried(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR) {
  if (IS_INTRESOURCE(name)) return TRUE;
  HRSRC found = FindResourceW(module, name, type);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (bytes) {
    modResourceFiles::RegisterResource(
        Narrow(name),
        std::string_view(static_cast<const char*>(bytes), SizeofResource(module, found)));
  }
  return TRUE;
}

std::once_flag carriedOnce;
thread_local bool prepared = false;
thread_local int managers = 0;

}  // namespace

void PrepareThread() {
  if (prepared) return;
  std::call_once(carriedOnce,
                 [] { EnumResourceNamesW(ThisModule(), L"CUSTOM", &RegisterCarried, 0); });
  os::UsePlatform(win32::MakeWin32Platform());
  SetMessagePump(&PumpApartmentMessages);
  prepared = true;
}

EngineStateHold::EngineStateHold() { ++managers; }

EngineStateHold::~EngineStateHold() {
  if (--managers == 0) ResetEngineState();
}

}  // namespace vornex::com
