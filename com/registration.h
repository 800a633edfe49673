// Self-registration of the component: the registration data of the type library, generated from
// typelib/kvASThreatAudit.reg at build time, written under HKEY_LOCAL_MACHINE\SOFTWARE\Classes with
// the component's real path, and removed again.
#pragma once

#include <windows.h>

#include <span>
#include <string>

namespace vornex::com {

enum class RegistryData {
  Text,           // the data as it stands
  ComponentFile,  // the full path of the component file
  EngineFolder,   // the folder of the component file, without a trailing backslash
  KeyOnly,        // a key without values
};

struct RegistryEntry {
  const wchar_t* key;   // below HKEY_LOCAL_MACHINE\SOFTWARE\Classes
  const wchar_t* name;  // nullptr: the key's default value
  const wchar_t* data;
  RegistryData kind;
};

// The entries in the order of the registration data.
std::span<const RegistryEntry> RegistrationTable();

// The data an entry writes for the component at componentFile.
std::wstring RegistryValue(const RegistryEntry& entry, const std::wstring& componentFile);

// Writes every entry for the component at componentFile. On a failure whatever was written is
// removed again and the failure is returned.
HRESULT RegisterServer(const std::wstring& componentFile);

// Removes every key of the registration data, and the keys that registering created above them
// (the type library's GUID key) when nothing else is left in them. Keys that are already gone
// count as removed; a key that holds a subkey of someone else stays.
HRESULT UnregisterServer();

}  // namespace vornex::com
