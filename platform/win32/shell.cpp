// Shell folders, environment, version, drives, token groups, the engine's own file, starting
// programs and creating objects by name.
// windows.h comes before the other system headers, which need its types.
#include "platform/win32/win32_api.h"

#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>

#include "base/text.h"
#include "platform/win32/parts.h"
#include "platform/win32/wide.h"

namespace vornex::win32 {
namespace {

// The full path of the module (program or library) that holds this code.
std::wstring OwnModulePath() {
  HMODULE module = nullptr;
  // The address of this very function lies inside the module that holds the code, so a library
  // finds itself rather than the host program; the unchanged-refcount flag means nothing has to be
  // freed afterwards.
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&OwnModulePath), &module)) {
    return {};
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A result equal to the buffer size means the path may have been cut, so the buffer doubles
    // (260, 520, …) and the call repeats until the path fits with room to spare.
    DWORD n = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  // A path in the long form ("\\?\C:\...") is given as a drive path.
  if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() > 6 && path[5] == L':') path.erase(0, 4);
  return path;
}

}  // namespace

std::string Win32Shell::GetFolderPath(int32_t csidl) {
  wchar_t path[MAX_PATH];
  // Any result other than S_OK, including a success code that reports no existing folder, gives
  // the empty string.
  if (::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return "";
  // Only a folder that exists is the shell's answer.
  DWORD attributes = ::GetFileAttributesW(path);
  // A path that names a file rather than a folder is refused as well.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "";
  return Narrow(path);
}

std::optional<std::string> Win32Shell::GetEnvironment(std::string_view name) {
  std::wstring wide = Widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    // The last error is cleared first because a variable set to empty text also returns 0; only
    // ERROR_ENVVAR_NOT_FOUND means unset, and any other zero result gives an empty value.
    DWORD n =
        ::GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // When the value fits, n excludes the terminator; when it does not, n is the size needed
    // including it, so the buffer grows to n and the loop reads again.
    if (n < value.size()) {
      value.resize(n);
      return Narrow(value);
    }
    value.resize(n);
  }
}

os::OsVersion Win32Shell::GetVersion() {
  // RtlGetVersion answers the true version, whatever the program's manifest claims.
  os::OsVersion version;
  RTL_OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  using RtlGetVersionFn = LONG(WINAPI*)(RTL_OSVERSIONINFOEXW*);
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  auto rtlGetVersion = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(
                                   ::GetProcAddress(ntdll, "RtlGetVersion")))
                             : nullptr;
  // When RtlGetVersion is missing or fails (nonzero status), the default-built version is
  // returned.
  if (!rtlGetVersion || rtlGetVersion(&info) != 0) return version;
  version.major = info.dwMajorVersion;
  version.minor = info.dwMinorVersion;
  version.build = info.dwBuildNumber;
  version.platformId = info.dwPlatformId;
  version.servicePack = Narrow(info.szCSDVersion);
  return version;
}

std::vector<std::string> Win32Shell::LogicalDrives() {
  std::vector<std::string> roots;
  std::wstring buffer(128, L'\0');
  DWORD n = ::GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
  // When the buffer is too small, the result is the size needed, so the call runs once more with
  // exactly that size.
  if (n > buffer.size()) {
    buffer.resize(n);
    n = ::GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  // A result still larger than the buffer, for example a drive added between the two calls, gives
  // an empty list rather than a partial one.
  if (n == 0 || n > buffer.size()) return roots;
  std::wstring_view all(buffer.data(), n);
  // The buffer holds roots such as "C:\" and "D:\", each ended by a null; the view is cut at each
  // null and empty pieces are skipped.
  while (!all.empty()) {
    std::size_t end = all.find(L'\0');
    std::wstring_view root = all.substr(0, end);
    if (!root.empty()) roots.push_back(Narrow(root));
    if (end == std::wstring_view::npos) break;
    all.remove_prefix(end + 1);
  }
  return roots;
}

uint32_t Win32Shell::DriveType(std::string_view root) {
  return ::GetDriveTypeW(Widen(root).c_str());
}

uint32_t Win32Shell::TokenGroups(std::vector<std::string>& sids) {
  sids.clear();
  HANDLE raw = nullptr;
  // The thread's impersonation token comes first; only a thread without one falls back to the
  // process token.
  if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &raw) &&
      !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
    return LastError();
  }
  Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.Get(), ::TokenGroups, nullptr, 0, &size);
  if (size == 0) return LastError();
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.Get(), ::TokenGroups, buffer.data(), size, &size)) {
    return LastError();
  }
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    PSID sid = groups->Groups[i].Sid;
    // A group whose SID is invalid or cannot be turned into text is skipped without failing the
    // call.
    if (!::IsValidSid(sid)) continue;
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) continue;
    sids.push_back(Narrow(text));
    ::LocalFree(text);
  }
  return os::kErrorSuccess;
}

std::string Win32Shell::EngineFolder() {
  std::wstring path = OwnModulePath();
  std::size_t slash = path.find_last_of(L"\\/");
  // The folder has no trailing separator, and a path without any separator gives an empty folder.
  return slash == std::wstring::npos ? std::string() : Narrow(path.substr(0, slash));
}

std::string Win32Shell::EngineFileName() {
  std::wstring path = OwnModulePath();
  // Without a separator, npos + 1 wraps to 0 and the whole path is the name; an empty path gives
  // an empty name.
  return Narrow(path.substr(path.find_last_of(L"\\/") + 1));
}

uint32_t Win32Shell::ShellExecute(std::string_view verb, std::string_view file,
                                  std::string_view parameters, std::string_view directory,
                                  int32_t show) {
  std::wstring wideVerb = Widen(verb);
  std::wstring wideFile = Widen(file);
  std::wstring wideParameters = Widen(parameters);
  std::wstring wideDirectory = Widen(directory);
  // An empty verb, parameter list or folder is passed as null, so the shell applies its own
  // default for that argument.
  HINSTANCE result =
      ::ShellExecuteW(nullptr, verb.empty() ? nullptr : wideVerb.c_str(), wideFile.c_str(),
                      parameters.empty() ? nullptr : wideParameters.c_str(),
                      directory.empty() ? nullptr : wideDirectory.c_str(), show);
  // The HINSTANCE carries ShellExecute's result code: above 32 means started, 32 or below is an
  // error code.
  return static_cast<uint32_t>(reinterpret_cast<INT_PTR>(result));
}

std::shared_ptr<os::AutomationObject> Win32Shell::CreateObject(std::string_view progId) {
  // Factories registered by name are searched first, ignoring case, and COM is asked only when
  // none matches.
  for (const auto& [name, factory] : factories_) {
    if (EqualsNoCase(name, progId)) return factory();
  }
  return CreateComObject(progId);
}

void Win32Shell::RegisterClass(std::string progId, os::ObjectFactory factory) {
  // Registering a name again, in any case, replaces its factory in place, so each name appears
  // once in factories_.
  for (auto& [name, f] : factories_) {
    if (EqualsNoCase(name, progId)) {
      f = std::move(factory);
      return;
    }
  }
  factories_.emplace_back(std::move(progId), std::move(factory));
}

}  // namespace vornex::win32
