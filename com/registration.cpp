/*
 * Writes and removes the server's registry data under HKLM\SOFTWARE\Classes from a table compiled
 * into the code. RegisterServer creates each key in table order and writes its value, and on the
 * first failure undoes everything through UnregisterServer. UnregisterServer deletes the table's
 * keys and the intermediate keys below the first level, deepest first, and keeps any key that
 * still has subkeys.
 */
#include "com/registration.h"

#include <algorithm>
#include <set>
#include <vector>

namespace vornex::com {

namespace {

constexpr RegistryEntry kTable[] = {
#include "registration_table.inc"
};

constexpr wchar_t kClassesRoot[] = L"SOFTWARE\\Classes";

std::wstring FullKey(const std::wstring& key) { return std::wstring(kClassesRoot) + L"\\" + key; }

// Counts backslashes: CLSID\{x}\InprocServer32 has depth 2, while a first-level key such as CLSID
// has depth 0.
size_t Depth(const std::wstring& key) { return std::count(key.begin(), key.end(), L'\\'); }

// The numbers of subkeys and values of key; false when the key does not exist.
bool KeyContents(const std::wstring& key, DWORD& subkeys, DWORD& values) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, FullKey(key).c_str(), 0, KEY_READ, &handle) !=
      ERROR_SUCCESS) {
    return false;
  }
  LONG status = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                 &values, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

}  // namespace

std::span<const RegistryEntry> RegistrationTable() { return kTable; }

std::wstring RegistryValue(const RegistryEntry& entry, const std::wstring& componentFile) {
  switch (entry.kind) {
    case RegistryData::ComponentFile:
      return componentFile;
    case RegistryData::EngineFolder: {
      // For C:\a\b.dll the folder is C:\a; a path without any separator gives an empty string.
      size_t slash = componentFile.find_last_of(L"\\/");
      return slash == std::wstring::npos ? std::wstring() : componentFile.substr(0, slash);
    }
    case RegistryData::Text:
    case RegistryData::KeyOnly:
      break;
  }
  // Text and KeyOnly entries use their stored data, and a null data pointer gives an empty string.
  return entry.data ? entry.data : L"";
}

HRESULT RegisterServer(const std::wstring& componentFile) {
  for (const RegistryEntry& entry : kTable) {
    HKEY key = nullptr;
    LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, FullKey(entry.key).c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS && entry.kind != RegistryData::KeyOnly) {
      std::wstring data = RegistryValue(entry, componentFile);
      status =
          RegSetValueExW(key, entry.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                         static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    }
    if (key) RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
      UnregisterServer();
      return HRESULT_FROM_WIN32(status);
    }
  }
  return S_OK;
}

HRESULT UnregisterServer() {
  // The keys of the data, and the keys between them and the first level below the classes root
  // (TypeLib, Interface, CLSID are the system's and stay).
  std::set<std::wstring> listed;
  std::set<std::wstring> created;
  for (const RegistryEntry& entry : kTable) {
    std::wstring key = entry.key;
    listed.insert(key);
    for (size_t slash = key.rfind(L'\\'); slash != std::wstring::npos && slash > 0;
         slash = key.rfind(L'\\', slash - 1)) {
      std::wstring parent = key.substr(0, slash);
      // For TypeLib\{g}\1.0\HELPDIR this adds TypeLib\{g}\1.0 and TypeLib\{g} unless the table
      // lists them; TypeLib has depth 0 and is never added.
      if (Depth(parent) >= 1 && !listed.contains(parent)) created.insert(parent);
    }
  }
  std::vector<std::wstring> keys(listed.begin(), listed.end());
  keys.insert(keys.end(), created.begin(), created.end());
  // Deepest first, so children go before parents, because RegDeleteKeyW cannot remove a key that
  // still has subkeys.
  std::stable_sort(keys.begin(), keys.end(), [](const std::wstring& a, const std::wstring& b) {
    return Depth(a) > Depth(b);
  });
  HRESULT result = S_OK;
  for (const std::wstring& key : keys) {
    DWORD subkeys = 0, values = 0;
    if (!KeyContents(key, subkeys, values)) continue;
    // A subkey of someone else keeps its parents; a key made on the way keeps values put there.
    if (subkeys > 0 || (created.contains(key) && values > 0)) continue;
    LONG status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, FullKey(key).c_str());
    // A missing key counts as removed; any other failure becomes the result, and the remaining
    // keys are still tried.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
      result = HRESULT_FROM_WIN32(status);
  }
  return result;
}

}  // namespace vornex::com
