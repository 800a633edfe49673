// The demo machine: sample threats planted on a baseline image so that a new user can watch
// the engine find, clean, quarantine and restore them.
#pragma once

#include "platform/emulated/machine.h"

namespace vornex::cli {

void PlantDemo(emulated::Machine& machine);

}  // namespace vornex::cli
