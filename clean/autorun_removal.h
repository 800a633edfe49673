// Autorun, COM, service and Winsock-provider removal for one threat file (modCleanerHelper,
// modServices): every hook that keeps the file alive is recorded for restore, then removed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/collection.h"
#include "quarantine/quarantine_threat.h"

namespace vornex {

namespace modCleanerHelper {

// The nine autostart keys: each value whose command runs the file is recorded and deleted.
std::shared_ptr<QuarantineLocationList> KillAutoRunLocationsRegistry(std::string_view path);
std::shared_ptr<QuarantineLocationList> HelperKillAutoRunLocationsRegistry(std::string_view path,
                                                                           int32_t hive,
                                                                           std::string_view key);
// Startup-folder shortcuts to the file, moved into the quarantine folder.
std::shared_ptr<QuarantineLocationList> KillAutoRunLocationsFiles(std::string_view path,
                                                                  std::string_view quarantinePath);
// win.ini and system.ini lines naming the file (one record per line taken out), and the
// executable open commands that run the file, reset to the system's own.
std::shared_ptr<QuarantineLocationList> QuarantineSpecialFileExeParts(std::string_view path);
// The browser and shell registrations of the library's COM classes.
std::shared_ptr<QuarantineLocationList> QuarantineCLSIDMods(std::string_view path);

// Records every value of the key and of its subkeys (deepest first; each key itself as a record
// without a value name, after its values), then, for the top-level call, deletes the key with
// everything below it. The default value is recorded with an empty name and its type, which
// tells it from the record of the key itself. Errors are logged; the records made so far are
// returned.
std::shared_ptr<QuarantineLocationList> CreateQuarantineRegKeySet(int32_t hive,
                                                                  std::string_view key,
                                                                  bool IsSubKey);

// True when a class of HKEY_CLASSES_ROOT\CLSID has the file as its in-process server.
bool IsCOMRegistered(std::string_view path);
// Unregisters (registers) the file silently through the system's registration tool: 0 when the
// tool was started or the file is a program (nothing to do), 1 otherwise.
int32_t UnRegisterCOM(std::string_view path);
int32_t RegisterCOM(std::string_view path);

// The name of the service whose image path runs the file, or "".
std::string IsFileRunningAsService(std::string_view path);
// Stops the service and disables it: 0, or 1 when the service manager could not stop a running
// service or the start type could not be written.
int32_t KillService(std::string_view name);
// The service's registration keys recorded as they stand (nothing is removed): taken before the
// service is disabled, so that restore brings back the registration it had.
std::shared_ptr<QuarantineLocationList> RecordServiceKeys(std::string_view name);
// Deletes the service's registration keys: 0, or 1 when one of them is still there.
int32_t RemoveService(std::string_view name);

// The Winsock catalog entry names whose provider is the file, and all numeric entry names in
// registry order ("" as control set means the current one).
std::shared_ptr<Collection<std::string>> GetLSPCatalogEntries(std::string_view path,
                                                              std::string_view controlSet);
std::shared_ptr<Collection<std::string>> GetAllLSPCatalogEntries(std::string_view controlSet);

}  // namespace modCleanerHelper

namespace modServices {
// Sends the stop control to the service through the service manager of machine ("" for this
// computer), without waiting.
void ServiceStop(std::string_view machine, std::string_view name);
}  // namespace modServices

}  // namespace vornex
