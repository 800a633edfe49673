/*
 * Locates the machine's well-known folders and translates paths between stored variable forms and
 * real folders. The module functions ask the shell by CSIDL, some falling back to registry "Shell
 * Folders" values or the environment, and return a folder only when it exists, with a trailing
 * backslash. clsFolderPaths keeps lowercased copies of these folders, filled by LoadFolderPaths,
 * which must run before its translation and resolution methods; the module's variants look the
 * folders up on every call. Token tables drive both directions of translation, and ResolveFile is
 * the shared search over the path itself, the Windows folder and the system folder.
 */
#include "platform/folder_paths.h"

#include <array>
#include <cstdio>

#include "base/error.h"
#include "base/text.h"
#include "platform/crypto.h"
#include "platform/file_explorer.h"
#include "platform/os/platform.h"
#include "platform/registry.h"

namespace vornex {
namespace {

// The class and module names that Trap attaches to a failure, together with the procedure name.
constexpr std::string_view kClassModule = "clsFolderPaths";
constexpr std::string_view kModule = "modFolderPaths";

constexpr std::string_view kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr std::string_view kUserShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr std::string_view kUserProfileToken = "%USERPROFILE%";
constexpr std::string_view kUserProfileVariable = "USERPROFILE";

constexpr std::string_view kInternetSettingsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr std::string_view kActiveXCacheValue = "ActiveXCache";
constexpr std::string_view kActiveXCacheKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ActiveX Cache";
constexpr std::string_view kActiveXCacheKeyValue = "0";
constexpr std::string_view kDownloadedProgramFiles = "Downloaded Program Files";

constexpr std::string_view kWinIni = "win.ini";
constexpr std::string_view kSystemIni = "system.ini";

constexpr std::string_view kSystemRootVariable = "%systemroot%\\";
constexpr std::string_view kWindirVariable = "%windir%\\";
constexpr std::string_view kSystemDirectoryVariable = "%systemdirectory%\\";
constexpr std::string_view kNtObjectPrefix = "\\??\\";

// In GetLocalPath, a shell answer of this many characters or more is treated as absent.
constexpr std::size_t kShellPathBuffer = 260;
// Three characters is the length of a bare drive root such as "c:\". Shorter trimmed input is not
// resolved, and the result stays an unset Variant.
constexpr std::size_t kMinResolvableLength = 3;
constexpr std::size_t kGuidStringLength = 30;

// An empty path becomes a single backslash.
std::string WithBackslash(std::string path) {
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

bool Exists(const std::string& folder) { return modKVFileExplorer::FolderExists(folder); }

// The registry candidate of a shell folder: the value text with a trailing backslash, when that
// folder exists.
std::string RegistryFolder(int32_t hive, std::string_view key, std::string_view value,
                           bool expandProfile) {
  // With expansion, a value such as "%USERPROFILE%\Desktop" and the profile "C:\Users\a" become
  // "C:\Users\a\Desktop\".
  std::string text = modRegistry::RegistryGetValue(hive, key, value).AsString();
  if (expandProfile) {
    std::string profile =
        os::CurrentPlatform().Sh().GetEnvironment(kUserProfileVariable).value_or("");
    // Compare::Text matches the token in any case, so "%userprofile%" is replaced too.
    text = Replace(text, kUserProfileToken, profile, Compare::Text);
  }
  // The backslash is added before the existence test, so the returned text is exactly the text
  // that was tested.
  text = WithBackslash(std::move(text));
  return Exists(text) ? text : std::string();
}

// A shell folder that falls back to the "Shell Folders" and "User Shell Folders" values.
std::string ShellOrRegistryFolder(std::string_view procedure, int32_t csidl,
                                  std::string_view valueName) {
  std::string folder;
  // The first non-empty candidate wins, in this order: the shell, then the current-user and
  // machine "Shell Folders" values, then the current-user and machine "User Shell Folders" values
  // with the profile expanded. A throw inside Trap leaves folder as it was last assigned.
  Trap(kModule, procedure, [&] {
    folder = modFolderPaths::GetLocalPath(csidl);
    if (!folder.empty()) return;
    folder = RegistryFolder(kHiveCurrentUser, kShellFoldersKey, valueName, false);
    if (folder.empty()) {
      folder = RegistryFolder(kHiveLocalMachine, kShellFoldersKey, valueName, false);
    }
    if (folder.empty()) {
      folder = RegistryFolder(kHiveCurrentUser, kUserShellFoldersKey, valueName, true);
    }
    if (folder.empty()) {
      folder = RegistryFolder(kHiveLocalMachine, kUserShellFoldersKey, valueName, true);
    }
  });
  return folder;
}

// Asks no shell and reads only the unexpanded "Shell Folders" value, current user first, then
// machine.
std::string RegistryOnlyFolder(std::string_view procedure, std::string_view valueName) {
  std::string folder;
  Trap(kModule, procedure, [&] {
    folder = RegistryFolder(kHiveCurrentUser, kShellFoldersKey, valueName, false);
    if (folder.empty()) {
      folder = RegistryFolder(kHiveLocalMachine, kShellFoldersKey, valueName, false);
    }
  });
  return folder;
}

// GetLocalPath already tests the folder and adds the backslash.
std::string ShellFolder(int32_t csidl) { return modFolderPaths::GetLocalPath(csidl); }

// The Windows folder ends with a backslash, so the name joins it directly. The path is returned
// only if that file exists.
std::string IniFile(std::string_view name) {
  std::string windows = modFolderPaths::GetPathWindows();
  if (windows.empty()) return {};
  std::string path = windows + std::string(name);
  return modKVFileExplorer::FileExists(path) ? path : std::string();
}

// The class translation's token table: the token tested, the text replaced, the folder.
struct ClassToken {
  // token is what is searched for, and replaced (the token plus a backslash) is what is
  // substituted. A token found without a following backslash is therefore left in place, and it
  // still ends the search.
  std::string_view token;
  std::string_view replaced;
  // Reads the object's loaded field, so the results depend on LoadFolderPaths having run.
  const std::string& (*folder)(const clsFolderPaths&);
};
// A captureless lambda converts to the plain function pointer that the constexpr tables store.
#define VORNEX_FOLDER(getter) \
  [](const clsFolderPaths& f) -> const std::string& { return f.getter(); }
// The tokens are lowercase because the class translation lowercases the path. Only the first
// listed token that is found gets replaced, so table order decides which of several tokens in one
// path is translated.
constexpr std::array<ClassToken, 16> kClassTokens = {{
    {"%altstartup%", "%altstartup%\\", VORNEX_FOLDER(PathAltStartup)},
    {"%appdata%", "%appdata%\\", VORNEX_FOLDER(PathUserApplicationData)},
    {"%common_altstartup%", "%common_altstartup%\\", VORNEX_FOLDER(PathCommonAltStartup)},
    {"%common_desktopdirectory%", "%common_desktopdirectory%\\", VORNEX_FOLDER(PathCommonDesktop)},
    {"%common_programs%", "%common_programs%\\", VORNEX_FOLDER(PathCommonPrograms)},
    {"%common_startmenu%", "%common_startmenu%\\", VORNEX_FOLDER(PathCommonStartMenu)},
    {"%common_startup%", "%common_startup%\\", VORNEX_FOLDER(PathStartUpFilesAllUsers)},
    {"%cookies%", "%cookies%\\", VORNEX_FOLDER(PathCookies)},
    {"%desktopdirectory%", "%desktopdirectory%\\", VORNEX_FOLDER(PathDesktop)},
    {"%profile%", "%profile%\\", VORNEX_FOLDER(PathProfile)},
    {"%program_files%", "%program_files%\\", VORNEX_FOLDER(PathProgramFiles)},
    {"%startmenu%\\", "%startmenu%\\", VORNEX_FOLDER(PathStartMenu)},
    {"%startup%", "%startup%\\", VORNEX_FOLDER(PathStartUpFilesUser)},
    {"%system%", "%system%\\", VORNEX_FOLDER(PathSystem)},
    {"%windows%", "%windows%\\", VORNEX_FOLDER(PathWindows)},
    {"%favorites%", "%favorites%\\", VORNEX_FOLDER(PathFavorites)},
}};

// The reverse translation: every occurrence of each folder, in this order, becomes its variable.
// Deeper folders come first and the profile last, so the most specific variable wins.
struct ReverseToken {
  const std::string& (*folder)(const clsFolderPaths&);
  std::string_view variable;
};
constexpr std::array<ReverseToken, 16> kReverseTokens = {{
    {VORNEX_FOLDER(PathAltStartup), "%altstartup%\\"},
    {VORNEX_FOLDER(PathCommonAltStartup), "%common_altstartup%\\"},
    {VORNEX_FOLDER(PathCommonDesktop), "%common_desktopdirectory%\\"},
    {VORNEX_FOLDER(PathCommonPrograms), "%common_programs%\\"},
    {VORNEX_FOLDER(PathStartUpFilesAllUsers), "%common_startup%\\"},
    {VORNEX_FOLDER(PathCommonStartMenu), "%common_startmenu%\\"},
    {VORNEX_FOLDER(PathCookies), "%cookies%\\"},
    {VORNEX_FOLDER(PathDesktop), "%desktopdirectory%\\"},
    {VORNEX_FOLDER(PathProgramFiles), "%program_files%\\"},
    {VORNEX_FOLDER(PathStartUpFilesUser), "%startup%\\"},
    {VORNEX_FOLDER(PathStartMenu), "%startmenu%\\"},
    {VORNEX_FOLDER(PathUserApplicationData), "%appdata%\\"},
    {VORNEX_FOLDER(PathFavorites), "%favorites%\\"},
    {VORNEX_FOLDER(PathWindows), "%windows%\\"},
    {VORNEX_FOLDER(PathSystem), "%system%\\"},
    {VORNEX_FOLDER(PathProfile), "%profile%\\"},
}};
#undef VORNEX_FOLDER

// The module translation's token table. Stored definitions spell the common alternate startup
// variable with three M; the correct spelling, which the class translation writes into stored
// paths, is recognised right after it so that those paths translate back.
struct ModuleToken {
  // The tokens are uppercase because the module translation uppercases the path before searching.
  std::string_view token;
  std::string_view replaced;
  modFolderPaths::ModuleFolder folder;
};
using MF = modFolderPaths::ModuleFolder;
constexpr std::array<ModuleToken, 17> kModuleTokens = {{
    {"%ALTSTARTUP%", "%ALTSTARTUP%\\", MF::AltStartup},
    {"%COMMMON_ALTSTARTUP%", "%COMMMON_ALTSTARTUP%\\", MF::CommonAltStartup},
    {"%COMMON_ALTSTARTUP%", "%COMMON_ALTSTARTUP%\\", MF::CommonAltStartup},
    {"%COMMON_DESKTOPDIRECTORY%", "%COMMON_DESKTOPDIRECTORY%\\", MF::CommonDesktop},
    {"%COMMON_PROGRAMS%", "%COMMON_PROGRAMS%\\", MF::CommonPrograms},
    {"%COMMON_STARTMENU%", "%COMMON_STARTMENU%\\", MF::CommonStartMenu},
    {"%COMMON_STARTUP%", "%COMMON_STARTUP%\\", MF::CommonStartup},
    {"%COOKIES%", "%COOKIES%\\", MF::Cookies},
    {"%DESKTOPDIRECTORY%", "%DESKTOPDIRECTORY%\\", MF::Desktop},
    {"%PROFILE%", "%PROFILE%\\", MF::Profile},
    {"%PROGRAM_FILES%", "%PROGRAM_FILES%\\", MF::ProgramFiles},
    {"%STARTMENU%\\", "%STARTMENU%\\", MF::StartMenu},
    {"%STARTUP%", "%STARTUP%\\", MF::StartupUser},
    {"%SYSTEM%", "%SYSTEM%\\", MF::System},
    {"%WINDOWS%", "%WINDOWS%\\", MF::Windows},
    {"%APPDATA%", "%APPDATA%\\", MF::AppData},
    {"%FAVORITES%", "%FAVORITES%\\", MF::Favorites},
}};

// Each call asks for the folder afresh instead of reading cached values. The trailing return
// covers values outside the listed enumerators.
std::string ModuleFolderSource(modFolderPaths::ModuleFolder folder) {
  using namespace modFolderPaths;
  switch (folder) {
    case MF::AltStartup:
      return GetPathAltStartup();
    case MF::CommonAltStartup:
      return GetPathCommonAltStartup();
    case MF::CommonDesktop:
      return GetPathCommonDesktop();
    case MF::CommonPrograms:
      return GetPathCommonPrograms();
    case MF::CommonStartMenu:
      return GetPathCommonStartMenu();
    case MF::CommonStartup:
      return GetPathStartUpFilesAllUsers();
    case MF::Cookies:
      return GetPathCookies();
    case MF::Desktop:
      return GetPathDesktop();
    case MF::Profile:
      return GetPathProfile();
    case MF::ProgramFiles:
      return GetPathProgramFiles();
    case MF::StartMenu:
      return GetPathStartMenu();
    case MF::StartupUser:
      return GetPathStartUpFilesUser();
    case MF::System:
      return GetPathSystem();
    case MF::Windows:
      return GetPathWindows();
    case MF::AppData:
      return GetPathUserApplicationData();
    case MF::Favorites:
      return GetPathFavorites();
  }
  return {};
}

// Every doubled backslash in the path becomes one, including one at its start.
std::string CollapseDoubleBackslashes(std::string_view path) { return Replace(path, "\\\\", "\\"); }

// File resolution shared by the class and the module: the path itself, else (unless it is an
// absolute path) the name in the Windows folder, then in the system folder.
Variant ResolveFile(std::string path, const std::string& windows, const std::string& system) {
  using modKVFileExplorer::FileExists;
  // The path is tried exactly as given before any folder is joined to it.
  if (FileExists(path)) return Variant(std::move(path));
  // A drive-qualified path such as "d:\x.dll" that does not exist stops here with empty text, and
  // the folders are not tried.
  if (path.size() >= 3 && path.compare(1, 2, ":\\") == 0) return Variant(std::string());
  // One leading backslash is dropped, so "\x.dll" joins a folder that already ends in a backslash
  // without doubling it.
  if (!path.empty() && path.front() == '\\') path.erase(0, 1);
  // Empty folders are skipped, so a failed folder lookup does not lead to retesting the bare name.
  if (!windows.empty() && FileExists(windows + path)) return Variant(windows + path);
  if (!system.empty() && FileExists(system + path)) return Variant(system + path);
  // Not found gives a Variant holding empty text, which differs from the unset Variant left by
  // input that is too short.
  return Variant(std::string());
}

}  // namespace

// ---- clsFolderPaths -------------------------------------------------------------------------

void clsFolderPaths::LoadFolderPaths() {
  // Every folder is stored lowercased to match the lowercased paths that the translations compare
  // against. A throw part-way through leaves the later fields unchanged.
  Trap(kClassModule, "LoadFolderPaths", [&] {
    using namespace modFolderPaths;
    pathSystem_ = LCase(GetPathSystem());
    pathWindows_ = LCase(GetPathWindows());
    pathProgramFiles_ = LCase(GetPathProgramFiles());
    pathUserApplicationData_ = LCase(GetPathUserApplicationData());
    pathDownloadedProgramFiles_ = LCase(GetPathDownloadedProgramFiles());
    pathStartUpFilesUser_ = LCase(GetPathStartUpFilesUser());
    pathStartUpFilesAllUsers_ = LCase(GetPathStartUpFilesAllUsers());
    pathCookies_ = LCase(GetPathCookies());
    pathDesktop_ = LCase(GetPathDesktop());
    pathPrograms_ = LCase(GetPathPrograms());
    pathFavorites_ = LCase(GetPathFavorites());
    pathStartMenu_ = LCase(GetPathStartMenu());
    pathProfile_ = LCase(GetPathProfile());
    pathCommonStartMenu_ = LCase(GetPathCommonStartMenu());
    pathCommonPrograms_ = LCase(GetPathCommonPrograms());
    pathCommonFavorites_ = LCase(GetPathCommonFavorites());
    pathLocalAppData_ = LCase(GetPathLocalAppData());
    pathLocalSettings_ = LCase(GetPathLocalSettings());
    pathAltStartup_ = LCase(GetPathAltStartup());
    pathCommonAltStartup_ = LCase(GetPathCommonAltStartup());
    pathCommonDesktop_ = LCase(GetPathCommonDesktop());
  });
}

std::string clsFolderPaths::TranslateFromVariablePath(std::string_view Path) const {
  std::string result;
  Trap(kClassModule, "TranslateFromVariablePath", [&] {
    // A path with no '%' is returned as given, without lowercasing.
    if (Path.find('%') == std::string_view::npos) {
      result = Path;
      return;
    }
    std::string path = LCase(Path);
    for (const auto& t : kClassTokens) {
      if (path.find(t.token) != std::string::npos) {
        // For example, "%SYSTEM%\drivers\x.sys" is lowercased and becomes
        // c:\windows\system32\drivers\x.sys when that is the loaded system folder.
        path = Replace(path, t.replaced, t.folder(*this));
        break;
      }
    }
    result = CollapseDoubleBackslashes(path);
  });
  return result;
}

std::string clsFolderPaths::TranslateToVariablePath(std::string_view Path) const {
  std::string result;
  Trap(kClassModule, "TranslateToVariablePath", [&] {
    std::string path = LCase(Path);
    // Most paths hold none of the folders: test before building a new string.
    for (const auto& t : kReverseTokens) {
      const std::string& folder = t.folder(*this);
      // Empty folders are skipped, since an empty search text would be meaningless to replace.
      if (!folder.empty() && Contains(path, folder, Compare::Text)) {
        path = Replace(path, folder, t.variable, Compare::Text);
      }
    }
    result = std::move(path);
  });
  return result;
}

Variant clsFolderPaths::ResolveFilePath(std::string_view FilePath) const {
  Variant result;
  Trap(kClassModule, "ResolveFilePath", [&] {
    // Uses the cached lowercase Windows and system folders, so before LoadFolderPaths runs only
    // the path itself is tried.
    std::string path = Trim(FilePath);
    if (path.size() < kMinResolvableLength) return;
    result = ResolveFile(LCase(path), pathWindows_, pathSystem_);
  });
  return result;
}

// ---- modFolderPaths -------------------------------------------------------------------------

namespace modFolderPaths {

std::string GetLocalPath(int32_t csidl) {
  std::string folder;
  Trap(kModule, "GetLocalPath", [&] {
    std::string answer = os::CurrentPlatform().Sh().GetFolderPath(csidl);
    // The answer is cut at its first NUL, where the text in the shell's buffer ends.
    if (std::size_t nul = answer.find('\0'); nul != std::string::npos) answer.resize(nul);
    // The shell writes nothing into the buffer when the path does not fit.
    if (answer.size() >= kShellPathBuffer) answer.clear();
    // For example, "C:\WINDOWS" becomes "C:\WINDOWS\" and is returned only if that folder exists.
    answer = WithBackslash(std::move(answer));
    if (Exists(answer)) folder = std::move(answer);
  });
  return folder;
}

std::string GetPathSystem() { return ShellFolder(kCsidlSystem); }
std::string GetPathWindows() { return ShellFolder(kCsidlWindows); }
std::string GetPathProgramFiles() { return ShellFolder(kCsidlProgramFiles); }
std::string GetPathUserApplicationData() {
  return ShellOrRegistryFolder("GetPathUserApplicationData", kCsidlAppData, "AppData");
}

std::string GetPathDownloadedProgramFiles() {
  std::string folder;
  Trap(kModule, "GetPathDownloadedProgramFiles", [&] {
    // Three sources are tried in order: the ActiveXCache value, the "0" value of the ActiveX Cache
    // key, then "Downloaded Program Files" in the Windows folder. Each candidate is tested before
    // its backslash is added.
    std::string candidate =
        modRegistry::RegistryGetValue(kHiveLocalMachine, kInternetSettingsKey, kActiveXCacheValue)
            .AsString();
    if (!candidate.empty() && Exists(candidate)) {
      folder = WithBackslash(std::move(candidate));
      return;
    }
    candidate =
        modRegistry::RegistryGetValue(kHiveLocalMachine, kActiveXCacheKey, kActiveXCacheKeyValue)
            .AsString();
    if (!candidate.empty() && Exists(candidate)) {
      folder = WithBackslash(std::move(candidate));
      return;
    }
    // The Windows folder already ends in a backslash, so the folder name is appended directly.
    std::string windows = GetLocalPath(kCsidlWindows);
    if (windows.empty()) return;
    candidate = windows + std::string(kDownloadedProgramFiles);
    if (Exists(candidate)) folder = WithBackslash(std::move(candidate));
  });
  return folder;
}

std::string GetPathStartUpFilesUser() {
  return ShellOrRegistryFolder("GetPathStartUpFilesUser", kCsidlAltStartup, "Startup");
}
std::string GetPathStartUpFilesAllUsers() { return ShellFolder(kCsidlCommonStartup); }
std::string GetPathCookies() {
  return ShellOrRegistryFolder("GetPathCookies", kCsidlCookies, "Cookies");
}
std::string GetPathDesktop() {
  return ShellOrRegistryFolder("GetPathDesktop", kCsidlDesktopDirectory, "Desktop");
}
std::string GetPathPrograms() {
  return ShellOrRegistryFolder("GetPathPrograms", kCsidlPrograms, "Programs");
}
std::string GetPathFavorites() {
  return ShellOrRegistryFolder("GetPathFavorites", kCsidlFavorites, "Favorites");
}
std::string GetPathStartMenu() {
  return ShellOrRegistryFolder("GetPathStartMenu", kCsidlStartMenu, "Start Menu");
}

std::string GetPathProfile() {
  std::string folder;
  Trap(kModule, "GetPathProfile", [&] {
    folder = GetLocalPath(kCsidlProfile);
    if (!folder.empty()) return;
    // Without the shell's answer the profile is the folder the environment names.
    std::string profile =
        WithBackslash(os::CurrentPlatform().Sh().GetEnvironment(kUserProfileVariable).value_or(""));
    if (Exists(profile)) folder = std::move(profile);
  });
  return folder;
}

std::string GetPathCommonStartMenu() { return ShellFolder(kCsidlCommonStartMenu); }
std::string GetPathCommonPrograms() { return ShellFolder(kCsidlCommonPrograms); }
std::string GetPathCommonFavorites() { return ShellFolder(kCsidlCommonFavorites); }
std::string GetPathLocalAppData() {
  return RegistryOnlyFolder("GetPathLocalAppData", "Local AppData");
}
std::string GetPathLocalSettings() {
  return RegistryOnlyFolder("GetPathLocalSettings", "Local Settings");
}
std::string GetPathAltStartup() { return ShellFolder(kCsidlAltStartup); }
std::string GetPathCommonAltStartup() { return ShellFolder(kCsidlCommonAltStartup); }
std::string GetPathCommonDesktop() { return ShellFolder(kCsidlCommonDesktopDirectory); }

std::string GetWinIniPath() { return IniFile(kWinIni); }
std::string GetSystemIniPath() { return IniFile(kSystemIni); }

std::string TranslateFromVariablePathWith(
    std::string_view path, const std::function<std::string(ModuleFolder)>& folderOf) {
  // As in the class translation, text with no '%' comes back unchanged.
  if (path.find('%') == std::string_view::npos) return std::string(path);
  std::string upper = UCase(path);
  for (const auto& t : kModuleTokens) {
    if (upper.find(t.token) != std::string::npos) {
      // folderOf supplies the folders: TranslateFromVariablePath passes ModuleFolderSource, and
      // other callers can pass their own lookup.
      upper = Replace(upper, t.replaced, folderOf(t.folder));
      break;
    }
  }
  // The whole result is lowercased, so the folder's own casing is lost. For example,
  // "%WINDOWS%\Notepad.exe" becomes "c:\windows\notepad.exe".
  return LCase(CollapseDoubleBackslashes(upper));
}

std::string TranslateFromVariablePath(std::string_view path) {
  std::string result;
  Trap(kModule, "TranslateFromVariablePath",
       [&] { result = TranslateFromVariablePathWith(path, ModuleFolderSource); });
  return result;
}

std::string TranslateEnvironmentVariablesPaths(std::string_view path) {
  std::string result;
  Trap(kModule, "TranslateEnvironmentVariablesPaths", [&] {
    if (path.empty()) return;
    // The tokens are lowercase and include the backslash. Each variable is checked on its own, so
    // a path holding several of them has all replaced, and the substituted folders keep the
    // shell's casing. For example, "%SystemRoot%\system32\x.dll" becomes
    // "C:\WINDOWS\system32\x.dll" when the shell answers "C:\WINDOWS\".
    std::string text = LCase(path);
    if (text.find(kSystemRootVariable) != std::string::npos) {
      text = Replace(text, kSystemRootVariable, GetPathWindows());
    }
    if (text.find(kWindirVariable) != std::string::npos) {
      text = Replace(text, kWindirVariable, GetPathWindows());
    }
    if (text.find(kSystemDirectoryVariable) != std::string::npos) {
      text = Replace(text, kSystemDirectoryVariable, GetPathSystem());
    }
    result = std::move(text);
  });
  return result;
}

Variant ResolveFilePathEx(std::string_view path) {
  Variant result;
  Trap(kModule, "ResolveFilePathEx", [&] {
    std::string text = Trim(path);
    if (text.size() < kMinResolvableLength) return;
    text = Replace(LCase(text), kNtObjectPrefix, "");
    if (!text.empty() && text.front() == '%') text = TranslateEnvironmentVariablesPaths(text);
    // The Windows and system folders are looked up live on each call.
    result = ResolveFile(std::move(text), GetPathWindows(), GetPathSystem());
    const std::string* found = result.GetIfString();
    // A found path containing '~', as in a short name such as "progra~1", is passed through
    // GetLongFileName.
    if (found && found->find('~') != std::string::npos) {
      result = Variant(modKVFileExplorer::GetLongFileName(*found));
    }
  });
  return result;
}

std::string GetDriveString() {
  std::string drives;
  Trap(kModule, "GetDriveString", [&] {
    // Each root is followed by a NUL, including the last one, giving the NUL-separated layout of
    // the Win32 drive-string list.
    for (const auto& root : os::CurrentPlatform().Sh().LogicalDrives()) {
      drives += root;
      drives += '\0';
    }
  });
  return drives;
}

Collection<std::string> GetFixedDrives() {
  Collection<std::string> drives;
  Trap(kModule, "GetFixedDrives", [&] {
    auto& shell = os::CurrentPlatform().Sh();
    // The separator needs an explicit length of 1, since "\0" read as a C string would be empty.
    // The trailing NUL yields an empty last piece, which is skipped.
    for (auto& root : Split(GetDriveString(), std::string_view("\0", 1))) {
      if (!root.empty() && shell.DriveType(root) == os::kDriveFixed) drives.Add(std::move(root));
    }
  });
  return drives;
}

std::string GetOSVersionInfo(std::string_view field) {
  std::string text;
  Trap(kModule, "GetOSVersionInfo", [&] {
    constexpr uint32_t kVersionRecordSize = 148;
    os::OsVersion v = os::CurrentPlatform().Sh().GetVersion();
    // Known field names select one value. Any other name falls through to the version-name
    // mapping, which gives empty text for versions it does not list.
    if (field == "dwOSVersionInfoSize") {
      text = std::to_string(kVersionRecordSize);
    } else if (field == "dwMajorVersion") {
      text = std::to_string(v.major);
    } else if (field == "dwMinorVersion") {
      text = std::to_string(v.minor);
    } else if (field == "dwBuildNumber") {
      text = std::to_string(v.build);
    } else if (field == "dwPlatformId") {
      text = std::to_string(v.platformId);
    } else if (field == "szCSDVersion") {
      text = v.servicePack;
      std::erase(text, '\0');
    } else if (v.major == 3) {
      text = "3x";
    } else if (v.major == 4 && v.minor == 0) {
      // Platform ID 1 gives "95", 2 gives "NT", and any other ID gives empty text.
      text = v.platformId == 1 ? "95" : v.platformId == 2 ? "NT" : "";
    } else if (v.major == 4 && v.minor == 10) {
      text = "98";
    } else if (v.major == 4 && v.minor == 90) {
      text = "ME";
    } else if (v.major == 5 && v.minor == 0) {
      text = "2000";
    } else if (v.major == 5 && v.minor == 1) {
      text = "XP";
    }
  });
  return text;
}

std::string NewGuidString() {
  unsigned char bytes[16];
  // No identifier is made without random bytes. This error is thrown outside any Trap, so it
  // reaches the caller.
  if (!crypto::RandomBytes(bytes, sizeof bytes)) {
    throw EngineError(kErrInvalidCall, "No random source for a new identifier");
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // The buffer holds the 32 hex digits and 4 dashes plus the terminator.
  char text[40];
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return std::string(text, kGuidStringLength);
}

}  // namespace modFolderPaths
}  // namespace vornex
