// The engine state that every engine object of one thread shares: language, installation kind,
// the six loaded data collections and their paths, the current scan, the abort flag.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vornex {

class KVCollection;
class Scan;

enum enLanguages : int32_t {
  LanguageEnglish = 0,
  LanguageSpanish = 1,
  LanguageFrench = 2,
};

enum enVersionType : int32_t {
  VersionTypeClient = 0,
  VersionTypeServer = 1,
};

struct EngineState {
  enLanguages currentLanguage = LanguageEnglish;
  enVersionType currentVersionType = VersionTypeClient;

  // The loaded data files (nullptr until loaded, and again once released) and where each was
  // loaded from.
  std::shared_ptr<KVCollection> ignoredThreatsData;
  std::shared_ptr<KVCollection> scanHistoryData;
  std::shared_ptr<KVCollection> quarantineData;
  std::shared_ptr<KVCollection> settingsData;
  std::shared_ptr<KVCollection> scanData;
  std::shared_ptr<KVCollection> threatData;
  std::string ignoredThreatsDataPath;
  std::string scanHistoryDataPath;
  std::string quarantineDataPath;
  std::string settingsDataPath;
  std::string scanDataPath;
  std::string threatDataPath;

  // The scan that detections are filed into, and the flag that stops it.
  std::shared_ptr<Scan> currentScan;
  bool abortScan = false;

  // The clean pass's map from a module digest to the programs that have it loaded.
  std::shared_ptr<KVCollection> parentProcessCache;
};

// The state of the calling thread: engine objects made on one thread never see another's.
EngineState& CurrentEngineState();

// Forgets everything the calling thread's engine holds (tests start each case from here).
void ResetEngineState();

}  // namespace vornex
