// The registry through the wide registry API. HKEY_CLASSES_ROOT is Windows' own merged view.
#include <algorithm>

#include "base/text.h"
#include "platform/win32/parts.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_api.h"

namespace vornex::win32 {
namespace {

// The predefined handle of a hive (sign-extended, as windows.h defines them); nullptr for any
// other value.
HKEY HiveHandle(uint32_t hive) {
  // Only these four codes map to a hive. Any other code returns nullptr, which callers turn into
  // kErrorInvalidHandle.
  switch (hive) {
    case os::kHkeyClassesRoot:
      return HKEY_CLASSES_ROOT;
    case os::kHkeyCurrentUser:
      return HKEY_CURRENT_USER;
    case os::kHkeyLocalMachine:
      return HKEY_LOCAL_MACHINE;
    case os::kHkeyUsers:
      return HKEY_USERS;
    default:
      return nullptr;
  }
}

// Owns one open registry key and closes it once, on destruction. Out hands its slot to an API that
// fills it.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_) ::RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* Out() { return &h_; }
  HKEY Get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

uint32_t Open(uint32_t hive, std::string_view key, REGSAM access, Key& out) {
  HKEY root = HiveHandle(hive);
  if (!root) return os::kErrorInvalidHandle;
  // The key name is widened from UTF-8, and the status of RegOpenKeyExW is returned unchanged as a
  // Win32 error code.
  return static_cast<uint32_t>(::RegOpenKeyExW(root, Widen(key).c_str(), 0, access, out.Out()));
}

// The four types whose data travels as wide text and is converted both ways.
bool IsText(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || type == REG_LINK;
}

// Stored bytes as the interface carries them: wide texts become UTF-8 with every NUL as stored.
std::string FromStored(DWORD type, const BYTE* data, DWORD size) {
  if (!IsText(type)) return std::string(reinterpret_cast<const char*>(data), size);
  // The division drops an odd trailing byte. A REG_SZ of "ab" stored as 6 bytes gives 3 wide
  // characters and the 3-byte result "ab\0", terminator kept.
  std::wstring_view wide(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
  return Narrow(wide);
}

// The bytes to store. Texts are stored exactly as given: RegSetValueEx adds a terminating NUL
// to a text that lacks one when the character after the counted bytes is NUL, so a non-NUL
// character follows the counted text.
std::wstring ToStored(uint32_t type, std::string_view data, std::string& bytes) {
  if (!IsText(type)) {
    bytes.assign(data);
    // Non-text data goes out through bytes, and the returned wide string stays empty.
    return {};
  }
  std::wstring wide = Widen(data);
  // The sentinel is not counted, because SetValue subtracts one character. So "ab" becomes
  // L"ab\xFFFF" and is stored as 4 bytes.
  wide.push_back(L'\xFFFF');
  return wide;
}

}  // namespace

bool Win32Registry::KeyExists(uint32_t hive, std::string_view key) {
  Key k;
  uint32_t error = Open(hive, key, KEY_QUERY_VALUE, k);
  // A key that exists but may not be read still exists.
  return error == ERROR_SUCCESS || error == ERROR_ACCESS_DENIED;
}

uint32_t Win32Registry::CreateKey(uint32_t hive, std::string_view key) {
  HKEY root = HiveHandle(hive);
  if (!root) return os::kErrorInvalidHandle;
  Key k;
  // Opens the key if it exists and creates it if not. Only the status is kept, and the handle
  // closes on return.
  return static_cast<uint32_t>(::RegCreateKeyExW(root, Widen(key).c_str(), 0, nullptr,
                                                 REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE, nullptr,
                                                 k.Out(), nullptr));
}

uint32_t Win32Registry::DeleteKey(uint32_t hive, std::string_view key) {
  HKEY root = HiveHandle(hive);
  if (!root) return os::kErrorInvalidHandle;
  // An empty name would name the hive itself.
  if (key.find_first_not_of('\\') == std::string_view::npos) return os::kErrorAccessDenied;
  return static_cast<uint32_t>(::RegDeleteKeyW(root, Widen(key).c_str()));
}

uint32_t Win32Registry::QueryValue(uint32_t hive, std::string_view key, std::string_view name,
                                   os::RegValue& value) {
  // Cleared first, so a failed query leaves an empty value.
  value = os::RegValue{};
  Key k;
  if (uint32_t error = Open(hive, key, KEY_QUERY_VALUE, k)) return error;
  std::wstring wideName = Widen(name);
  std::string buffer(256, '\0');
  for (;;) {
    DWORD type = REG_NONE;
    DWORD size = static_cast<DWORD>(buffer.size());
    LSTATUS rc = ::RegQueryValueExW(k.Get(), wideName.c_str(), nullptr, &type,
                                    reinterpret_cast<BYTE*>(buffer.data()), &size);
    // On ERROR_MORE_DATA, size holds the bytes needed. The buffer grows to that or to twice its
    // size, whichever is larger, and the query runs again. A 1000-byte value turns 256 into 1000,
    // and the loop repeats if the value grew meanwhile.
    if (rc == ERROR_MORE_DATA) {
      buffer.resize(std::max<std::size_t>(size, buffer.size() * 2));
      continue;
    }
    if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
    // The name is kept as the caller spelled it.
    value.name.assign(name);
    value.type = type;
    value.data = FromStored(type, reinterpret_cast<const BYTE*>(buffer.data()), size);
    return os::kErrorSuccess;
  }
}

uint32_t Win32Registry::SetValue(uint32_t hive, std::string_view key, std::string_view name,
                                 uint32_t type, std::string_view data) {
  Key k;
  if (uint32_t error = Open(hive, key, KEY_SET_VALUE, k)) return error;
  std::string bytes;
  std::wstring wide = ToStored(type, data, bytes);
  const BYTE* stored = IsText(type) ? reinterpret_cast<const BYTE*>(wide.data())
                                    : reinterpret_cast<const BYTE*>(bytes.data());
  // The size leaves out the sentinel, so a text of n wide characters is stored as 2n bytes. Sizes
  // that do not fit a DWORD are refused.
  std::size_t size = IsText(type) ? (wide.size() - 1) * sizeof(wchar_t) : bytes.size();
  if (size > 0xFFFFFFFFu) return os::kErrorInvalidParameter;
  return static_cast<uint32_t>(
      ::RegSetValueExW(k.Get(), Widen(name).c_str(), 0, type, stored, static_cast<DWORD>(size)));
}

uint32_t Win32Registry::DeleteValue(uint32_t hive, std::string_view key, std::string_view name) {
  Key k;
  if (uint32_t error = Open(hive, key, KEY_SET_VALUE, k)) return error;
  return static_cast<uint32_t>(::RegDeleteValueW(k.Get(), Widen(name).c_str()));
}

uint32_t Win32Registry::EnumKeys(uint32_t hive, std::string_view key,
                                 std::vector<std::string>& names) {
  names.clear();
  Key k;
  if (uint32_t error = Open(hive, key, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, k)) return error;
  // RegQueryInfoKeyW reports the longest subkey name in characters, without its terminator. If it
  // fails, 255 is assumed, and the buffer always holds at least 256 characters.
  DWORD longest = 0;
  if (::RegQueryInfoKeyW(k.Get(), nullptr, nullptr, nullptr, nullptr, &longest, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    longest = 255;
  }
  std::wstring buffer(std::max<DWORD>(longest, 255) + 1, L'\0');
  // index advances only after a name is read, so ERROR_MORE_DATA retries the same index with the
  // buffer doubled.
  for (DWORD index = 0;;) {
    DWORD size = static_cast<DWORD>(buffer.size());
    LSTATUS rc =
        ::RegEnumKeyExW(k.Get(), index, buffer.data(), &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc == ERROR_MORE_DATA) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != ERROR_SUCCESS) {
      // Any other error drops the partial list.
      names.clear();
      return static_cast<uint32_t>(rc);
    }
    // size holds the characters written, without the terminating NUL.
    names.push_back(Narrow(std::wstring_view(buffer.data(), size)));
    ++index;
  }
  // The merged view of HKEY_CLASSES_ROOT need not come sorted; the interface promises the
  // case-blind order everywhere.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
  return os::kErrorSuccess;
}

uint32_t Win32Registry::EnumValues(uint32_t hive, std::string_view key,
                                   std::vector<os::RegValue>& values) {
  values.clear();
  Key k;
  if (uint32_t error = Open(hive, key, KEY_QUERY_VALUE, k)) return error;
  DWORD longestName = 0;
  DWORD longestData = 0;
  if (::RegQueryInfoKeyW(k.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
    // When the key cannot be measured, room is assumed for 16383-character names and 4096 bytes of
    // data. The data buffer never starts below 16 bytes.
    longestName = 16383;
    longestData = 4096;
  }
  std::wstring name(longestName + 1, L'\0');
  std::string data(std::max<DWORD>(longestData, 16), '\0');
  for (DWORD index = 0;;) {
    DWORD nameSize = static_cast<DWORD>(name.size());
    DWORD dataSize = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    LSTATUS rc = ::RegEnumValueW(k.Get(), index, name.data(), &nameSize, nullptr, &type,
                                 reinterpret_cast<BYTE*>(data.data()), &dataSize);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc == ERROR_MORE_DATA) {
      // A value grew since the key was measured: make room for both and ask again.
      name.resize(std::max<std::size_t>(name.size() * 2, 16384));
      data.resize(std::max<std::size_t>(dataSize, data.size() * 2));
      continue;
    }
    if (rc != ERROR_SUCCESS) {
      // A failure part way through drops the values already read.
      values.clear();
      return static_cast<uint32_t>(rc);
    }
    os::RegValue value;
    value.name = Narrow(std::wstring_view(name.data(), nameSize));
    value.type = type;
    value.data = FromStored(type, reinterpret_cast<const BYTE*>(data.data()), dataSize);
    // Values keep their enumeration order; unlike EnumKeys, there is no sort.
    values.push_back(std::move(value));
    ++index;
  }
  return os::kErrorSuccess;
}

}  // namespace vornex::win32
