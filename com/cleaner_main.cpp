// zelASCleaner.exe for Windows: the restart-time cleaner program. Windows starts it once at logon
// through RunOnce; it runs the restart-time work of the component that lies beside it.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n == MAX_PATH) return 3;
  std::wstring component(path, n);
  component = component.substr(0, component.find_last_of(L'\\') + 1) + L"zelASThreatAudit.dll";
  HMODULE module = LoadLibraryExW(component.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return 3;
  using Run = HRESULT(WINAPI*)();
  auto run =
      reinterpret_cast<Run>(reinterpret_cast<void*>(GetProcAddress(module, "RunRestartCleaner")));
  HRESULT hr = run ? run() : E_NOINTERFACE;
  // The component stays loaded until the process ends: its engine state lives in it.
  return hr == S_OK ? 0 : 3;
}
