// The demo machine: sample threats planted on a baseline image, with the definitions that find
// them, so that a new user can watch the engine find, clean, quarantine and restore them.
#pragma once

#include "platform/emulated/machine.h"

namespace vornex::cli {

// Plants the recipe of examples/demo_machine.json and demo_machine.reg on the machine and
// installs the demo definitions in its engine folder. The machine must be the thread's platform.
void PlantDemo(emulated::Machine& machine);

}  // namespace vornex::cli
