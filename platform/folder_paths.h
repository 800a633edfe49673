// Folder path variables: the machine's well-known folders, translation of stored paths between
// variable form ("%system%\x.dll") and real paths, file resolution, drives, OS name, new IDs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/collection.h"
#include "base/object.h"
#include "base/variant.h"

namespace vornex {

// Shell folder ids (CSIDL values) the engine asks for.
inline constexpr int32_t kCsidlPrograms = 0x02;
inline constexpr int32_t kCsidlFavorites = 0x06;
inline constexpr int32_t kCsidlStartMenu = 0x0B;
inline constexpr int32_t kCsidlDesktopDirectory = 0x10;
inline constexpr int32_t kCsidlCommonStartMenu = 0x16;
inline constexpr int32_t kCsidlCommonPrograms = 0x17;
inline constexpr int32_t kCsidlCommonStartup = 0x18;
inline constexpr int32_t kCsidlCommonDesktopDirectory = 0x19;
inline constexpr int32_t kCsidlAppData = 0x1A;
inline constexpr int32_t kCsidlAltStartup = 0x1D;
inline constexpr int32_t kCsidlCommonAltStartup = 0x1E;
inline constexpr int32_t kCsidlCommonFavorites = 0x1F;
inline constexpr int32_t kCsidlCookies = 0x21;
inline constexpr int32_t kCsidlWindows = 0x24;
inline constexpr int32_t kCsidlSystem = 0x25;
inline constexpr int32_t kCsidlProgramFiles = 0x26;
inline constexpr int32_t kCsidlProfile = 0x28;

// The folder-path table of one scan or clean pass: every folder is "" or an existing folder
// path in lower case ending in one backslash once LoadFolderPaths has run. The setters store
// what they are given, unchanged.
class clsFolderPaths : public Object {
 public:
  const std::string& PathSystem() const { return pathSystem_; }
  void PathSystem(std::string value) { pathSystem_ = std::move(value); }
  const std::string& PathWindows() const { return pathWindows_; }
  void PathWindows(std::string value) { pathWindows_ = std::move(value); }
  const std::string& PathProgramFiles() const { return pathProgramFiles_; }
  void PathProgramFiles(std::string value) { pathProgramFiles_ = std::move(value); }
  const std::string& PathUserApplicationData() const { return pathUserApplicationData_; }
  void PathUserApplicationData(std::string value) { pathUserApplicationData_ = std::move(value); }
  const std::string& PathDownloadedProgramFiles() const { return pathDownloadedProgramFiles_; }
  void PathDownloadedProgramFiles(std::string value) {
    pathDownloadedProgramFiles_ = std::move(value);
  }
  const std::string& PathStartUpFilesUser() const { return pathStartUpFilesUser_; }
  void PathStartUpFilesUser(std::string value) { pathStartUpFilesUser_ = std::move(value); }
  const std::string& PathStartUpFilesAllUsers() const { return pathStartUpFilesAllUsers_; }
  void PathStartUpFilesAllUsers(std::string value) { pathStartUpFilesAllUsers_ = std::move(value); }
  const std::string& PathCookies() const { return pathCookies_; }
  void PathCookies(std::string value) { pathCookies_ = std::move(value); }
  const std::string& PathDesktop() const { return pathDesktop_; }
  void PathDesktop(std::string value) { pathDesktop_ = std::move(value); }
  const std::string& PathPrograms() const { return pathPrograms_; }
  void PathPrograms(std::string value) { pathPrograms_ = std::move(value); }
  const std::string& PathFavorites() const { return pathFavorites_; }
  void PathFavorites(std::string value) { pathFavorites_ = std::move(value); }
  const std::string& PathStartMenu() const { return pathStartMenu_; }
  void PathStartMenu(std::string value) { pathStartMenu_ = std::move(value); }
  const std::string& PathProfile() const { return pathProfile_; }
  void PathProfile(std::string value) { pathProfile_ = std::move(value); }
  const std::string& PathCommonStartMenu() const { return pathCommonStartMenu_; }
  void PathCommonStartMenu(std::string value) { pathCommonStartMenu_ = std::move(value); }
  const std::string& PathCommonPrograms() const { return pathCommonPrograms_; }
  void PathCommonPrograms(std::string value) { pathCommonPrograms_ = std::move(value); }
  const std::string& PathCommonFavorites() const { return pathCommonFavorites_; }
  void PathCommonFavorites(std::string value) { pathCommonFavorites_ = std::move(value); }
  const std::string& PathLocalAppData() const { return pathLocalAppData_; }
  void PathLocalAppData(std::string value) { pathLocalAppData_ = std::move(value); }
  const std::string& PathLocalSettings() const { return pathLocalSettings_; }
  void PathLocalSettings(std::string value) { pathLocalSettings_ = std::move(value); }
  const std::string& PathAltStartup() const { return pathAltStartup_; }
  void PathAltStartup(std::string value) { pathAltStartup_ = std::move(value); }
  const std::string& PathCommonAltStartup() const { return pathCommonAltStartup_; }
  void PathCommonAltStartup(std::string value) { pathCommonAltStartup_ = std::move(value); }
  const std::string& PathCommonDesktop() const { return pathCommonDesktop_; }
  void PathCommonDesktop(std::string value) { pathCommonDesktop_ = std::move(value); }

  // Looks up all 21 folders on the running machine.
  void LoadFolderPaths();
  // Variable form to real path from the folders above: lower case with doubled backslashes
  // collapsed (a path without "%" comes back unchanged); "" after an error.
  std::string TranslateFromVariablePath(std::string_view Path) const;
  // Real path to variable form, lower case; "" after an error.
  std::string TranslateToVariablePath(std::string_view Path) const;
  // The lower-case full path of an existing file given in full or as a name in the Windows or
  // system folder; "" when there is none; Empty for fewer than 3 characters.
  Variant ResolveFilePath(std::string_view FilePath) const;

 private:
  std::string pathSystem_;
  std::string pathWindows_;
  std::string pathProgramFiles_;
  std::string pathUserApplicationData_;
  std::string pathDownloadedProgramFiles_;
  std::string pathStartUpFilesUser_;
  std::string pathStartUpFilesAllUsers_;
  std::string pathCookies_;
  std::string pathDesktop_;
  std::string pathPrograms_;
  std::string pathFavorites_;
  std::string pathStartMenu_;
  std::string pathProfile_;
  std::string pathCommonStartMenu_;
  std::string pathCommonPrograms_;
  std::string pathCommonFavorites_;
  std::string pathLocalAppData_;
  std::string pathLocalSettings_;
  std::string pathAltStartup_;
  std::string pathCommonAltStartup_;
  std::string pathCommonDesktop_;
};

namespace modFolderPaths {

// The folder sources: each folder as the running machine gives it, with a trailing backslash,
// in the case the system gives it, or "" when it has none that exists. They never raise.
std::string GetPathSystem();
std::string GetPathWindows();
std::string GetPathProgramFiles();
std::string GetPathUserApplicationData();
std::string GetPathDownloadedProgramFiles();
std::string GetPathStartUpFilesUser();
std::string GetPathStartUpFilesAllUsers();
std::string GetPathCookies();
std::string GetPathDesktop();
std::string GetPathPrograms();
std::string GetPathFavorites();
std::string GetPathStartMenu();
std::string GetPathProfile();
std::string GetPathCommonStartMenu();
std::string GetPathCommonPrograms();
std::string GetPathCommonFavorites();
std::string GetPathLocalAppData();
std::string GetPathLocalSettings();
std::string GetPathAltStartup();
std::string GetPathCommonAltStartup();
std::string GetPathCommonDesktop();

// The Windows folder's "win.ini" and "system.ini"; "" when the file does not exist.
std::string GetWinIniPath();
std::string GetSystemIniPath();

// One shell folder with a trailing backslash; "" when the shell has none or it does not exist.
std::string GetLocalPath(int32_t csidl);

// Variable form to real path with fresh folder look-ups, lower case (a path without "%" comes
// back unchanged); "" after an error.
std::string TranslateFromVariablePath(std::string_view path);

// The folders the module translation can insert, in the order of its token table.
enum class ModuleFolder {
  AltStartup,
  CommonAltStartup,
  CommonDesktop,
  CommonPrograms,
  CommonStartMenu,
  CommonStartup,
  Cookies,
  Desktop,
  Profile,
  ProgramFiles,
  StartMenu,
  StartupUser,
  System,
  Windows,
  AppData,
  Favorites,
};
// The module translation with the folders given by folderOf (the folder sources in
// TranslateFromVariablePath).
std::string TranslateFromVariablePathWith(std::string_view path,
                                          const std::function<std::string(ModuleFolder)>& folderOf);

// Replaces "%systemroot%\", "%windir%\" (the Windows folder) and "%systemdirectory%\" (the
// system folder); the rest of the result is lower case. "" for "" or after an error.
std::string TranslateEnvironmentVariablesPaths(std::string_view path);

// As clsFolderPaths::ResolveFilePath with fresh folders; also drops "\??\", expands environment
// forms and short (8.3) names.
Variant ResolveFilePathEx(std::string_view path);

// The root of each fixed drive ("C:\"), in drive order.
Collection<std::string> GetFixedDrives();
// The logical drive roots, each followed by a NUL.
std::string GetDriveString();

// The decimal text of an OS version record field ("dwMajorVersion", ...), the service-pack
// text for "szCSDVersion", and for any other name the OS name ("95", "98", "ME", "NT", "2000",
// "XP", "3x", or "" for any other version).
std::string GetOSVersionInfo(std::string_view field);

// A new 30-character identifier: a random GUID in registry form without its braces and last 6
// digits. Raises EngineError only when the system has no random source.
std::string NewGuidString();

}  // namespace modFolderPaths
}  // namespace vornex
