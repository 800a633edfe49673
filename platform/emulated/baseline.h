// The Windows XP SP2 baseline that `vornex init` and the test machine builder plant: system
// processes, the folder tree, shell folder values, Winlogon, Internet Explorer, file class
// open commands, the Winsock catalog, services, and the installed engine's folder.
#pragma once

#include "platform/emulated/machine.h"
#include "platform/emulated/machine_state.h"

namespace vornex::emulated {

// machine.json content of the baseline (its system processes included) for a user.
MachineState BaselineState(const std::string& user = "user");

// Creates the baseline folders, files and registry entries on an open machine.
void PlantBaseline(Machine& machine);

}  // namespace vornex::emulated
