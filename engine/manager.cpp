/*
 * Manager's methods are thin entries into the thread's shared engine state and the modDataManager
 * loaders; the only state it holds itself is its Scanner and Cleaner. Construction installs the
 * errors.log sink, so later traps on the thread write there. Other objects are made through Fresh,
 * which swallows construction failures and returns null.
 */
#include "engine/manager.h"

#include "base/error.h"
#include "catalog/threats.h"
#include "clean/cleaner.h"
#include "engine/logs.h"
#include "engine/resource_files.h"
#include "engine/user_rights.h"
#include "history/ignored_threats.h"
#include "history/scan_history.h"
#include "history/settings.h"
#include "platform/os/platform.h"
#include "quarantine/quarantine.h"
#include "scan/scanner.h"
#include "store/data_manager.h"

namespace vornex {
namespace {

constexpr std::string_view kModule = "Manager";
constexpr std::string_view kUserNameVariable = "USERNAME";

// A fresh object, or no object when making it failed.
template <class T>
std::shared_ptr<T> Fresh() {
  std::shared_ptr<T> made;
  // A failure while making the object is swallowed, and the caller gets a null pointer.
  IgnoreErrors([&] { made = std::make_shared<T>(); });
  return made;
}

}  // namespace

Manager::Manager() { InstallErrorLog(); }

bool Manager::Inititalize(enLanguages Language, enVersionType VersionType) {
  // Language and version type are stored before the install steps, so they stay set even if a
  // later step fails. The install traps its own errors, so a failed install does not stop the
  // ignore list from loading.
  Trap(kModule, "Inititalize", [&] {
    EngineState& state = CurrentEngineState();
    state.currentLanguage = Language;
    state.currentVersionType = VersionType;
    if (!modResourceFiles::IsFilekvmd5queryDLLInstalled()) {
      modResourceFiles::InstallFilekvmd5queryDLL();
    }
    modDataManager::InitializeIgnoredThreatsData();
  });
  // Always false, whatever happened; the outcome is read through IsInititalized.
  return false;
}

bool Manager::IsInititalized() {
  bool initialized = false;
  Trap(kModule, "IsInititalized",
       [&] { initialized = modDataManager::IsInitializedIgnoredThreatsData(); });
  return initialized;
}

bool Manager::UnInititalize() {
  // Each release is guarded on its own, so one failure does not skip the rest; settings are not
  // released here.
  IgnoreErrors(modDataManager::UninitializeIgnoredThreatsData);
  IgnoreErrors(modDataManager::UninitializeQuarantineData);
  IgnoreErrors(modDataManager::UninitializeScanData);
  IgnoreErrors(modDataManager::UninitializeScanHistoryData);
  IgnoreErrors(modDataManager::UninitializeThreatData);
  return false;
}

enLanguages Manager::CurrentLanguage() { return CurrentEngineState().currentLanguage; }

enVersionType Manager::CurrentVersionType() { return CurrentEngineState().currentVersionType; }

std::shared_ptr<vornex::Scanner> Manager::Scanner() {
  // Only a non-null object is kept, so after a failed make the next call tries again.
  if (!scanner_) scanner_ = Fresh<vornex::Scanner>();
  return scanner_;
}

std::shared_ptr<vornex::Cleaner> Manager::Cleaner() {
  if (!cleaner_) cleaner_ = Fresh<vornex::Cleaner>();
  return cleaner_;
}

// A new object on every call, unlike Scanner and Cleaner.
std::shared_ptr<vornex::Quarantine> Manager::Quarantine() { return Fresh<vornex::Quarantine>(); }

std::shared_ptr<vornex::ScanHistory> Manager::ScanHistory() { return Fresh<vornex::ScanHistory>(); }

std::shared_ptr<vornex::Threats> Manager::Threats() { return Fresh<vornex::Threats>(); }

std::shared_ptr<vornex::IgnoredThreats> Manager::IgnoredThreats() {
  return Fresh<vornex::IgnoredThreats>();
}

std::shared_ptr<vornex::Settings> Manager::Settings() { return Fresh<vornex::Settings>(); }

std::string Manager::UserName() {
  std::string name;
  IgnoreErrors(
      [&] { name = os::CurrentPlatform().Sh().GetEnvironment(kUserNameVariable).value_or(""); });
  return name;
}

bool Manager::HasAdminPermission() { return modCommon::IsUserAdministrator(); }

}  // namespace vornex
