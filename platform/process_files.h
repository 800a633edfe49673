// modFiles: the program file of a running process, and the display, publisher and version texts
// of a program file as reports show them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornex::modFiles {

// The full path of the process's program, or "" when no existing file is found.
std::string GetProcessFilePath(uint32_t processId);
// The snapshot-based fallback: the snapshot's executable name, completed from the system folder
// and resolved to an existing file; "" when there is none.
std::string GetProcessFilePath9x(uint32_t processId);
// The executable name a process snapshot lists for the process; "" when it is not running.
std::string ExePathFromProcID(uint32_t processId);

// The file description without " (Export Version)", followed by " (" file name ")"; the file
// name alone when the file has no description. "" for an empty path.
std::string GetApplicationDisplayNameFromPath(std::string_view path);
// CompanyName and FileVersion of the version resource ("Unavailable" and "None" pass through);
// "" for an empty path or an empty value.
std::string GetApplicationPublisherFromPath(std::string_view path);
std::string GetApplicationVersionFromPath(std::string_view path);

}  // namespace vornex::modFiles
