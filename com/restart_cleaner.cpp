// The restart-time work of the component, exported for the restart-time cleaner program
// (zelASCleaner.exe beside the component), which Windows starts once at logon through RunOnce.
#include <windows.h>

#include "clean/restart_cleaner.h"
#include "com/glue.h"
#include "engine/logs.h"
#include "engine/manager.h"

// Works off what the last clean handed over to the restart (files, folders, registry entries,
// threats to destroy) on this machine. S_OK, or S_FALSE when an error was logged on the way.
extern "C" __declspec(dllexport) HRESULT WINAPI RunRestartCleaner() {
  try {
    vornex::com::PrepareThread();
    vornex::com::EngineStateHold hold;
    auto manager = std::make_shared<vornex::Manager>();
    manager->Inititalize();
    vornex::ErrorLogWatch watch;
    vornex::modCleanerHelper::RunRestartCleaner();
    return watch.Lines().empty() ? S_OK : S_FALSE;
  } catch (...) {
    return E_FAIL;
  }
}
