// The module that serves the automation objects: its file, the count of live objects and server
// locks behind DllCanUnloadNow, and the type information of the type library it carries.
#pragma once

#include <windows.h>

#include <oaidl.h>

#include <string>

namespace vornex::com {

// The module (DLL or program) that holds this code.
HMODULE ThisModule();
// The full path of that module's file.
std::wstring ModulePath();

// Live automation objects, enumerators and class factories, and IClassFactory::LockServer locks.
void ObjectCreated();
void ObjectDestroyed();
void LockModule(bool lock);
// True when no object is alive and no lock is held.
bool CanUnload();
// The number of live objects (for tests).
long LiveObjects();

// The type information of one interface of the type library carried as the module's TYPELIB
// resource 1; the library is loaded once and kept while the module is loaded. The caller owns
// the reference it gets.
HRESULT TypeInfoOf(REFGUID guid, ITypeInfo** info);

// Releases the loaded type library (at process detach or in tests).
void ReleaseTypeLibrary();

}  // namespace vornex::com
