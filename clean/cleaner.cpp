/*
 * Sets up and closes a clean pass and makes the restore point. The constructor makes the
 * quarantine folder. InitializeClean loads the threat data, keeps the scan ID and detections, and
 * makes a fresh folder-path set, callback and parent-process cache. UninitializeClean logs the
 * close and releases the data and the cache. Each body runs inside Trap under this module's name,
 * so an error raised part-way stops that body and the method returns whatever result it had
 * already set.
 */
#include "clean/cleaner.h"

#include <string>
#include <vector>

#include "base/date.h"
#include "base/error.h"
#include "clean/cleaner_log.h"
#include "engine/state.h"
#include "engine/user_rights.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/os/platform.h"
#include "scan/detected_threat.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex {
namespace {

constexpr std::string_view kModule = "Cleaner";
constexpr std::string_view kPassRule =
    "------------------------------------------------------------------";
constexpr std::string_view kInitializingClean = "Initializing Clean - (ScanID: ";
constexpr std::string_view kUninitializingClean = "Unititializing Clean";
constexpr std::string_view kOsXP = "XP";
constexpr std::string_view kRestorePointPrefix = "Vornex - ";
// Restore point type "application install" and event type "begin system change".
constexpr int32_t kApplicationInstall = 0;
constexpr int32_t kBeginSystemChange = 100;
constexpr int32_t kErrCannotCreateObject = 429;

}  // namespace

Cleaner::Cleaner() {
  Trap(kModule, "Class_Initialize", [&] {
    std::string folder = QuarantinePath();
    // The folder is created only when it is missing, so constructing several cleaners in turn is
    // harmless.
    if (!modKVFileExplorer::FolderExists(folder)) modKVFileExplorer::FolderCreatePath(folder);
  });
}

// Wrapped in IgnoreErrors so that destroying a cleaner never raises, even when no pass loaded the
// threat data.
Cleaner::~Cleaner() { IgnoreErrors(modDataManager::UninitializeThreatData); }

std::shared_ptr<DetectedThreatCollection> Cleaner::DetectedThreats() {
  if (!detectedThreats_) detectedThreats_ = std::make_shared<DetectedThreatCollection>();
  return detectedThreats_;
}

std::string Cleaner::QuarantinePath() const {
  std::string path;
  Trap(kModule, "QuarantinePath", [&] {
    path = os::CurrentPlatform().Sh().EngineFolder() + "\\" + std::string(kQuarantineFolderName) +
           "\\";
  });
  return path;
}

bool Cleaner::HasAdminPermission() const { return modCommon::IsUserAdministrator(); }

enCleanerErrors Cleaner::InitializeClean(
    std::string_view ScanID, std::shared_ptr<DetectedThreatCollection> inDetectedThreats) {
  Trap(kModule, "InitializeClean", [&] {
    if (!modDataManager::IsInitializedThreatData()) modDataManager::InitializeThreatData();
    scanID_ = std::string(ScanID);
    // Called for its side effect: detectedThreats_ is non-null from here on, even when the caller
    // passes nothing or an empty collection.
    DetectedThreats();
    // The caller's collection is shared, not copied: later changes to it are seen here.
    if (inDetectedThreats && inDetectedThreats->Count() > 0) {
      detectedThreats_ = std::move(inDetectedThreats);
    }
    cleanerState_ = CleanerStateReady;
    folderPaths_ = std::make_shared<clsFolderPaths>();
    folderPaths_->LoadFolderPaths();
    callback_ = std::make_shared<CleanerCallback>();
    // A new cache per pass, so parent-process entries found in an earlier pass are not reused.
    CurrentEngineState().parentProcessCache = std::make_shared<KVCollection>();
    CleanerLog(kPassRule);
    CleanerLog(std::string(kInitializingClean) + scanID_ + ")");
  });
  return errNone;
}

void Cleaner::UninitializeClean() {
  Trap(kModule, "UninitializeClean", [&] {
    CleanerLog(kUninitializingClean);
    CleanerLog(kPassRule);
    modDataManager::UninitializeThreatData();
    auto& cache = CurrentEngineState().parentProcessCache;
    if (cache) cache->Clear();
    cache.reset();
  });
}

enCleanerErrors Cleaner::SetWindowsXPRestorePoint(std::string_view RestorePointDescription) {
  enCleanerErrors result = errNone;
  Trap(kModule, "SetWindowsXPRestorePoint", [&] {
    if (modFolderPaths::GetOSVersionInfo("") != kOsXP) {
      result = errXPRestoreCannotSetRestorePointNotXP;
      return;
    }
    // From here on a restore point that is not made, for whatever reason, is a failure.
    result = errXPRestoreCannotSetRestorePointFailed;
    std::string description(RestorePointDescription);
    // An empty description gets the prefix plus the current date and time.
    if (description.empty())
      description = std::string(kRestorePointPrefix) + Date::Now().ToString();
    std::shared_ptr<os::AutomationObject> restore =
        os::CurrentPlatform().Sh().CreateObject(os::kSystemRestoreProgId);
    if (!restore) {
      // Trap catches this throw and logs it, so the method returns the failure value set above
      // rather than propagating.
      throw EngineError(kErrCannotCreateObject, "ActiveX component can't create object: " +
                                                    std::string(os::kSystemRestoreProgId));
    }
    std::vector<Variant> args{Variant(description), Variant(kApplicationInstall),
                              Variant(kBeginSystemChange)};
    // Only a zero return counts as success; any other value, such as 5, leaves the result at the
    // failure code.
    if (restore->Invoke(os::kCreateRestorePoint, args).AsLong() == 0) result = errNone;
  });
  return result;
}

void Cleaner::Verbose(const std::string& details) {
  // Does nothing before the first InitializeClean, because callback_ is still null then.
  if (callback_) callback_->EventVerboseDetails(currentThreatName_, details);
}

}  // namespace vornex
