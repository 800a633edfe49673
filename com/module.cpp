/*
 * Keeps the server's module-wide state: atomic counts of live objects and server locks, which
 * CanUnload checks. It also holds a type library that the first TypeInfoOf loads under a mutex and
 * ReleaseTypeLibrary drops; after that drop, a later call loads it again.
 */
#include "com/module.h"

#include <atomic>
#include <mutex>

namespace vornex::com {

namespace {

std::atomic<long> objects{0};
std::atomic<long> locks{0};
std::mutex libraryMutex;
ITypeLib* library = nullptr;

}  // namespace

HMODULE ThisModule() {
  HMODULE module = nullptr;
  // The address of this function locates the module that holds the code, and the
  // unchanged-refcount flag means no FreeLibrary is owed.
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(ThisModule(), path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    // A result equal to the buffer size means the name was cut, so the buffer doubles (260 to 520)
    // and the call is retried.
    path.resize(path.size() * 2);
  }
}

void ObjectCreated() { ++objects; }
void ObjectDestroyed() { --objects; }
void LockModule(bool lock) {
  if (lock) {
    ++locks;
  } else {
    --locks;
  }
}
bool CanUnload() { return objects == 0 && locks == 0; }
long LiveObjects() { return objects; }

HRESULT TypeInfoOf(REFGUID guid, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  std::lock_guard<std::mutex> hold(libraryMutex);
  if (!library) {
    // The module's own file: its TYPELIB resource 1 is the library.
    HRESULT hr = LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
  }
  return library->GetTypeInfoOfGuid(guid, info);
}

void ReleaseTypeLibrary() {
  std::lock_guard<std::mutex> hold(libraryMutex);
  if (library) library->Release();
  library = nullptr;
}

}  // namespace vornex::com
