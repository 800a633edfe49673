/*
 * Loads, saves and unloads the engine's key-value data files, each held as a collection plus a
 * path in the engine state. Every operation runs inside Trap under the procedure name taken from
 * the file's DataFile entry. Initializing builds an empty collection, creates or provides the file
 * when it is missing, and loads it; a damaged file is moved aside and loading starts over. Missing
 * required entries are then added, with a save after each one. Persist writes the loaded
 * collection back, and Uninitialize clears the collection and drops it. Definition files can also
 * be fetched through the update library on client installations.
 */
#include "store/data_manager.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <vector>

#include "base/date.h"
#include "base/error.h"
#include "base/variant.h"
#include "engine/logs.h"
#include "engine/state.h"
#include "history/settings.h"
#include "platform/file_explorer.h"
#include "platform/os/platform.h"
#include "store/kv_collection.h"
#include "store/update_library.h"

namespace vornex::modDataManager {
namespace {

constexpr std::string_view kModule = "modDataManager";
constexpr std::string_view kDamagedSuffix = ".damaged-";
// Used when the settings hold no access code.
constexpr std::string_view kDefaultDefinitionsAccessCode = "quenbol";
// The error number raised when the update library object cannot be created.
constexpr int32_t kErrCannotCreateObject = 429;
// Tries beyond the first name when several damaged copies are kept aside within one second.
constexpr int kMaxKeepAsideTries = 100;

using Slot = std::shared_ptr<KVCollection> EngineState::*;
using PathSlot = std::string EngineState::*;

// One data file: where it is held in the engine state and the names of its operations.
struct DataFile {
  // Pointers to members of EngineState, so one set of helpers serves all six files.
  Slot collection;
  PathSlot path;
  // The procedure names passed to Trap and written to error logs.
  std::string_view initialize;
  std::string_view persist;
  std::string_view uninitialize;
};

constexpr DataFile kIgnoredThreats{
    &EngineState::ignoredThreatsData, &EngineState::ignoredThreatsDataPath,
    "InitializeIgnoredThreatsData", "PersistIgnoredThreatsData", "UninitializeIgnoredThreatsData"};
constexpr DataFile kScanHistory{&EngineState::scanHistoryData, &EngineState::scanHistoryDataPath,
                                "InitializeScanHistoryData", "PersistScanHistoryData",
                                "UninitializeScanHistoryData"};
constexpr DataFile kQuarantine{&EngineState::quarantineData, &EngineState::quarantineDataPath,
                               "InitializeQuarantineData", "PersistQuarantineData",
                               "UninitializeQuarantineData"};
constexpr DataFile kSettings{&EngineState::settingsData, &EngineState::settingsDataPath,
                             "InitializeSettingsData", "PersistSettingsData",
                             "UninitializeSettingsData"};
constexpr DataFile kScan{&EngineState::scanData, &EngineState::scanDataPath, "InitializeScanData",
                         "PersistScanData", "UninitializeScanData"};
constexpr DataFile kThreat{&EngineState::threatData, &EngineState::threatDataPath,
                           "InitializeThreatData", "PersistThreatData", "UninitializeThreatData"};

// Prefixes text with "ln N:", where N is the caller's source line, because where defaults to the
// call site.
std::string LineText(std::string_view text,
                     std::source_location where = std::source_location::current()) {
  return "ln " + std::to_string(where.line()) + ":" + std::string(text);
}

// The damaged file's new name: name.damaged-YYYYMMDD-HHMMSS, with "-N" added when taken.
std::string KeepAside(const std::string& path) {
  Date::Parts p = Date::Now().Split();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  std::string base = path + std::string(kDamagedSuffix) + stamp;
  os::FileSystem& files = os::CurrentPlatform().Files();
  // The first try uses the bare stamp; a second damaged copy within the same second gets "-2",
  // then "-3", and so on up to "-100".
  for (int n = 1; n <= kMaxKeepAsideTries; ++n) {
    std::string target = n == 1 ? base : base + "-" + std::to_string(n);
    // Only name collisions move on to the next suffix; any other system error stops at once and
    // leaves the file in place.
    uint32_t error = files.MoveFile(path, target);
    if (error == os::kErrorSuccess) return target;
    if (error != os::kErrorAlreadyExists && error != os::kErrorFileExists) {
      throw EngineError(kErrFileIo, "The damaged data file \"" + path +
                                        "\" could not be kept aside (system error " +
                                        std::to_string(error) + "); it was left as it is");
    }
  }
  // Every one of the 100 names was already taken.
  throw EngineError(kErrFileIo, "The damaged data file \"" + path +
                                    "\" could not be kept aside: too many damaged copies");
}

// Drops the file's collection unless loading completes, so that no later save can replace a
// file that was never read.
class DropUnlessLoaded {
 public:
  explicit DropUnlessLoaded(std::shared_ptr<KVCollection>& slot) : slot_(slot) {}
  // Runs on every exit, including exceptions from Load, whenMissing or KeepAside, so a failed
  // initialize leaves the slot null, IsInitialized false and Persist refusing to save.
  ~DropUnlessLoaded() {
    if (!loaded_) slot_.reset();
  }
  DropUnlessLoaded(const DropUnlessLoaded&) = delete;
  DropUnlessLoaded& operator=(const DropUnlessLoaded&) = delete;
  void Loaded() { loaded_ = true; }

 private:
  std::shared_ptr<KVCollection>& slot_;
  bool loaded_ = false;
};

// Loads the file into the file's collection. A damaged or foreign file is kept aside and
// logged, then whenMissing provides a new file and loading starts again.
void LoadKeepingDamaged(const DataFile& file, const std::function<void()>& whenMissing) {
  EngineState& s = CurrentEngineState();
  const std::string& path = s.*file.path;
  KVCollection& c = *(s.*file.collection);
  DropUnlessLoaded guard(s.*file.collection);
  std::optional<EngineError> damage;
  try {
    c.Load(path);
    guard.Loaded();
    return;
  } catch (const EngineError& e) {
    // Only an invalid format counts as damage; any other error propagates and leaves the file
    // untouched.
    if (e.Number() != kErrInvalidFileFormat) throw;
    // Copied out so it can still be logged after the file has been moved.
    damage = e;
  }
  // The file is moved first so that whenMissing finds no file and creates a fresh one. The second
  // Load is not guarded, so a failure there propagates.
  std::string kept = KeepAside(path);
  modCommon::WriteErrorLog("ln " + std::to_string(damage->Where().line()) + ":" +
                               damage->Description() + "; the file was kept as \"" + kept +
                               "\" and a new one started",
                           std::to_string(damage->Number()), kModule, file.initialize);
  whenMissing();
  c.Load(path);
  guard.Loaded();
}

// A fresh empty collection in the file's slot, with its path.
KVCollection& Begin(const DataFile& file, std::string path) {
  EngineState& s = CurrentEngineState();
  // Replaces any collection loaded earlier; the old one is released without being saved.
  s.*file.collection = std::make_shared<KVCollection>();
  s.*file.path = std::move(path);
  return *(s.*file.collection);
}

// Writes an empty collection so that a loadable file exists.
void SaveEmpty(const std::string& path) { KVCollection().Save(path); }

// Adds an empty collection under key when it is absent (saving at once) and returns it.
std::shared_ptr<KVCollection> EnsureChild(KVCollection& parent, std::string_view key,
                                          const std::string& path) {
  if (!parent.Exists(key)) {
    parent.Add(std::make_shared<KVCollection>(), std::string(key));
    // Saving right after each addition keeps the file in step with memory.
    parent.Save(path);
  }
  auto child = parent.Child(key);
  // The key exists but holds a plain value instead of a collection.
  if (!child) {
    throw EngineError(kErrTypeMismatch, "Type mismatch: the entry \"" + std::string(key) +
                                            "\" of \"" + path + "\" is not a collection");
  }
  return child;
}

// Adds the default version to a definition file that has none (saving at once).
void EnsureVersion(KVCollection& root, const std::string& path) {
  if (!root.Exists(kVersionKey)) {
    root.Add(Variant(kDefaultDataVersion), std::string(kVersionKey));
    root.Save(path);
  }
}

void InitializePlain(const DataFile& file, std::string_view fileName, std::string_view root) {
  Trap(kModule, file.initialize, [&] {
    std::string path = DataFilePath(fileName);
    KVCollection& c = Begin(file, path);
    // Serves both for a file missing at the start and as the replacement for a damaged one.
    auto createEmpty = [&] { SaveEmpty(path); };
    if (!modKVFileExplorer::FileExists(path)) createEmpty();
    LoadKeepingDamaged(file, createEmpty);
    EnsureChild(c, root, path);
  });
}

bool IsInitialized(const DataFile& file) {
  const auto& c = CurrentEngineState().*file.collection;
  // A loaded collection with no entries counts as not initialized; once InitializePlain has run,
  // its root entry makes the count at least 1.
  return c && c->Count() > 0;
}

bool Persist(const DataFile& file) {
  return Trap(kModule, file.persist, [&] {
    EngineState& s = CurrentEngineState();
    const auto& c = s.*file.collection;
    // The slot is null after Uninitialize or a failed load.
    if (!c) {
      throw EngineError(kErrNoObject,
                        "Object variable not set: \"" + s.*file.path + "\" is not loaded");
    }
    c->Save(s.*file.path);
  });
}

void Uninitialize(const DataFile& file) {
  Trap(kModule, file.uninitialize, [&] {
    auto& c = CurrentEngineState().*file.collection;
    // Clearing before the reset also empties the collection for any other holder of the shared
    // pointer.
    if (c) c->Clear();
    c.reset();
  });
}

// A definition file that is not in the engine folder: logged, asked of the update library on a
// client installation, and created empty when it is still missing.
void ProvideMissingDefinitionFile(std::string_view label, const std::string& path,
                                  std::string_view procedure,
                                  std::source_location where = std::source_location::current()) {
  modCommon::WriteErrorLog(LineText("Missing file " + std::string(label) + " " + path, where), "0",
                           kModule, procedure);
  // Only client installations ask the update library, and its result is ignored; the existence
  // check after it creates an empty file if one is still missing.
  if (CurrentEngineState().currentVersionType == VersionTypeClient) UpdateDefinitions();
  if (!modKVFileExplorer::FileExists(path)) SaveEmpty(path);
}

// The catalog for the current language, falling back to the English one.
std::string ThreatDataPath() {
  std::string_view prefix;
  // Only Spanish and French have localized catalogs. For example, French with no localized file
  // present falls through to the English path.
  switch (CurrentEngineState().currentLanguage) {
    case LanguageSpanish:
      prefix = kSpanishThreatDataPrefix;
      break;
    case LanguageFrench:
      prefix = kFrenchThreatDataPrefix;
      break;
    default:
      break;
  }
  if (!prefix.empty()) {
    std::string localized = DataFilePath(std::string(prefix) + std::string(kThreatDataFileName));
    if (modKVFileExplorer::FileExists(localized)) return localized;
  }
  return DataFilePath(kThreatDataFileName);
}

}  // namespace

std::string DataFilePath(std::string_view fileName) {
  std::string path = os::CurrentPlatform().Sh().EngineFolder();
  // Joined with a backslash: EngineFolder\fileName.
  path.append("\\").append(fileName);
  return path;
}

// ---- plain files ----------------------------------------------------------------------------

void InitializeIgnoredThreatsData() {
  InitializePlain(kIgnoredThreats, kIgnoredThreatsDataFileName, kIgnoredThreatsRoot);
}
bool IsInitializedIgnoredThreatsData() { return IsInitialized(kIgnoredThreats); }
bool PersistIgnoredThreatsData() { return Persist(kIgnoredThreats); }
void UninitializeIgnoredThreatsData() { Uninitialize(kIgnoredThreats); }

void InitializeScanHistoryData() {
  InitializePlain(kScanHistory, kScanHistoryDataFileName, kScanHistoryRoot);
}
bool IsInitializedScanHistoryData() { return IsInitialized(kScanHistory); }
bool PersistScanHistoryData() { return Persist(kScanHistory); }
void UninitializeScanHistoryData() { Uninitialize(kScanHistory); }

void InitializeQuarantineData() {
  InitializePlain(kQuarantine, kQuarantineDataFileName, kQuarantineRoot);
}
bool IsInitializedQuarantineData() { return IsInitialized(kQuarantine); }
bool PersistQuarantineData() { return Persist(kQuarantine); }
void UninitializeQuarantineData() { Uninitialize(kQuarantine); }

void InitializeSettingsData() { InitializePlain(kSettings, kSettingsDataFileName, kSettingsRoot); }
bool IsInitializedSettingsData() { return IsInitialized(kSettings); }
bool PersistSettingsData() { return Persist(kSettings); }
void UninitializeSettingsData() { Uninitialize(kSettings); }

// ---- definition files -----------------------------------------------------------------------

void InitializeScanData() {
  Trap(kModule, kScan.initialize, [&] {
    std::string path = DataFilePath(kScanDataFileName);
    KVCollection& c = Begin(kScan, path);
    auto provide = [&] { ProvideMissingDefinitionFile("Scan Data", path, kScan.initialize); };
    if (!modKVFileExplorer::FileExists(path)) provide();
    LoadKeepingDamaged(kScan, provide);
    EnsureVersion(c, path);
    auto locations = EnsureChild(c, kScanLocationsKey, path);
    // Each list is added on its own, with a save after each one, so a file that lacks only some
    // lists keeps the ones it has.
    for (std::string_view list :
         {kFilesMD5Key, kFilesNameKey, kFilesPathKey, kFoldersKey, kRegistryKey, kCookiesKey}) {
      if (!locations->Exists(list)) {
        locations->Add(std::make_shared<KVCollection>(), std::string(list));
        c.Save(path);
      }
    }
    auto md5 = locations->Child(kFilesMD5Key);
    // Exists above only proves that the key is present, not that it holds a collection.
    if (!md5) {
      throw EngineError(kErrTypeMismatch, "Type mismatch: the entry \"" +
                                              std::string(kFilesMD5Key) + "\" of \"" + path +
                                              "\" is not a collection");
    }
    // kTestDigest is added with kTestDigestThreatID whenever it is absent, so a saved scan file
    // always carries that entry.
    if (!md5->Exists(kTestDigest)) {
      md5->Add(Variant(kTestDigestThreatID), std::string(kTestDigest));
      c.Save(path);
    }
  });
}
bool IsInitializedScanData() { return IsInitialized(kScan); }
bool PersistScanData() { return Persist(kScan); }
void UninitializeScanData() { Uninitialize(kScan); }

void InitializeThreatData() {
  Trap(kModule, kThreat.initialize, [&] {
    KVCollection& c = Begin(kThreat, ThreatDataPath());
    // A reference into the state, so provide's assignment changes the path that LoadKeepingDamaged
    // reads.
    std::string& path = CurrentEngineState().threatDataPath;
    auto provide = [&] {
      // The path is chosen again here, so a localized catalog that appears after an update is
      // picked up.
      path = ThreatDataPath();
      if (!modKVFileExplorer::FileExists(path)) {
        ProvideMissingDefinitionFile("Threat Data", path, kThreat.initialize);
      }
    };
    // Runs unconditionally, unlike in InitializeScanData, because the path itself may change; it
    // only provides a file when the chosen one is missing.
    provide();
    LoadKeepingDamaged(kThreat, provide);
    EnsureVersion(c, path);
  });
}
bool IsInitializedThreatData() { return IsInitialized(kThreat); }
bool PersistThreatData() { return Persist(kThreat); }
void UninitializeThreatData() { Uninitialize(kThreat); }

// ---- definition updates ---------------------------------------------------------------------

std::string DefinitionsAccessCode() {
  std::string code = modSettings::View(kDefinitionsAccessCodeSetting);
  // An empty setting means the built-in default code.
  return code.empty() ? std::string(kDefaultDefinitionsAccessCode) : code;
}

bool UpdateDefinitions() {
  bool updated = false;
  Trap(kModule, "UpdateDefinitions", [&] {
    auto updates = os::CurrentPlatform().Sh().CreateObject(kUpdateLibraryProgId);
    // A null object means the update library could not be created.
    if (!updates) {
      throw EngineError(kErrCannotCreateObject, "ActiveX component can't create object \"" +
                                                    std::string(kUpdateLibraryProgId) + "\"");
    }
    std::vector<Variant> code{Variant(DefinitionsAccessCode())};
    // The access code is sent first and its result is not checked; the update request follows with
    // an empty argument.
    updates->Invoke(kUpdateLibraryAuthCode, code);
    std::vector<Variant> request{Variant("")};
    // updated is set only when this call returns; if an earlier step throws, it stays false.
    updated = updates->Invoke(kUpdateLibraryUpdateDefinitions, request).AsBool();
  });
  return updated;
}

}  // namespace vornex::modDataManager
