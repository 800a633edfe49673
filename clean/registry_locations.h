// The file a registry location belongs to and the COM class it names: what the registry
// detection pulls in behind a hit, and what the cleaner checks before it removes a registration.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornex::modCleanerHelper {

// The command-line path rule: the program a command line (an autostart value's data, a service's
// image path) runs, with environment forms translated and resolved to a full path, lower case;
// "" when it names no existing file.
std::string GetFilePathFromCommandLine(std::string_view commandLine);

// The file that a registry location refers to, lower case: the files of an ActiveX download
// unit, the library of a type library or interface, a shared-library counter or module-usage
// entry, the server of a class, or the program an autostart value runs. "" when the location
// names none. Paths with "~" come back in long form. Errors are logged under module
// "modCleanerHelper" and give "".
std::string GetFilePathfromRegistryLocations(int32_t RegHive, std::string_view Regkey,
                                             std::string_view RegValueName,
                                             std::string_view RegValueData);

// The braced class ID a registry location names: from the key below a browser or shell
// extension point (or the value name there), from a class, type library or interface key, or
// for an AppID key the class that names that AppID. "" when there is none. Errors are logged
// under module "modCleanerHelper" and give "".
std::string GetCLSIDfromRegistryLocations(int32_t RegHive, std::string_view Regkey,
                                          std::string_view RegValueName,
                                          std::string_view RegValueData);

}  // namespace vornex::modCleanerHelper
