// The set-up of a thread that creates the component's objects: the engine works on the machine it
// runs on, and its long loops let the apartment's window messages run once per item.
#include <windows.h>

#include "base/pump.h"
#include "com/glue.h"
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

thread_local bool prepared = false;

}  // namespace

void PrepareThread() {
  if (prepared) return;
  os::UsePlatform(win32::MakeWin32Platform());
  SetMessagePump(&PumpApartmentMessages);
  prepared = true;
}

}  // namespace vornex::com
