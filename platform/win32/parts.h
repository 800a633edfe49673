// The Win32 backend's answer to each class of the platform interface, one source file each.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/platform.h"

namespace vornex::win32 {

// Win32 side of os::FileSystem. Paths and patterns arrive as std::string_view text, and Find and
// FindKinds report entries by calling visit with an os::FindData.
class Win32FileSystem : public os::FileSystem {
 public:
  uint32_t Find(std::string_view pattern,
                const std::function<bool(const os::FindData&)>& visit) override;
  uint32_t FindKinds(std::string_view pattern,
                     const std::function<bool(const os::FindData&)>& visit) override;
  uint32_t GetAttributes(std::string_view path, uint32_t& attributes) override;
  uint32_t SetAttributes(std::string_view path, uint32_t attributes) override;
  uint32_t GetLength(std::string_view path, uint64_t& length) override;
  uint32_t MoveFile(std::string_view source, std::string_view destination) override;
  uint32_t CopyFile(std::string_view source, std::string_view destination,
                    bool failIfExists) override;
  uint32_t DeleteFile(std::string_view path) override;
  uint32_t CreateDirectory(std::string_view path) override;
  uint32_t RemoveDirectory(std::string_view path) override;
  uint32_t ShellDeleteTree(std::string_view path) override;
  uint32_t DeleteAtRestart(std::string_view path) override;
  // The reader goes to the caller through a unique_ptr, and the failure code comes back through
  // error.
  std::unique_ptr<os::FileReader> OpenRead(std::string_view path, uint32_t& error) override;
  uint32_t ReadFile(std::string_view path, std::string& content) override;
  uint32_t WriteFile(std::string_view path, std::string_view data, bool append) override;
  uint32_t WriteFileAtomic(std::string_view path, std::string_view data) override;
  uint32_t GetLongPathName(std::string_view path, std::string& out) override;
  uint32_t GetShortPathName(std::string_view path, std::string& out) override;
};

// Win32 side of os::Registry. The hive is a uint32_t code that maps to one of four predefined
// handles; any other code fails with kErrorInvalidHandle, or gives false from KeyExists. Text
// types cross as UTF-8 and other types as raw bytes.
class Win32Registry : public os::Registry {
 public:
  bool KeyExists(uint32_t hive, std::string_view key) override;
  uint32_t CreateKey(uint32_t hive, std::string_view key) override;
  uint32_t DeleteKey(uint32_t hive, std::string_view key) override;
  uint32_t QueryValue(uint32_t hive, std::string_view key, std::string_view name,
                      os::RegValue& value) override;
  uint32_t SetValue(uint32_t hive, std::string_view key, std::string_view name, uint32_t type,
                    std::string_view data) override;
  uint32_t DeleteValue(uint32_t hive, std::string_view key, std::string_view name) override;
  // Names come back in case-blind order. On failure the list is empty, not partial.
  uint32_t EnumKeys(uint32_t hive, std::string_view key, std::vector<std::string>& names) override;
  // Values come in the order RegEnumValueW lists them, unsorted. A failure also leaves the list
  // empty.
  uint32_t EnumValues(uint32_t hive, std::string_view key,
                      std::vector<os::RegValue>& values) override;
};

// Win32 side of os::Processes, with no state of its own. Each call opens its own process or thread
// handle by id and closes it before returning, so an id is only as current as the caller's last
// snapshot.
class Win32Processes : public os::Processes {
 public:
  uint32_t Snapshot(std::vector<os::ProcessEntry>& processes) override;
  uint32_t ThreadSnapshot(std::vector<os::ThreadEntry>& threads) override;
  // Only tests whether the process can be opened with access. The handle is closed at once and the
  // code is returned.
  uint32_t OpenProcess(uint32_t pid, uint32_t access) override;
  uint32_t GetModules(uint32_t pid, std::vector<std::string>& modules) override;
  uint32_t GetExitCode(uint32_t pid, uint32_t& exitCode) override;
  // First asks for PROCESS_TERMINATE with SYNCHRONIZE and waits up to five seconds for the end.
  // Without the wait right it still terminates, but does not wait.
  uint32_t Terminate(uint32_t pid, uint32_t exitCode) override;
  uint32_t SuspendThread(uint32_t tid) override;
  uint32_t TerminateThread(uint32_t tid, uint32_t exitCode) override;
  uint32_t CurrentProcessId() override;
};

class Win32Services : public os::Services {
 public:
  uint32_t StopService(std::string_view name) override;
  std::string ServiceState(std::string_view name) override;
};

class Win32Shell : public os::Shell {
 public:
  std::string GetFolderPath(int32_t csidl) override;
  std::optional<std::string> GetEnvironment(std::string_view name) override;
  os::OsVersion GetVersion() override;
  std::vector<std::string> LogicalDrives() override;
  uint32_t DriveType(std::string_view root) override;
  uint32_t TokenGroups(std::vector<std::string>& sids) override;
  std::string EngineFolder() override;
  std::string EngineFileName() override;
  uint32_t ShellExecute(std::string_view verb, std::string_view file, std::string_view parameters,
                        std::string_view directory, int32_t show) override;
  std::shared_ptr<os::AutomationObject> CreateObject(std::string_view progId) override;
  void RegisterClass(std::string progId, os::ObjectFactory factory) override;

 private:
  std::vector<std::pair<std::string, os::ObjectFactory>> factories_;
};

// Win32 side of os::Network. Both methods widen localPath from UTF-8. Download hands every address
// to DownloadToHostFile, while DownloadFromOperatorSource first copies any file: address through a
// temporary file beside the target.
class Win32Network : public os::Network {
 public:
  uint32_t Download(std::string_view url, std::string_view localPath) override;
  uint32_t DownloadFromOperatorSource(std::string_view url, std::string_view localPath) override;
};

// A temporary file name beside path, and the move that puts such a file in path's place (the
// temporary file is deleted when that fails).
std::wstring TemporaryBeside(const std::filesystem::path& path);
// The downloads and the local copy all write to a TemporaryBeside name and finish with PutInPlace,
// so path is replaced only once the new file is whole.
uint32_t PutInPlace(const std::wstring& temp, const std::filesystem::path& path);

// An automation object of the machine by name: a registered programmatic name (CLSIDFromProgID
// and CoCreateInstance) or the WMI moniker ("winmgmts:..."); nullptr when none can be made.
std::shared_ptr<os::AutomationObject> CreateComObject(std::string_view name);

}  // namespace vornex::win32
