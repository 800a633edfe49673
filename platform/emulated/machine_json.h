// machine.json: reading a machine's running system with the Windows XP SP2 defaults for every
// missing key, and writing it back.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/emulated/machine_state.h"

namespace vornex::emulated {

// The XP default shell folders for a user: id -> Windows path.
std::map<int32_t, std::string> DefaultShellFolders(const std::string& user);

// Reads machine.json text; a malformed document or a member of the wrong type raises
// EngineError naming the member. Missing members take the defaults.
MachineState ParseMachineState(std::string_view text);

// machine.json text for the state (every member written, shell folders included).
std::string MachineStateToJson(const MachineState& state);

}  // namespace vornex::emulated
