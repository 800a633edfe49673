// MachineBuilder: creates a machine image for a test in a few lines (drives, files, registry
// values of every type, processes, services, shell folders, OS version, user) and opens it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emulated/machine.h"
#include "platform/emulated/machine_state.h"

namespace vornex::testing {

class MachineBuilder {
 public:
  // root: an empty folder (a TempDir's path, or a folder below it).
  explicit MachineBuilder(std::filesystem::path root);

  // The XP SP2 baseline of `vornex init`: system processes, folders, registry defaults.
  MachineBuilder& Baseline();

  MachineBuilder& Drive(char letter, std::string type = "fixed");
  MachineBuilder& Os(os::OsVersion version);
  MachineBuilder& User(std::string name, bool admin = true);
  MachineBuilder& Env(std::string name, std::string value);
  MachineBuilder& ShellFolder(int32_t csidl, std::string path);
  MachineBuilder& EngineFolder(std::string path);
  MachineBuilder& EngineProcessId(uint32_t pid);
  MachineBuilder& Process(emulated::ProcessRecord process);
  MachineBuilder& Service(emulated::ServiceRecord service);

  // Files and folders by Windows path; missing parent folders are created.
  MachineBuilder& File(std::string path, std::string bytes, bool readOnly = false);
  MachineBuilder& Folder(std::string path);
  // A host symbolic link at a Windows path, pointing to target (a host path).
  MachineBuilder& Link(std::string path, std::filesystem::path target);

  // Registry: keys by full path ("HKEY_LOCAL_MACHINE\\SOFTWARE\\X", short hive names too).
  MachineBuilder& Key(std::string key);
  MachineBuilder& String(std::string key, std::string name, std::string text);  // with a NUL
  MachineBuilder& ExpandString(std::string key, std::string name, std::string text);
  MachineBuilder& MultiString(std::string key, std::string name, std::vector<std::string> texts);
  MachineBuilder& Dword(std::string key, std::string name, uint32_t value);
  MachineBuilder& Qword(std::string key, std::string name, uint64_t value);
  MachineBuilder& Binary(std::string key, std::string name, std::string bytes);
  MachineBuilder& Value(std::string key, std::string name, uint32_t type, std::string data);
  // Merges .reg text (with or without the header line).
  MachineBuilder& RegText(std::string text);

  // Writes the image and returns its root.
  std::filesystem::path Build();
  // Writes the image and opens it.
  std::shared_ptr<emulated::Machine> Open();

 private:
  std::filesystem::path root_;
  emulated::MachineState state_;
  bool baseline_ = false;
  bool userSet_ = false;
  std::vector<std::function<void(emulated::Machine&)>> steps_;
};

}  // namespace vornex::testing
