// The platform interface: every question the engine asks of the machine it audits (files,
// registry, processes, services, shell, network). Backends answer in Windows terms: Windows
// paths, Win32 attribute bits and system error codes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/variant.h"

namespace vornex::os {

// Win32 system error codes the engine tells apart.
enum : uint32_t {
  kErrorSuccess = 0,
  kErrorInvalidFunction = 1,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorInvalidData = 13,
  kErrorNotSameDevice = 17,
  kErrorNoMoreFiles = 18,
  kErrorNotReady = 21,
  kErrorSharingViolation = 32,
  kErrorLockViolation = 33,
  kErrorNotSupported = 50,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorDiskFull = 112,
  kErrorInsufficientBuffer = 122,
  kErrorInvalidName = 123,
  kErrorDirNotEmpty = 145,
  kErrorBadPathName = 161,
  kErrorAlreadyExists = 183,
  kErrorMoreData = 234,
  kErrorNoMoreItems = 259,
  kErrorDirectory = 267,
  kErrorServiceDoesNotExist = 1060,
  kErrorServiceNotActive = 1062,
  kErrorKeyDeleted = 1018,
};

// File attribute bits (FILE_ATTRIBUTE_*).
enum : uint32_t {
  kAttrReadOnly = 0x1,
  kAttrHidden = 0x2,
  kAttrSystem = 0x4,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrNormal = 0x80,
  kAttrReparsePoint = 0x400,
};
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// Drive types (GetDriveType).
enum : uint32_t {
  kDriveUnknown = 0,
  kDriveNoRootDir = 1,
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdrom = 5,
  kDriveRamdisk = 6,
};

// One match of a find-first/next walk.
struct FindData {
  uint32_t attributes = 0;
  uint64_t size = 0;
  std::string name;       // the entry's own name, case as stored
  std::string shortName;  // 8.3 name, empty when the long name already fits
};

// A file opened for sequential reading.
class FileReader {
 public:
  virtual ~FileReader() = default;
  // Reads up to size bytes; returns the count read, 0 at the end, -1 on an error.
  virtual int64_t Read(char* buffer, std::size_t size) = 0;
  virtual uint64_t Length() const = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // FindFirstFile/FindNextFile over `pattern` (a path whose last component may hold * and ?).
  // Visits each match in enumeration order until visit returns false. Like Windows, a folder
  // pattern lists "." and ".." except at a drive root. Returns 0 when at least one entry
  // matched, kErrorFileNotFound when the folder exists and nothing matched, and
  // kErrorPathNotFound when the folder does not exist.
  virtual uint32_t Find(std::string_view pattern,
                        const std::function<bool(const FindData&)>& visit) = 0;
  // Find for walks that only tell files from folders: the same matches, order and result, but
  // only the name and the directory and reparse-point bits are sure to be filled in (a file may
  // show the archive bit alone, size 0 and no shortName), so a backend may skip the per-entry
  // work the rest costs. A backend with no cheaper listing need not override it.
  virtual uint32_t FindKinds(std::string_view pattern,
                             const std::function<bool(const FindData&)>& visit) {
    return Find(pattern, visit);
  }

  // GetFileAttributes: kInvalidAttributes (and error) when the path does not exist.
  virtual uint32_t GetAttributes(std::string_view path, uint32_t& attributes) = 0;
  virtual uint32_t SetAttributes(std::string_view path, uint32_t attributes) = 0;
  virtual uint32_t GetLength(std::string_view path, uint64_t& length) = 0;

  // MoveFile: fails with kErrorAlreadyExists when the destination exists, with
  // kErrorSharingViolation when the source is in use.
  virtual uint32_t MoveFile(std::string_view source, std::string_view destination) = 0;
  // CopyFile: with failIfExists, an existing destination gives kErrorFileExists.
  virtual uint32_t CopyFile(std::string_view source, std::string_view destination,
                            bool failIfExists) = 0;
  virtual uint32_t DeleteFile(std::string_view path) = 0;
  virtual uint32_t CreateDirectory(std::string_view path) = 0;
  // Removes an empty folder (kErrorDirNotEmpty otherwise).
  virtual uint32_t RemoveDirectory(std::string_view path) = 0;
  // SHFileOperation delete: removes a folder with everything below it; 0 on success.
  virtual uint32_t ShellDeleteTree(std::string_view path) = 0;
  // MoveFileEx(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT): records a delete-at-restart request.
  virtual uint32_t DeleteAtRestart(std::string_view path) = 0;

  virtual std::unique_ptr<FileReader> OpenRead(std::string_view path, uint32_t& error) = 0;
  virtual uint32_t ReadFile(std::string_view path, std::string& content) = 0;
  // Creates or replaces (append: extends) the file with data.
  virtual uint32_t WriteFile(std::string_view path, std::string_view data, bool append) = 0;
  // Replaces the file so that a crash leaves the old or the new content, never a mix.
  virtual uint32_t WriteFileAtomic(std::string_view path, std::string_view data) = 0;

  // GetLongPathName / GetShortPathName: the converted path, or an error.
  virtual uint32_t GetLongPathName(std::string_view path, std::string& out) = 0;
  virtual uint32_t GetShortPathName(std::string_view path, std::string& out) = 0;
};

// Registry hives by their predefined key values.
enum : uint32_t {
  kHkeyClassesRoot = 0x80000000u,
  kHkeyCurrentUser = 0x80000001u,
  kHkeyLocalMachine = 0x80000002u,
  kHkeyUsers = 0x80000003u,
};

// Registry value types.
enum : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegDwordBigEndian = 5,
  kRegLink = 6,
  kRegMultiSz = 7,
  kRegResourceList = 8,
  kRegFullResourceDescriptor = 9,
  kRegResourceRequirementsList = 10,
  kRegQword = 11,
};

// Where Windows keeps its delete-at-restart requests (under HKEY_LOCAL_MACHINE): a multi-string
// of (source, destination) pairs, sources as native paths ("\??\" + path); an empty destination
// deletes the source at the next restart.
inline constexpr std::string_view kSessionManagerKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr std::string_view kPendingFileRenameOperations = "PendingFileRenameOperations";
inline constexpr std::string_view kNativePathPrefix = "\\??\\";

// A multi-string value's texts (NUL-terminated texts and the closing NUL), empty texts inside
// the list kept; and back.
std::vector<std::string> DecodeMultiString(std::string_view data);
std::string EncodeMultiString(const std::vector<std::string>& texts);

// One registry value as the ANSI registry functions see it: string types carry their text
// bytes (UTF-8 here) with the terminating NUL when it was stored; multi-strings carry NUL
// separated texts ending in two NULs; numbers are little-endian bytes.
struct RegValue {
  std::string name;  // "" is the default value
  uint32_t type = kRegNone;
  std::string data;
};

class Registry {
 public:
  virtual ~Registry() = default;

  // Key paths are relative to the hive, backslash-separated, matched without regard to case.
  // HKEY_CLASSES_ROOT reads through HKCU\Software\Classes first, then HKLM\SOFTWARE\Classes;
  // writes to it go to the HKCU key when that key exists, else to HKLM\SOFTWARE\Classes, as on
  // Windows.
  virtual bool KeyExists(uint32_t hive, std::string_view key) = 0;
  // RegCreateKey: creates the key and every missing parent.
  virtual uint32_t CreateKey(uint32_t hive, std::string_view key) = 0;
  // RegDeleteKey: kErrorAccessDenied when the key has subkeys (NT behaviour),
  // kErrorFileNotFound when it is missing.
  virtual uint32_t DeleteKey(uint32_t hive, std::string_view key) = 0;
  virtual uint32_t QueryValue(uint32_t hive, std::string_view key, std::string_view name,
                              RegValue& value) = 0;
  // kErrorFileNotFound when the key is missing (SetValue does not create keys).
  virtual uint32_t SetValue(uint32_t hive, std::string_view key, std::string_view name,
                            uint32_t type, std::string_view data) = 0;
  virtual uint32_t DeleteValue(uint32_t hive, std::string_view key, std::string_view name) = 0;
  // Subkey names in Windows order (sorted without regard to case).
  virtual uint32_t EnumKeys(uint32_t hive, std::string_view key,
                            std::vector<std::string>& names) = 0;
  // Values in creation order.
  virtual uint32_t EnumValues(uint32_t hive, std::string_view key,
                              std::vector<RegValue>& values) = 0;
};

struct ProcessEntry {
  uint32_t pid = 0;
  uint32_t parentPid = 0;
  std::string exeName;  // what a process snapshot lists: a bare name on NT
  uint32_t threads = 0;
};

struct ThreadEntry {
  uint32_t tid = 0;
  uint32_t ownerPid = 0;
};

// Process access rights the engine asks for.
enum : uint32_t {
  kProcessTerminate = 0x0001,
  kProcessVmRead = 0x0010,
  kProcessQueryInformation = 0x0400,
  kThreadSuspendResume = 0x0002,
  kThreadTerminate = 0x0001,
};

class Processes {
 public:
  virtual ~Processes() = default;

  virtual uint32_t Snapshot(std::vector<ProcessEntry>& processes) = 0;
  virtual uint32_t ThreadSnapshot(std::vector<ThreadEntry>& threads) = 0;
  // OpenProcess with the access mask: kErrorInvalidParameter for an unknown process,
  // kErrorAccessDenied for a protected one.
  virtual uint32_t OpenProcess(uint32_t pid, uint32_t access) = 0;
  // The loaded modules of a process, its image first (EnumProcessModules and
  // GetModuleFileNameEx); fails as OpenProcess does.
  virtual uint32_t GetModules(uint32_t pid, std::vector<std::string>& modules) = 0;
  virtual uint32_t GetExitCode(uint32_t pid, uint32_t& exitCode) = 0;
  virtual uint32_t Terminate(uint32_t pid, uint32_t exitCode) = 0;
  // OpenThread with the access mask, then suspend or terminate one thread. A process whose
  // last thread ends, ends.
  virtual uint32_t SuspendThread(uint32_t tid) = 0;
  virtual uint32_t TerminateThread(uint32_t tid, uint32_t exitCode) = 0;
  virtual uint32_t CurrentProcessId() = 0;
};

class Services {
 public:
  virtual ~Services() = default;
  // Stops a running service through the service manager (its process ends).
  // kErrorServiceDoesNotExist when not registered, kErrorServiceNotActive when not running.
  virtual uint32_t StopService(std::string_view name) = 0;
  // "running", "stopped", or "" when the service manager does not know it.
  virtual std::string ServiceState(std::string_view name) = 0;
};

struct OsVersion {
  uint32_t major = 5;
  uint32_t minor = 1;
  uint32_t build = 2600;
  uint32_t platformId = 2;
  std::string servicePack = "Service Pack 2";
};

// An automation object created by programmatic name; methods are called by name.
class AutomationObject : public Object {
 public:
  // Calls the method; an unknown method or a failing call raises EngineError.
  virtual Variant Invoke(std::string_view method, std::vector<Variant>& args) = 0;
};
using ObjectFactory = std::function<std::shared_ptr<AutomationObject>()>;

// The System Restore service as an object by name, and its method that makes a restore point
// (description, restore point type, event type; 0 when the point was made).
inline constexpr std::string_view kSystemRestoreProgId =
    "winmgmts:\\\\.\\root\\default:Systemrestore";
inline constexpr std::string_view kCreateRestorePoint = "CreateRestorePoint";

class Shell {
 public:
  virtual ~Shell() = default;

  // SHGetFolderPath: the folder's path, or "" when the shell has none.
  virtual std::string GetFolderPath(int32_t csidl) = 0;
  virtual std::optional<std::string> GetEnvironment(std::string_view name) = 0;
  virtual OsVersion GetVersion() = 0;
  // Roots of the logical drives ("C:\"), in drive-letter order, and their types.
  virtual std::vector<std::string> LogicalDrives() = 0;
  virtual uint32_t DriveType(std::string_view root) = 0;
  // The SIDs of the current user's token groups ("S-1-5-32-544" for Administrators).
  virtual uint32_t TokenGroups(std::vector<std::string>& sids) = 0;
  // The engine folder: the folder that holds the engine component file, without a trailing
  // backslash, and the component's file name.
  virtual std::string EngineFolder() = 0;
  virtual std::string EngineFileName() = 0;
  // ShellExecute: a result above 32 means the program was started.
  virtual uint32_t ShellExecute(std::string_view verb, std::string_view file,
                                std::string_view parameters, std::string_view directory,
                                int32_t show) = 0;
  // CreateObject by programmatic name; nullptr when no such class is registered.
  virtual std::shared_ptr<AutomationObject> CreateObject(std::string_view progId) = 0;
  // Makes a class creatable by name on this machine (the engine's own components).
  virtual void RegisterClass(std::string progId, ObjectFactory factory) = 0;
};

class Network {
 public:
  virtual ~Network() = default;
  // Downloads a web address into the file at localPath (a machine path); 0 only on a complete
  // transfer. The address may come from outside data (a threat definition's script), so only
  // https:// (certificates verified) and http:// are fetched: never a file of the host.
  virtual uint32_t Download(std::string_view url, std::string_view localPath) = 0;
  // The same for the operator's own definitions source, which may also name a host file with a
  // file:// address. Only the definition update library calls it.
  virtual uint32_t DownloadFromOperatorSource(std::string_view url, std::string_view localPath) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual FileSystem& Files() = 0;
  virtual Registry& Reg() = 0;
  virtual Processes& Procs() = 0;
  virtual Services& Svc() = 0;
  virtual Shell& Sh() = 0;
  virtual Network& Net() = 0;
  // Writes back what changed (registry, process table) where the backend keeps it.
  virtual void Flush() = 0;
};

// The platform of the calling thread. UsePlatform installs it (and flushes it at the end of
// every trapped engine operation); CurrentPlatform raises EngineError 91 when none is set.
void UsePlatform(std::shared_ptr<Platform> platform);
Platform& CurrentPlatform();
std::shared_ptr<Platform> CurrentPlatformPtr();

}  // namespace vornex::os
