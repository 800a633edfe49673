// The running system of a machine image (machine.json): OS, user, drives, shell folders,
// environment, processes and services. Backends read and change it; Machine writes it back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/platform.h"

namespace vornex::emulated {

struct ProcessRecord {
  uint32_t pid = 0;
  uint32_t parentPid = 0;
  std::string exe;                   // what a process snapshot lists (a bare name on NT)
  std::string image;                 // full Windows path of its program
  std::vector<std::string> modules;  // further loaded files (full Windows paths)
  uint32_t threads = 1;
  bool isProtected = false;  // cannot be opened, suspended or terminated
  bool system = false;       // starts with Windows: survives a restart
  // Run-time state, not stored: thread ids (assigned on load) and suspended threads.
  std::vector<uint32_t> threadIds;
  std::vector<uint32_t> suspendedThreadIds;
};

struct ServiceRecord {
  std::string name;
  uint32_t pid = 0;
  std::string state = "running";  // "running" or "stopped"
};

struct MachineState {
  os::OsVersion os;
  std::string user = "user";
  bool admin = true;
  // Environment variables in the order given; names match without regard to case.
  std::vector<std::pair<std::string, std::string>> environment;
  // Drive letter (upper case) -> "fixed", "removable", "cdrom", "remote" or "ramdisk".
  std::map<char, std::string> drives{{'C', "fixed"}};
  // Shell folder id -> Windows path, as given in machine.json (defaults are filled on load).
  std::map<int32_t, std::string> shellFolders;
  std::string engineFolder = "C:\\Program Files\\Tessaly Software\\Vornex";
  uint32_t engineProcessId = 2000;
  std::vector<ProcessRecord> processes;
  std::vector<ServiceRecord> services;
};

}  // namespace vornex::emulated
