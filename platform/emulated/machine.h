// Machine: one emulated Windows machine opened from its image folder (machine.json,
// registry.reg, drives/, journal.log); the platform that the engine runs on under Linux.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/emulated/machine_state.h"
#include "platform/os/platform.h"

namespace vornex::emulated {

class EmulatedRegistry;
class EmulatedFileSystem;

class Machine : public os::Platform, public std::enable_shared_from_this<Machine> {
 public:
  // Opens the image at root. A missing or malformed machine.json or registry.reg raises
  // EngineError with a one-line reason; a missing registry.reg is an empty registry.
  static std::shared_ptr<Machine> Open(const std::filesystem::path& root);
  // Writes a new image for state at root (machine.json, an empty registry.reg, one folder per
  // drive) and opens it. An existing image is replaced only with overwrite.
  static std::shared_ptr<Machine> Create(const std::filesystem::path& root,
                                         const MachineState& state, bool overwrite);
  static bool IsImage(const std::filesystem::path& root);

  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  os::FileSystem& Files() override;
  os::Registry& Reg() override;
  os::Processes& Procs() override;
  os::Services& Svc() override;
  os::Shell& Sh() override;
  os::Network& Net() override;
  // Writes registry.reg and machine.json back (atomically) when they changed.
  void Flush() override;

  const std::filesystem::path& Root() const { return root_; }
  MachineState& State() { return state_; }
  EmulatedRegistry& Registry() { return *registry_; }
  EmulatedFileSystem& FileSystem() { return *files_; }
  // Marks machine.json as changed (processes, services).
  void MarkStateChanged() { stateDirty_ = true; }
  // Appends one line to journal.log ("date time<TAB>text").
  void Journal(std::string_view text);

  // Ends a process: it leaves the table, its services stop, and the journal records it.
  void EndProcess(uint32_t pid, uint32_t exitCode, std::string_view why);
  // Ends a process and all its descendants (protected ones and the engine's own survive), as
  // the program named by `by` does.
  void EndProcessTree(uint32_t pid, std::string_view by);

 private:
  explicit Machine(std::filesystem::path root);
  void Load();

  class ProcessesImpl;
  class ServicesImpl;
  class ShellImpl;
  class NetworkImpl;

  std::filesystem::path root_;
  MachineState state_;
  bool stateDirty_ = false;
  std::unique_ptr<EmulatedRegistry> registry_;
  std::unique_ptr<EmulatedFileSystem> files_;
  std::unique_ptr<ProcessesImpl> processes_;
  std::unique_ptr<ServicesImpl> services_;
  std::unique_ptr<ShellImpl> shell_;
  std::unique_ptr<NetworkImpl> network_;
};

}  // namespace vornex::emulated
