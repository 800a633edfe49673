/*
 * Builds a machine image on disk in two phases. Settings such as drives, OS, user, environment,
 * processes, services and shell folders go straight into a MachineState. Files, folders, links,
 * registry keys and values, and .reg text are queued as closures in steps_. Build creates the
 * machine from the state, plants the baseline if one was asked for, then runs the queued steps in
 * the order they were added, so they can overwrite baseline content. Finally it marks the state
 * changed and flushes. Every setter returns the builder for chaining, and every failed step throws
 * with a description.
 */
#include "tests/machine_builder.h"

#include <stdexcept>

#include "base/text.h"
#include "platform/emulated/baseline.h"
#include "platform/emulated/file_system.h"
#include "platform/emulated/reg_file.h"
#include "platform/emulated/registry.h"
#include "platform/os/host_posix.h"
#include "tests/temp_dir.h"

namespace vornex::testing {
namespace {

// Splits a full key path into a hive number and subkey via SplitFullRegPath. It throws
// invalid_argument when the path names no known hive.
std::pair<uint32_t, std::string> SplitKey(std::string_view fullKey) {
  uint32_t hive = 0;
  std::string_view key;
  if (!emulated::SplitFullRegPath(fullKey, hive, key)) {
    throw std::invalid_argument("not a registry key path: " + std::string(fullKey));
  }
  return {hive, std::string(key)};
}

// Already-exists counts as success, so a folder or key that the baseline or an earlier step
// created can be created again.
void Check(uint32_t rc, const std::string& what) {
  if (rc != os::kErrorSuccess && rc != os::kErrorAlreadyExists) {
    throw std::runtime_error("machine builder: " + what + " failed with error " +
                             std::to_string(rc));
  }
}

// Creates each ancestor in turn. For "C:\\a\\b" the prefixes are "C:", which is skipped because
// two characters or fewer is the drive itself, then "C:\\a", then "C:\\a\\b". Empty parts from
// doubled or trailing backslashes are skipped.
void MakeFolders(os::FileSystem& fs, const std::string& path) {
  std::string prefix;
  for (const auto& part : Split(path, "\\")) {
    if (part.empty()) continue;
    prefix += prefix.empty() ? part : "\\" + part;
    if (prefix.size() <= 2) continue;
    Check(fs.CreateDirectory(prefix), "creating " + prefix);
  }
}

// Everything before the last backslash: "C:\\evil\\evil.exe" gives "C:\\evil". A path without a
// backslash gives "".
std::string Parent(const std::string& path) {
  auto slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Little-endian bytes, least significant first. For example, Le(0x01020304, 4) gives 04 03 02 01,
// and bits above the requested byte count are dropped.
std::string Le(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

}  // namespace

MachineBuilder::MachineBuilder(std::filesystem::path root) : root_(std::move(root)) {}

// The baseline is built for the user name set so far, so User belongs before Baseline. Drives, OS,
// admin flag, engine folder and engine process ID replace the baseline's values as they stand.
// Earlier processes and services are appended after the baseline's own, and earlier shell folders
// override the baseline's by ID.
MachineBuilder& MachineBuilder::Baseline() {
  baseline_ = true;
  emulated::MachineState base = emulated::BaselineState(state_.user);
  // What was set before keeps its value; the rest comes from the baseline.
  base.drives = state_.drives;
  base.os = state_.os;
  base.admin = state_.admin;
  base.engineFolder = state_.engineFolder;
  base.engineProcessId = state_.engineProcessId;
  for (auto& p : state_.processes) base.processes.push_back(p);
  for (auto& s : state_.services) base.services.push_back(s);
  for (auto& [id, path] : state_.shellFolders) base.shellFolders[id] = path;
  state_ = std::move(base);
  return *this;
}

MachineBuilder& MachineBuilder::Drive(char letter, std::string type) {
  // Letters are upper-cased, so Drive('c') and Drive('C') set the same entry.
  state_.drives[UpperAscii(letter)] = std::move(type);
  return *this;
}

MachineBuilder& MachineBuilder::Os(os::OsVersion version) {
  state_.os = std::move(version);
  return *this;
}

// Setting the user also sets USERNAME, and userSet_ stops Build from adding its own USERNAME.
MachineBuilder& MachineBuilder::User(std::string name, bool admin) {
  state_.user = std::move(name);
  state_.admin = admin;
  userSet_ = true;
  return Env("USERNAME", state_.user);
}

// Names match without regard to case and keep their first spelling. Env("path", "x") replaces the
// value of an existing "PATH".
MachineBuilder& MachineBuilder::Env(std::string name, std::string value) {
  for (auto& [n, v] : state_.environment) {
    if (EqualsNoCase(n, name)) {
      v = std::move(value);
      return *this;
    }
  }
  state_.environment.emplace_back(std::move(name), std::move(value));
  return *this;
}

MachineBuilder& MachineBuilder::ShellFolder(int32_t csidl, std::string path) {
  state_.shellFolders[csidl] = std::move(path);
  return *this;
}

MachineBuilder& MachineBuilder::EngineFolder(std::string path) {
  state_.engineFolder = std::move(path);
  return *this;
}

MachineBuilder& MachineBuilder::EngineProcessId(uint32_t pid) {
  state_.engineProcessId = pid;
  return *this;
}

MachineBuilder& MachineBuilder::Process(emulated::ProcessRecord process) {
  // A missing exe defaults to the image's last path component. With no backslash, npos + 1 wraps
  // to 0 and the whole image is used; an empty image leaves exe empty.
  if (process.exe.empty()) process.exe = process.image.substr(process.image.find_last_of('\\') + 1);
  state_.processes.push_back(std::move(process));
  return *this;
}

MachineBuilder& MachineBuilder::Service(emulated::ServiceRecord service) {
  state_.services.push_back(std::move(service));
  return *this;
}

MachineBuilder& MachineBuilder::File(std::string path, std::string bytes, bool readOnly) {
  // Runs at Build time: it creates the parent folders, writes the bytes, then sets read-only if
  // asked.
  steps_.push_back([path = std::move(path), bytes = std::move(bytes), readOnly](auto& m) {
    MakeFolders(m.Files(), Parent(path));
    Check(m.Files().WriteFile(path, bytes, false), "writing " + path);
    if (readOnly) Check(m.Files().SetAttributes(path, os::kAttrReadOnly), "marking " + path);
  });
  return *this;
}

MachineBuilder& MachineBuilder::Folder(std::string path) {
  steps_.push_back([path = std::move(path)](auto& m) { MakeFolders(m.Files(), path); });
  return *this;
}

MachineBuilder& MachineBuilder::Link(std::string path, std::filesystem::path target) {
  // Maps the Windows parent folder to its host folder and makes the host link there under the
  // path's last component. It throws if the folder has no host path or the link cannot be made.
  steps_.push_back([path = std::move(path), target = std::move(target)](auto& m) {
    MakeFolders(m.Files(), Parent(path));
    auto parent = m.FileSystem().HostPath(Parent(path));
    if (!parent) throw std::runtime_error("machine builder: no folder for link " + path);
    std::error_code ec;
    if (!CreateHostLink(
            target, *parent / os::HostPathFromUtf8(path.substr(path.find_last_of('\\') + 1)), ec)) {
      throw std::runtime_error("machine builder: cannot make link " + path + ": " + ec.message());
    }
  });
  return *this;
}

MachineBuilder& MachineBuilder::Key(std::string key) {
  steps_.push_back([key = std::move(key)](auto& m) {
    auto [hive, path] = SplitKey(key);
    Check(m.Reg().CreateKey(hive, path), "creating key " + key);
  });
  return *this;
}

MachineBuilder& MachineBuilder::Value(std::string key, std::string name, uint32_t type,
                                      std::string data) {
  // The key is created first, so a value may name a key that nothing else created.
  steps_.push_back(
      [key = std::move(key), name = std::move(name), type, data = std::move(data)](auto& m) {
        auto [hive, path] = SplitKey(key);
        Check(m.Reg().CreateKey(hive, path), "creating key " + key);
        Check(m.Reg().SetValue(hive, path, name, type, data), "setting " + key + "\\" + name);
      });
  return *this;
}

MachineBuilder& MachineBuilder::String(std::string key, std::string name, std::string text) {
  // The NUL terminator is part of the data: "abc" is stored as 4 bytes.
  text.push_back('\0');
  return Value(std::move(key), std::move(name), os::kRegSz, std::move(text));
}

MachineBuilder& MachineBuilder::ExpandString(std::string key, std::string name, std::string text) {
  text.push_back('\0');
  return Value(std::move(key), std::move(name), os::kRegExpandSz, std::move(text));
}

MachineBuilder& MachineBuilder::MultiString(std::string key, std::string name,
                                            std::vector<std::string> texts) {
  std::string data;
  // Each string ends in NUL and a final NUL closes the list. {"a","b"} gives "a\0b\0\0", and an
  // empty list gives a single "\0".
  for (const auto& t : texts) data += t + '\0';
  data.push_back('\0');
  return Value(std::move(key), std::move(name), os::kRegMultiSz, std::move(data));
}

MachineBuilder& MachineBuilder::Dword(std::string key, std::string name, uint32_t value) {
  return Value(std::move(key), std::move(name), os::kRegDword, Le(value, 4));
}

MachineBuilder& MachineBuilder::Qword(std::string key, std::string name, uint64_t value) {
  return Value(std::move(key), std::move(name), os::kRegQword, Le(value, 8));
}

MachineBuilder& MachineBuilder::Binary(std::string key, std::string name, std::string bytes) {
  return Value(std::move(key), std::move(name), os::kRegBinary, std::move(bytes));
}

MachineBuilder& MachineBuilder::RegText(std::string text) {
  steps_.push_back([text = std::move(text)](auto& m) {
    std::string body = text;
    // The header check ignores case. Text without a header gets the standard header and a blank
    // line before it.
    if (!StartsWithNoCase(body, "Windows Registry Editor") && !StartsWithNoCase(body, "REGEDIT4")) {
      body = std::string(emulated::kRegFileHeader) + "\r\n\r\n" + body;
    }
    std::string error;
    if (!m.Registry().Import(body, error)) {
      throw std::runtime_error("machine builder: .reg text: " + error);
    }
  });
  return *this;
}

std::filesystem::path MachineBuilder::Build() {
  // With neither User nor Baseline, USERNAME is added unless some case of it was already set
  // through Env.
  if (!userSet_ && !baseline_) {
    // Without a baseline the environment still names the user, as machine.json defaults do.
    bool hasUser = false;
    for (auto& [n, v] : state_.environment) hasUser = hasUser || EqualsNoCase(n, "USERNAME");
    if (!hasUser) state_.environment.emplace_back("USERNAME", state_.user);
  }
  // With overwrite false, creating over an existing image throws, so a builder builds one image
  // once.
  auto machine = emulated::Machine::Create(root_, state_, /*overwrite=*/false);
  if (baseline_) emulated::PlantBaseline(*machine);
  for (auto& step : steps_) step(*machine);
  machine->MarkStateChanged();
  machine->Flush();
  return root_;
}

std::shared_ptr<emulated::Machine> MachineBuilder::Open() {
  // Reopens from disk after Build, so the returned machine reflects only what was written.
  Build();
  return emulated::Machine::Open(root_);
}

}  // namespace vornex::testing
