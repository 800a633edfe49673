/*
 * Carries out the restart-time half of the hand-over. RunRestartCleaner works through the
 * hand-over lists with a Cleaner flagged as running, then settles the destroy list and drops the
 * list key. RunOnceAtLogon deletes and runs each RunOnce value through RunProgram, which splits a
 * command line and either calls RunRestartCleaner in this process or passes the program to the
 * shell.
 */
#include "clean/restart_cleaner.h"

#include <cstdlib>

#include "base/error.h"
#include "base/text.h"
#include "clean/cleaner.h"
#include "clean/reboot_handoff.h"
#include "engine/resource_files.h"
#include "platform/helper.h"
#include "platform/os/platform.h"
#include "platform/registry.h"
#include "quarantine/quarantine.h"

namespace vornex::modCleanerHelper {
namespace {

constexpr int32_t kShowNormal = 1;
constexpr std::string_view kOpenVerb = "open";

// Removes one trailing NUL from the stored data, so the terminator is never part of the command
// line that is trimmed and run.
std::string Text(const os::RegValue& value) {
  std::string_view text = value.data;
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return std::string(text);
}

// Expects a non-blank line, since front() is read unchecked; RunOnceAtLogon skips blank values
// before calling.
void RunProgram(std::string_view commandLine) {
  std::string line = Trim(commandLine);
  std::string program;
  std::string parameters;
  // Quoted form: the program is the text between the quotes and the parameters are what follows,
  // trimmed. With no closing quote, the rest of the line is the program and the parameters stay
  // empty.
  if (line.front() == '"') {
    std::size_t end = line.find('"', 1);
    program = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    if (end != std::string::npos) parameters = Trim(std::string_view(line).substr(end + 1));
  } else {
    program = modHelper::GetFilePathFromPathWithCommand(line);
    // When the helper's result is not a prefix of the line, for instance a resolved full path, the
    // whole line becomes the program. The substr then leaves empty parameters.
    if (program.empty() || !StartsWithNoCase(line, program)) program = line;
    parameters = Trim(std::string_view(line).substr(program.size()));
  }
  // The installed restart-time cleaner runs the engine in this process; anything else,
  // including a cleaner that is not there, is started (or fails to start) as Windows would.
  if (EqualsNoCase(program, modResourceFiles::CleanerPath()) &&
      modResourceFiles::IsFilekvASCleanerEXEInstalled()) {
    RunRestartCleaner();
    return;
  }
  os::CurrentPlatform().Sh().ShellExecute(kOpenVerb, program, parameters, "", kShowNormal);
}

}  // namespace

void RunRestartCleaner() {
  Cleaner cleaner;
  cleaner.IsCleanerRunning(true);
  cleaner.RunAllCleanerFolders();
  cleaner.RunAllCleanerFiles();
  cleaner.RunAllCleanerRegistryKeys();
  cleaner.RunAllCleanerRegistryValues();
  // Threats handed over for destruction lose their quarantine record now that their last parts
  // are gone; then the threat entries have served their purpose and the lists go.
  IgnoreErrors([] {
    const std::string destroyList = CleanerListKey(kDestroyKey);
    Quarantine quarantine;
    for (const std::string& threat :
         modRegistry::RegistryListAllValueNames(kHiveLocalMachine, destroyList)) {
      // Value names are read as decimal threat IDs. A non-numeric name parses to 0 and, like an ID
      // without a quarantine record, is skipped.
      int32_t threatID = static_cast<int32_t>(std::strtol(threat.c_str(), nullptr, 10));
      std::string id = quarantine.GetQuarantineThreatIDFromThreatID(threatID);
      if (threatID != 0 && !id.empty()) quarantine.DestoryThreat(id);
    }
    // Deleting the parent list key removes every list at once, including the destroy list just
    // read.
    modRegistry::RegistryDeleteKeyTree(kHiveLocalMachine, CleanerListKey(kCleanerExeKey));
  });
}

std::vector<std::string> RunOnceAtLogon() {
  std::vector<std::string> ran;
  os::Registry& reg = os::CurrentPlatform().Reg();
  for (int32_t hive : {kHiveLocalMachine, kHiveCurrentUser}) {
    std::vector<os::RegValue> values;
    if (reg.EnumValues(static_cast<uint32_t>(hive), kRunOnceKey, values) != os::kErrorSuccess) {
      continue;
    }
    for (const os::RegValue& value : values) {
      reg.DeleteValue(static_cast<uint32_t>(hive), kRunOnceKey, value.name);
      std::string commandLine = Text(value);
      // A blank value is still deleted, but it is neither run nor reported.
      if (Trim(commandLine).empty()) continue;
      IgnoreErrors([&] { RunProgram(commandLine); });
      // Recorded even when RunProgram failed, because IgnoreErrors swallows the failure; the
      // result lists what was attempted.
      ran.push_back(std::move(commandLine));
    }
  }
  return ran;
}

}  // namespace vornex::modCleanerHelper
