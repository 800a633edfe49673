// The restart-time side of the hand-over: the restart-time cleaner program's work, and the
// logon pass over the RunOnce values that starts it.
#pragma once

#include <string>
#include <vector>

namespace vornex::modCleanerHelper {

// What the restart-time cleaner program does on the machine: a cleaner marked as running at
// restart works off the four hand-over lists (folders, files, registry keys, registry values);
// then the quarantine records of threats handed over for destruction are destroyed and the
// remaining hand-over entries deleted.
void RunRestartCleaner();

// The logon pass over RunOnce (HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER): each value is
// deleted before its program starts, as Windows does, so that a failing program is not started
// again. A value naming the installed restart-time cleaner (the engine folder's program) runs it
// in this process; other programs, and a cleaner that is not there, go through the shell.
// Returns the command lines, in the order they ran.
std::vector<std::string> RunOnceAtLogon();

}  // namespace vornex::modCleanerHelper
