/*
 * Emulates a Windows machine kept as an image folder on the host. machine.json holds the machine
 * state, registry.reg the registry, shortnames.json the short-name table, and journal.log an
 * append-only record of what happened. Open checks and loads the image, then builds the registry,
 * the file system and the Processes, Services, Shell and Network implementations. Each of these
 * holds a reference to the Machine and reads or changes its state_ directly. Changed state is only
 * marked dirty and written back by Flush, which the destructor also calls. Journal lines are
 * appended the moment each action happens, and every image file is reached through a folder
 * descriptor that refuses links.
 */
#include "platform/emulated/machine.h"

#ifdef _WIN32
#include "platform/win32/http_download.h"
#else
#include <curl/curl.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>

#include "base/date.h"
#include "base/error.h"
#include "base/text.h"
#include "platform/emulated/file_system.h"
#include "platform/emulated/machine_json.h"
#include "platform/emulated/reg_file.h"
#include "platform/emulated/registry.h"
#include "platform/os/host_io.h"
#include "platform/os/host_posix.h"

namespace vornex::emulated {
namespace {

// The four files at the root of an image; Create removes exactly these, plus the drives tree, when
// it overwrites an image.
constexpr char kMachineFile[] = "machine.json";
constexpr char kRegistryFile[] = "registry.reg";
constexpr char kJournalFile[] = "journal.log";
constexpr char kShortNamesFile[] = "shortnames.json";
constexpr char kEngineFileName[] = "zelASThreatAudit.dll";
// GetExitCode answers this for every process it can open, because a process that ends is removed
// from the list rather than kept with an exit code.
constexpr uint32_t kStillActive = 259;
// AssignThreads numbers threads from here across all processes in list order. For example,
// processes with 2 and 3 threads get 10000–10001 and 10002–10004.
constexpr uint32_t kFirstThreadId = 10000;
// Parent key under HKEY_LOCAL_MACHINE. A service with a subkey here but no record in the state
// counts as existing and stopped.
constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services";
// A download larger than this is refused rather than held in memory.
constexpr std::size_t kMaxDownload = 256u << 20;
// The product's process-tree terminator, installed in the engine folder: started with a process
// ID, it ends that process and its descendants.
constexpr std::string_view kProcessTreeTerminator = "kvASThreatAuditpk.exe";
// ShellExecute's answer for a started program; callers of ShellExecute take any value above 32 as
// success.
constexpr uint32_t kProgramStarted = 42;
// "Object doesn't support this property or method".
constexpr int32_t kErrNoSuchMethod = 438;

// Every image failure becomes an EngineError with kErrFileIo, and its message is prefixed with the
// image root so the user can tell which image failed.
[[noreturn]] void ImageError(const std::filesystem::path& root, const std::string& why) {
  throw EngineError(kErrFileIo, "machine image " + os::HostPathToUtf8(root) + ": " + why);
}

// The reason of a failed image file operation; a link in the file's place is named as such.
std::string Reason(const std::error_code& ec) {
  return ec.value() == ELOOP ? "it is a link, which a machine image may not hold" : ec.message();
}

// The image folder, opened once per operation: its files are reached relative to it and never
// through a link (the folder itself may be reached through links in the path given).
class ImageFolder {
 public:
  // O_DIRECTORY makes the open fail when root is not a folder, and O_CLOEXEC keeps the descriptor
  // out of child processes. A failed open throws, so a constructed ImageFolder always holds a
  // valid descriptor.
  explicit ImageFolder(const std::filesystem::path& root)
      : fd_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) ImageError(root, std::string("cannot open the folder: ") + std::strerror(errno));
  }
  ~ImageFolder() { ::close(fd_); }
  // Copying is deleted so the descriptor is closed exactly once, by the destructor.
  ImageFolder(const ImageFolder&) = delete;
  ImageFolder& operator=(const ImageFolder&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// A fresh folder descriptor is opened for each write, and the file name is resolved relative to it
// with links refused, so a link planted in the file's place fails the write instead of redirecting
// it.
void WriteImageFile(const std::filesystem::path& root, const char* name, std::string_view data) {
  ImageFolder folder(root);
  std::error_code ec;
  if (!os::AtomicWriteFileAt(folder.Get(), name, data, ec, os::Links::kRefuse)) {
    ImageError(root, std::string("cannot write ") + name + ": " + Reason(ec));
  }
}

// Journal text comes partly from the image (process names, paths, command lines): control
// characters are written as \xNN so that one event always stays one line.
std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    // Only C0 controls and DEL are escaped; for example, a newline becomes \x0A and a tab \x09.
    // Bytes of 0x80 and above pass unchanged, so UTF-8 text keeps its characters.
    if (u < 0x20 || u == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
class Machine::ProcessesImpl : public os::Processes {
 public:
  // Thread IDs are rebuilt from each record's thread count whenever the implementation is made,
  // replacing whatever threadIds held before.
  explicit ProcessesImpl(Machine& m) : m_(m) { AssignThreads(); }

  void AssignThreads() {
    uint32_t next = kFirstThreadId;
    for (auto& p : m_.state_.processes) {
      p.threadIds.clear();
      for (uint32_t i = 0; i < p.threads; ++i) p.threadIds.push_back(next++);
    }
  }

  // The thread count reported is the size of threadIds, which TerminateThread keeps in step with
  // threads.
  uint32_t Snapshot(std::vector<os::ProcessEntry>& out) override {
    out.clear();
    for (const auto& p : m_.state_.processes) {
      out.push_back({p.pid, p.parentPid, p.exe, static_cast<uint32_t>(p.threadIds.size())});
    }
    return os::kErrorSuccess;
  }

  uint32_t ThreadSnapshot(std::vector<os::ThreadEntry>& out) override {
    out.clear();
    for (const auto& p : m_.state_.processes) {
      for (uint32_t tid : p.threadIds) out.push_back({tid, p.pid});
    }
    return os::kErrorSuccess;
  }

  // The requested access is ignored. An unknown pid gives invalid parameter and a protected
  // process gives access denied. GetModules, GetExitCode and Terminate all go through this check
  // first.
  uint32_t OpenProcess(uint32_t pid, uint32_t /*access*/) override {
    const ProcessRecord* p = Find(pid);
    if (!p) return os::kErrorInvalidParameter;
    return p->isProtected ? os::kErrorAccessDenied : os::kErrorSuccess;
  }

  uint32_t GetModules(uint32_t pid, std::vector<std::string>& modules) override {
    modules.clear();
    uint32_t rc = OpenProcess(pid, os::kProcessQueryInformation | os::kProcessVmRead);
    if (rc != os::kErrorSuccess) return rc;
    // This cannot be null, since OpenProcess has just found the same pid.
    const ProcessRecord* p = Find(pid);
    // The main image comes first, when set, followed by the loaded modules in their stored order.
    if (!p->image.empty()) modules.push_back(p->image);
    modules.insert(modules.end(), p->modules.begin(), p->modules.end());
    return os::kErrorSuccess;
  }

  // An unknown or protected pid leaves exitCode untouched and only the error is returned.
  uint32_t GetExitCode(uint32_t pid, uint32_t& exitCode) override {
    uint32_t rc = OpenProcess(pid, os::kProcessQueryInformation);
    if (rc == os::kErrorSuccess) exitCode = kStillActive;
    return rc;
  }

  uint32_t Terminate(uint32_t pid, uint32_t exitCode) override {
    uint32_t rc = OpenProcess(pid, os::kProcessTerminate);
    if (rc != os::kErrorSuccess) return rc;
    // EndProcess erases the record, so no ProcessRecord pointer taken before this call may be used
    // after it.
    m_.EndProcess(pid, exitCode, "terminated");
    return os::kErrorSuccess;
  }

  uint32_t SuspendThread(uint32_t tid) override {
    ProcessRecord* p = Owner(tid);
    if (!p) return os::kErrorInvalidParameter;
    if (p->isProtected) return os::kErrorAccessDenied;
    // Suspending an already suspended thread succeeds silently: the thread is listed and journaled
    // only once. Suspension changes neither the thread list nor the count.
    if (std::find(p->suspendedThreadIds.begin(), p->suspendedThreadIds.end(), tid) ==
        p->suspendedThreadIds.end()) {
      p->suspendedThreadIds.push_back(tid);
      m_.Journal("thread suspended " + std::to_string(tid) + " of process " +
                 std::to_string(p->pid) + " " + p->exe);
    }
    return os::kErrorSuccess;
  }

  uint32_t TerminateThread(uint32_t tid, uint32_t exitCode) override {
    ProcessRecord* p = Owner(tid);
    if (!p) return os::kErrorInvalidParameter;
    if (p->isProtected) return os::kErrorAccessDenied;
    // The thread is dropped from both lists, and the stored count follows, so machine.json stays
    // consistent.
    std::erase(p->threadIds, tid);
    std::erase(p->suspendedThreadIds, tid);
    p->threads = static_cast<uint32_t>(p->threadIds.size());
    m_.MarkStateChanged();
    // p->pid is read as an argument before EndProcess erases the record. When the last thread
    // goes, its process ends with this thread's exit code.
    if (p->threadIds.empty()) m_.EndProcess(p->pid, exitCode, "ended with its last thread");
    return os::kErrorSuccess;
  }

  // The engine's own pid, as recorded in the image; EndProcessTree never ends it.
  uint32_t CurrentProcessId() override { return m_.state_.engineProcessId; }

 private:
  // Linear search that returns the first record with the pid, or null.
  ProcessRecord* Find(uint32_t pid) {
    for (auto& p : m_.state_.processes) {
      if (p.pid == pid) return &p;
    }
    return nullptr;
  }
  // Returns the process whose threadIds contain tid, or null when no process lists it.
  ProcessRecord* Owner(uint32_t tid) {
    for (auto& p : m_.state_.processes) {
      if (std::find(p.threadIds.begin(), p.threadIds.end(), tid) != p.threadIds.end()) return &p;
    }
    return nullptr;
  }
  Machine& m_;
};

// ---------------------------------------------------------------------------------------------
class Machine::ServicesImpl : public os::Services {
 public:
  explicit ServicesImpl(Machine& m) : m_(m) {}

  // A service found only in the registry, with no running record, is reported as not active rather
  // than missing.
  uint32_t StopService(std::string_view name) override {
    ServiceRecord* s = Find(name);
    if (!s) {
      return Registered(name) ? os::kErrorServiceNotActive : os::kErrorServiceDoesNotExist;
    }
    // Only the exact state "running" can be stopped; any other text, for example "paused", gives
    // not active.
    if (s->state != "running") return os::kErrorServiceNotActive;
    s->state = "stopped";
    uint32_t pid = s->pid;
    s->pid = 0;
    m_.MarkStateChanged();
    m_.Journal("service stopped " + s->name);
    // This runs after this service was set to stopped, so it only sees other running services. For
    // example, if two services share pid 800, stopping one leaves process 800 alive.
    bool shared = std::any_of(
        m_.state_.services.begin(), m_.state_.services.end(),
        [&](const ServiceRecord& o) { return o.state == "running" && o.pid == pid && pid != 0; });
    if (pid != 0 && !shared) m_.EndProcess(pid, 0, "ended with its service");
    return os::kErrorSuccess;
  }

  // A service known only from the registry reads as "stopped", and an unknown name reads as "".
  std::string ServiceState(std::string_view name) override {
    if (ServiceRecord* s = Find(name)) return s->state;
    return Registered(name) ? "stopped" : "";
  }

 private:
  ServiceRecord* Find(std::string_view name) {
    for (auto& s : m_.state_.services) {
      if (EqualsNoCase(s.name, name)) return &s;
    }
    return nullptr;
  }
  // A name holding a backslash is rejected so it cannot reach a key deeper than the service's own.
  // An empty name is rejected so the Services key itself does not count as a service.
  bool Registered(std::string_view name) {
    return !name.empty() && name.find('\\') == std::string_view::npos &&
           m_.Reg().KeyExists(os::kHkeyLocalMachine,
                              std::string(kServicesKey) + "\\" + std::string(name));
  }
  Machine& m_;
};

// ---------------------------------------------------------------------------------------------
class Machine::ShellImpl : public os::Shell {
 public:
  explicit ShellImpl(Machine& m) : m_(m) {}

  // A folder is answered only when the state maps the CSIDL and that path exists as a directory on
  // the emulated file system; otherwise the result is "".
  std::string GetFolderPath(int32_t csidl) override {
    auto it = m_.state_.shellFolders.find(csidl);
    if (it == m_.state_.shellFolders.end()) return "";
    uint32_t attributes = 0;
    if (m_.Files().GetAttributes(it->second, attributes) != os::kErrorSuccess ||
        !(attributes & os::kAttrDirectory)) {
      return "";
    }
    return it->second;
  }

  // Names match case-insensitively, and the first match in stored order wins.
  std::optional<std::string> GetEnvironment(std::string_view name) override {
    for (const auto& [n, v] : m_.state_.environment) {
      if (EqualsNoCase(n, name)) return v;
    }
    return std::nullopt;
  }

  os::OsVersion GetVersion() override { return m_.state_.os; }

  // Each drive letter yields a root such as "C:\".
  std::vector<std::string> LogicalDrives() override {
    std::vector<std::string> roots;
    for (const auto& [letter, type] : m_.state_.drives)
      roots.push_back(std::string(1, letter) + ":\\");
    return roots;
  }

  // Only the first two characters are checked, so "c:" and "c:\x" both look up drive C. Type names
  // outside the five listed give kDriveUnknown.
  uint32_t DriveType(std::string_view root) override {
    if (root.size() < 2 || root[1] != ':') return os::kDriveNoRootDir;
    auto it = m_.state_.drives.find(UpperAscii(root[0]));
    if (it == m_.state_.drives.end()) return os::kDriveNoRootDir;
    const std::string& t = it->second;
    if (t == "fixed") return os::kDriveFixed;
    if (t == "removable") return os::kDriveRemovable;
    if (t == "cdrom") return os::kDriveCdrom;
    if (t == "remote") return os::kDriveRemote;
    if (t == "ramdisk") return os::kDriveRamdisk;
    return os::kDriveUnknown;
  }

  // Well-known SIDs for Everyone, Users, Interactive and Authenticated Users. When the state says
  // admin, Administrators (S-1-5-32-544) is inserted right after Everyone.
  uint32_t TokenGroups(std::vector<std::string>& sids) override {
    sids = {"S-1-1-0", "S-1-5-32-545", "S-1-5-4", "S-1-5-11"};
    if (m_.state_.admin) sids.insert(sids.begin() + 1, "S-1-5-32-544");
    return os::kErrorSuccess;
  }

  std::string EngineFolder() override { return m_.state_.engineFolder; }
  std::string EngineFileName() override { return kEngineFileName; }

  // The working directory and show mode are ignored.
  uint32_t ShellExecute(std::string_view verb, std::string_view file, std::string_view parameters,
                        std::string_view /*directory*/, int32_t /*show*/) override {
    // The terminator counts as started even when the parameters name no process or a protected
    // one.
    if (IsProcessTreeTerminator(file)) {
      m_.Journal("program started " + std::string(verb) + " \"" + std::string(file) + "\" " +
                 std::string(parameters));
      uint32_t pid = 0;
      // After trimming, the parameters must be a decimal pid and nothing else. For example, " 1234
      // " ends tree 1234, while "1234 /f" or "" ends nothing.
      std::string text = Trim(parameters);
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
      if (error == std::errc() && end == text.data() + text.size() && !text.empty()) {
        m_.EndProcessTree(pid, std::string(kProcessTreeTerminator));
      }
      return kProgramStarted;
    }
    // A program is started when its file exists on the machine, by full path or in the
    // Windows or system folder (the search path).
    std::vector<std::string> candidates;
    // A name with a backslash is taken as a full path; a bare name is tried in the two shell
    // folders, in this order.
    if (file.find('\\') != std::string_view::npos) {
      candidates.emplace_back(file);
    } else {
      // When a shell folder is unset, GetFolderPath gives "", and this candidate becomes "\"
      // followed by the name.
      candidates.push_back(GetFolderPath(0x25) + "\\" + std::string(file));
      candidates.push_back(GetFolderPath(0x24) + "\\" + std::string(file));
    }
    for (const auto& path : candidates) {
      uint32_t attributes = 0;
      // A directory with that name does not count as a program.
      if (m_.Files().GetAttributes(path, attributes) == os::kErrorSuccess &&
          !(attributes & os::kAttrDirectory)) {
        m_.Journal("program started " + std::string(verb) + " \"" + path + "\" " +
                   std::string(parameters));
        return kProgramStarted;
      }
    }
    return os::kErrorFileNotFound;
  }

  // The lookup is case-insensitive, and each call asks the factory for a new object. An unknown
  // progId gives null and is not journaled.
  std::shared_ptr<os::AutomationObject> CreateObject(std::string_view progId) override {
    for (const auto& [name, factory] : factories_) {
      if (EqualsNoCase(name, progId)) {
        m_.Journal("object created " + std::string(progId));
        return factory();
      }
    }
    return nullptr;
  }

  // Registering a progId that is already known, in any letter case, replaces its factory, so each
  // progId has at most one entry.
  void RegisterClass(std::string progId, os::ObjectFactory factory) override {
    for (auto& [name, f] : factories_) {
      if (EqualsNoCase(name, progId)) {
        f = std::move(factory);
        return;
      }
    }
    factories_.emplace_back(std::move(progId), std::move(factory));
  }

 private:
  // The terminator is part of the product installed with the engine, so the machine runs it
  // from the engine folder.
  bool IsProcessTreeTerminator(std::string_view file) {
    // Only the full path in the engine folder matches; the bare file name, or the same name in
    // another folder, takes the ordinary search path.
    std::string expected = m_.state_.engineFolder + "\\" + std::string(kProcessTreeTerminator);
    return EqualsNoCase(file, expected);
  }

  Machine& m_;
  std::vector<std::pair<std::string, os::ObjectFactory>> factories_;
};

// ---------------------------------------------------------------------------------------------
namespace {

// System Restore: CreateRestorePoint(description, restore point type, event type) records the
// restore point in the journal and answers 0.
class RestorePointService : public os::AutomationObject {
 public:
  explicit RestorePointService(Machine& m) : m_(m) {}

  // Only CreateRestorePoint with exactly three arguments is supported. Any other method, or any
  // other argument count, raises error 438.
  Variant Invoke(std::string_view method, std::vector<Variant>& args) override {
    if (!EqualsNoCase(method, os::kCreateRestorePoint) || args.size() != 3) {
      throw EngineError(kErrNoSuchMethod,
                        "Object doesn't support this property or method: " + std::string(method));
    }
    m_.Journal("restore point created \"" + args[0].AsString() + "\" type " +
               std::to_string(args[1].AsLong()) + " event " + std::to_string(args[2].AsLong()));
    return Variant(int32_t{0});
  }

 private:
  Machine& m_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
class Machine::NetworkImpl : public os::Network {
 public:
  explicit NetworkImpl(Machine& m) : m_(m) {}

  // Download is limited to web protocols, while the operator's source may also be a host file.
  uint32_t Download(std::string_view url, std::string_view localPath) override {
    return Fetch(url, localPath, kWebProtocols);
  }

  uint32_t DownloadFromOperatorSource(std::string_view url, std::string_view localPath) override {
    return Fetch(url, localPath, kOperatorSourceProtocols);
  }

 private:
  // Addresses that outside data may name: the web only. The operator's definitions source may
  // also be a host file. Redirects lead to https:// alone.
  static constexpr const char* kWebProtocols = "https,http";
  static constexpr const char* kOperatorSourceProtocols = "https,file";

  // The whole body is held in memory before anything is written. Any fetch failure is journaled
  // and reported as not ready, and a failed write returns the file system's own error without a
  // journal line.
  uint32_t Fetch(std::string_view url, std::string_view localPath, const char* protocols) {
    std::string body;
    std::string u(url);
    std::string why;
    if (!FetchBody(u, protocols, body, why)) {
      m_.Journal("download failed " + u + ": " + why);
      return os::kErrorNotReady;
    }
    uint32_t written = m_.Files().WriteFile(localPath, body, false);
    if (written == os::kErrorSuccess) {
      m_.Journal("downloaded " + u + " to " + std::string(localPath));
    }
    return written;
  }

#ifdef _WIN32
  // http(s) through WinHTTP into a host temporary file; file:// (where protocols allow it) from
  // the host file it names.
  static bool FetchBody(const std::string& u, std::string_view protocols, std::string& body,
                        std::string& why) {
    // The scheme is lowercased before the comparison. A URL without "://" has an empty scheme,
    // which matches no listed protocol.
    std::size_t colon = u.find("://");
    std::string scheme = colon == std::string::npos ? std::string() : LCase(u.substr(0, colon));
    bool allowed = false;
    for (std::string_view listed : Split(protocols, ",")) allowed = allowed || listed == scheme;
    if (!allowed) {
      why = "Protocol \"" + scheme + "\" not supported or disabled";
      return false;
    }
    std::error_code ec;
    // A file URL is read directly from the host, without a temporary file.
    if (scheme == "file") return ReadFileUrl(u.substr(colon + 3), body, why);
    // The process ID plus a per-process counter give each download its own temporary name, both
    // across processes and across concurrent calls in this one.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp =
        std::filesystem::temp_directory_path(ec) /
        ("vornex-download-" + std::to_string(::getpid()) + "." + std::to_string(counter++));
    if (ec) {
      why = ec.message();
      return false;
    }
    uint32_t rc = win32::DownloadToHostFile(u, temp);
    bool ok = rc == os::kErrorSuccess;
    if (!ok) why = std::system_category().message(static_cast<int>(rc));
    // The size limit applies only after the whole file has reached the host disk.
    uint64_t size = ok ? std::filesystem::file_size(temp, ec) : 0;
    if (ok && (ec || size > kMaxDownload)) {
      why =
          ec ? ec.message() : "the file is larger than " + std::to_string(kMaxDownload) + " bytes";
      ok = false;
    }
    if (ok && !os::ReadHostFile(temp, body, ec)) {
      why = ec.message();
      ok = false;
    }
    // The temporary file is removed on success and on failure alike; a removal error is ignored.
    std::filesystem::remove(temp, ec);
    return ok;
  }

  // "file:///C:/dir/name" or "file://localhost/C:/dir/name", %XX escapes decoded.
  static bool ReadFileUrl(std::string_view rest, std::string& body, std::string& why) {
    if (StartsWithNoCase(rest, "localhost/")) rest.remove_prefix(9);
    if (rest.empty() || rest.front() != '/') {
      why = "only local file URLs are supported";
      return false;
    }
    rest.remove_prefix(1);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      int high = 0, low = 0;
      // An escape needs two hex digits; a malformed one such as "%zz" is copied literally.
      if (rest[i] == '%' && i + 2 < rest.size() && HexDigit(rest[i + 1], high) &&
          HexDigit(rest[i + 2], low)) {
        path += static_cast<char>(high * 16 + low);
        i += 2;
      } else {
        path += rest[i] == '/' ? '\\' : rest[i];
      }
    }
    std::error_code ec;
    std::filesystem::path file = os::HostPathFromUtf8(path);
    // A size error is skipped here; the read that follows reports it.
    if (std::filesystem::file_size(file, ec) > kMaxDownload && !ec) {
      why = "the file is larger than " + std::to_string(kMaxDownload) + " bytes";
      return false;
    }
    if (!os::ReadHostFile(file, body, ec)) {
      why = ec.message();
      return false;
    }
    return true;
  }

  static bool HexDigit(char c, int& value) {
    if (c >= '0' && c <= '9')
      value = c - '0';
    else if (c >= 'a' && c <= 'f')
      value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      value = c - 'A' + 10;
    else
      return false;
    return true;
  }
#else
  static bool FetchBody(const std::string& u, const char* protocols, std::string& body,
                        std::string& why) {
    CURL* curl = curl_easy_init();
    if (!curl) {
      why = "no transfer could be started";
      return false;
    }
    curl_easy_setopt(curl, CURLOPT_URL, u.c_str());
    // Only the listed protocols are allowed for the first request, and redirects may lead to https
    // alone.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Redirects are followed up to five times.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Both the peer certificate and the host name must verify.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // An HTTP status of 400 or above fails the transfer instead of saving the error page.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 600L);
    // Signals are avoided for timeouts, as libcurl requires when it runs on threads other than the
    // main one.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* user) -> size_t {
          auto* out = static_cast<std::string*>(user);
          // Returning a count other than the one given makes libcurl abort with a write error.
          // Fetch then discards the partial body.
          if (out->size() + size * n > kMaxDownload) return 0;  // aborts the transfer
          out->append(data, size * n);
          return size * n;
        });
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) why = curl_easy_strerror(rc);
    return rc == CURLE_OK;
  }
#endif

  Machine& m_;
};

// ---------------------------------------------------------------------------------------------
Machine::Machine(std::filesystem::path root) : root_(std::move(root)) {}

// Flush errors are swallowed, because a destructor must not throw; changes that fail to write here
// are lost without notice.
Machine::~Machine() {
  try {
    Flush();
  } catch (...) {
  }
}

// lstat does not follow links, so a machine.json that is a link, or anything other than a regular
// file, does not make an image.
bool Machine::IsImage(const std::filesystem::path& root) {
  os::HostStat st{};
  return ::lstat((root / kMachineFile).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The link check comes before IsImage so that a linked machine.json gets its own message rather
// than "no machine.json".
std::shared_ptr<Machine> Machine::Open(const std::filesystem::path& root) {
  os::HostStat st{};
  if (::lstat((root / kMachineFile).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    ImageError(root, "machine.json is a link, which a machine image may not hold");
  }
  if (!IsImage(root)) ImageError(root, "no machine.json (create one with 'vornex init')");
  std::shared_ptr<Machine> m(new Machine(root));
  m->Load();
  return m;
}

std::shared_ptr<Machine> Machine::Create(const std::filesystem::path& root,
                                         const MachineState& state, bool overwrite) {
  std::error_code ec;
  // Without overwrite, an existing image is never touched.
  if (IsImage(root) && !overwrite) ImageError(root, "a machine image exists already");
  // Only a machine image is replaced: a folder that holds anything else is left alone.
  if (overwrite && !IsImage(root) && std::filesystem::exists(root, ec) &&
      !std::filesystem::is_empty(root, ec)) {
    ImageError(root,
               "the folder is not empty and holds no machine image (no machine.json); "
               "nothing was replaced");
  }
  if (overwrite && IsImage(root)) {
    // Links among them go themselves, never what they name.
    for (const char* name : {kMachineFile, kRegistryFile, kJournalFile, kShortNamesFile}) {
#ifdef _WIN32
      ::unlink((root / name).c_str());  // Wine would delete what a hidden link names
#else
      std::filesystem::remove(root / name, ec);
#endif
    }
    // The whole drives tree goes, so drive folders of the old image do not survive into the new
    // one.
    os::RemoveHostTree(root / "drives", ec);
  }
  std::filesystem::create_directories(root, ec);
  if (ec) ImageError(root, "cannot create the folder: " + ec.message());
  // One folder is made for each drive letter, for example drives/C.
  for (const auto& [letter, type] : state.drives) {
    std::filesystem::create_directories(root / "drives" / std::string(1, letter), ec);
    if (ec) ImageError(root, "cannot create drive " + std::string(1, letter) + ": " + ec.message());
  }
  // The registry starts with only its header, machine.json is written next, and Open then loads
  // and checks the new image exactly as it would an existing one.
  WriteImageFile(root, kRegistryFile, std::string(kRegFileHeader) + "\r\n\r\n");
  WriteImageFile(root, kMachineFile, MachineStateToJson(state));
  return Open(root);
}

// Order matters: state first, then the registry, which the file system takes by reference. Short
// names live in the file system's mapper, so they load after it. The implementations come last;
// ProcessesImpl numbers threads from the loaded state.
void Machine::Load() {
  std::string text;
  std::error_code ec;
  ImageFolder folder(root_);
  if (!os::ReadFileAt(folder.Get(), kMachineFile, text, ec)) {
    ImageError(root_, "cannot read machine.json: " + Reason(ec));
  }
  state_ = ParseMachineState(text);
  // A drive folder that is a link would let every path of the drive reach outside the image.
  os::HostStat st{};
  // The drives folder is only checked when the state names a drive.
  if (!state_.drives.empty() &&
      ::fstatat(folder.Get(), kDrivesFolder.data(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    ImageError(root_, "the folder drives is a link, which a machine image may not hold");
  }
  for (const auto& [letter, type] : state_.drives) {
    std::string drive = std::string(kDrivesFolder) + "/" + std::string(1, letter);
    if (::fstatat(folder.Get(), drive.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
      ImageError(root_, "the folder of drive " + std::string(1, letter) + " (" + drive +
                            ") is a link, which a machine image may not hold");
    }
    // is_directory follows links, but links in the drive folder's place were already refused just
    // above.
    if (!std::filesystem::is_directory(root_ / "drives" / std::string(1, letter), ec)) {
      ImageError(root_, "drive " + std::string(1, letter) + " has no folder drives/" +
                            std::string(1, letter));
    }
  }
  registry_ = std::make_unique<EmulatedRegistry>();
  // registry.reg is optional; when nothing exists at that name, the registry stays empty.
  if (::fstatat(folder.Get(), kRegistryFile, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!os::ReadFileAt(folder.Get(), kRegistryFile, text, ec)) {
      ImageError(root_, "cannot read registry.reg: " + Reason(ec));
    }
    std::string error;
    if (!registry_->Import(text, error)) ImageError(root_, "registry.reg: " + error);
    // Importing marks the registry dirty; clearing it keeps a plain load from rewriting the file
    // on Flush.
    registry_->ClearDirty();
  }
  files_ = std::make_unique<EmulatedFileSystem>(root_, state_, *registry_);
  if (::fstatat(folder.Get(), kShortNamesFile, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!os::ReadFileAt(folder.Get(), kShortNamesFile, text, ec)) {
      ImageError(root_, std::string("cannot read ") + kShortNamesFile + ": " + Reason(ec));
    }
    std::string error;
    if (!files_->Mapper().ShortNames().Load(text, error)) {
      ImageError(root_, std::string(kShortNamesFile) + ": " + error);
    }
  }
  processes_ = std::make_unique<ProcessesImpl>(*this);
  services_ = std::make_unique<ServicesImpl>(*this);
  shell_ = std::make_unique<ShellImpl>(*this);
  network_ = std::make_unique<NetworkImpl>(*this);
  // The factory captures this, so every restore-point object refers to this Machine and must not
  // outlive it.
  shell_->RegisterClass(std::string(os::kSystemRestoreProgId),
                        [this] { return std::make_shared<RestorePointService>(*this); });
}

os::FileSystem& Machine::Files() { return *files_; }
os::Registry& Machine::Reg() { return *registry_; }
os::Processes& Machine::Procs() { return *processes_; }
os::Services& Machine::Svc() { return *services_; }
os::Shell& Machine::Sh() { return *shell_; }
os::Network& Machine::Net() { return *network_; }

// Each file is written only when its part changed. A flag is cleared only after its write
// succeeds, so a throwing write leaves the change marked for the next Flush.
void Machine::Flush() {
  if (registry_ && registry_->Dirty()) {
    WriteImageFile(root_, kRegistryFile, registry_->ExportAll());
    registry_->ClearDirty();
  }
  if (stateDirty_) {
    WriteImageFile(root_, kMachineFile, MachineStateToJson(state_));
    stateDirty_ = false;
  }
  if (files_ && files_->Mapper().ShortNames().Dirty()) {
    WriteImageFile(root_, kShortNamesFile, files_->Mapper().ShortNames().ToJson());
    files_->Mapper().ShortNames().ClearDirty();
  }
}

// Lines are appended at once rather than at Flush, and each line is the current date, a tab, then
// the escaped text.
void Machine::Journal(std::string_view text) {
  std::string line = Date::Now().ToString() + '\t' + EscapeControls(text) + '\n';
  ImageFolder folder(root_);
  std::error_code ec;
  if (!os::AppendFileAt(folder.Get(), kJournalFile, line, ec)) {
    ImageError(root_, std::string("cannot write ") + kJournalFile + ": " + Reason(ec));
  }
}

// The walk is breadth-first. For example, 100 with child 200, whose child is 300, gives the tree
// [100, 200, 300], in that end order. A process that names itself as parent is skipped.
void Machine::EndProcessTree(uint32_t pid, std::string_view by) {
  // The descendants are found before anything ends; a loop in the parent links ends the walk.
  std::vector<uint32_t> tree{pid};
  std::set<uint32_t> seen{pid};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& p : state_.processes) {
      if (p.parentPid == tree[i] && p.pid != tree[i] && seen.insert(p.pid).second) {
        tree.push_back(p.pid);
      }
    }
  }
  for (uint32_t member : tree) {
    auto it = std::find_if(state_.processes.begin(), state_.processes.end(),
                           [&](const ProcessRecord& p) { return p.pid == member; });
    // Protected processes and the engine itself are skipped, but their descendants were already
    // collected and still end. The root pid is ended too when allowed.
    if (it == state_.processes.end() || it->isProtected || member == state_.engineProcessId) {
      continue;
    }
    EndProcess(member, 0, "ended by " + std::string(by));
  }
}

// An unknown pid is ignored silently. The journal line is written before the erase because it
// needs the record's exe.
void Machine::EndProcess(uint32_t pid, uint32_t exitCode, std::string_view why) {
  auto& list = state_.processes;
  auto it =
      std::find_if(list.begin(), list.end(), [&](const ProcessRecord& p) { return p.pid == pid; });
  if (it == list.end()) return;
  Journal("process " + std::string(why) + " " + std::to_string(pid) + " " + it->exe +
          " exit code " + std::to_string(exitCode));
  list.erase(it);
  // Each running service hosted by the ended process is stopped with it, without the
  // shared-process check StopService makes, since the process is already gone.
  for (auto& s : state_.services) {
    if (s.pid == pid && s.state == "running") {
      s.state = "stopped";
      s.pid = 0;
      Journal("service stopped " + s.name + " with its process");
    }
  }
  stateDirty_ = true;
}

}  // namespace vornex::emulated
