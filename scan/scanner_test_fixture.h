// ScannerTest (test-only): a baseline machine to plant on, a catalog, scan locations the test
// fills, and a Scanner whose scans report to a recording sink.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "engine/engine_test_fixture.h"
#include "engine/state.h"
#include "platform/md5.h"
#include "scan/scan.h"
#include "scan/scanner.h"
#include "scan/scanner_callback.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex::testing {

// Records every event in order ("start:", "detected:", "aborted:"); answers RequestScanAbort
// with true once abortAfterStarts StartingLocation events have been seen (0: never).
class RecordingSink : public __ScannerCallback {
 public:
  void StartingLocation(const std::string& szLocation, enScanType ScanType) override {
    events.push_back("start:" + szLocation + ":" + std::to_string(ScanType));
    ++starts;
  }
  void ThreatDetected(const std::string& szLocation, enScanType ScanType,
                      int32_t ThreatID) override {
    events.push_back("detected:" + szLocation + ":" + std::to_string(ScanType) + ":" +
                     std::to_string(ThreatID));
  }
  void ScanAborted(const std::string& szReason) override {
    events.push_back("aborted:" + szReason);
  }
  void RequestScanAbort(bool& blnAbort) override {
    ++abortRequests;
    if (abortAfterStarts > 0 && starts >= abortAfterStarts) blnAbort = true;
  }

  bool Saw(std::string_view prefix) const {
    for (const auto& event : events) {
      if (event.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  std::vector<std::string> events;
  int starts = 0;
  int abortRequests = 0;
  int abortAfterStarts = 0;
};

inline constexpr char kTestCatalog[] = R"({"Version": "1.0", "Threats": {
  "T10": {"TN": "Evil Program", "C": "adware"},
  "T20": {"TN": "Evil Helper", "C": "bho"},
  "T30": {"TN": "Evil Folder", "C": "toolbar"},
  "T40": {"TN": "Evil Other", "C": "adware"}}})";

inline constexpr char kEmptyScanLocations[] = R"({"Version": "1.0", "ScanLocations": {
  "FilesMD5": {}, "FilesName": {}, "FilesPath": {}, "Folders": {}, "Registry": {},
  "Cookies": {}}})";

class ScannerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    locations_ = Tree(kEmptyScanLocations);
  }

  // A baseline machine (XP folders and registry) with the engine folder; plant on it, then
  // Open() it.
  MachineBuilder BaselineBuilder() {
    MachineBuilder builder = Builder();
    builder.Baseline();
    return builder;
  }

  // Lists key under one of the scan-location lists ("FilesMD5", "FilesName", ...).
  void Listed(std::string_view list, const std::string& key, int32_t threatID) {
    locations_->Child(kScanLocationsKey)->Child(list)->Add(Variant(threatID), key);
  }
  // The digest of a file of the machine.
  static std::string Digest(std::string_view path) { return modMD5::MD5File(path); }

  // Writes the catalog and the scan locations, initializes a scan and connects the sink.
  void Start() {
    WriteDataFile(kThreatDataFileName, *Tree(kTestCatalog));
    WriteDataFile(kScanDataFileName, *locations_);
    scanner_ = std::make_shared<Scanner>();
    ASSERT_TRUE(scanner_->InitializeScan());
    scanner_->Scan()->Callback()->Connect(sink_);
  }

  std::shared_ptr<vornex::Scan> CurrentScan() { return CurrentEngineState().currentScan; }
  std::shared_ptr<DetectedThreat> Detection(int32_t threatID) {
    return CurrentScan()->DetectedThreats()->Find(DetectionKey(threatID));
  }
  // The detected file paths (folder paths, registry locations) of a threat, in filing order.
  std::vector<std::string> Files(int32_t threatID) {
    std::vector<std::string> paths;
    if (auto d = Detection(threatID)) {
      for (const auto& f : *d->ThreatLocationFiles()) paths.push_back(f->DetectedFilePath());
    }
    return paths;
  }
  std::vector<std::string> Folders(int32_t threatID) {
    std::vector<std::string> paths;
    if (auto d = Detection(threatID)) {
      for (const auto& f : *d->ThreatLocationFolders()) paths.push_back(f->DetectedFolderPath());
    }
    return paths;
  }
  // "HIVE\key|value name" per registry location.
  std::vector<std::string> RegKeys(int32_t threatID) {
    std::vector<std::string> keys;
    if (auto d = Detection(threatID)) {
      for (const auto& k : *d->ThreatLocationRegKeys()) {
        std::string hive = k->RegHive() == static_cast<int32_t>(0x80000002u)   ? "HKLM"
                           : k->RegHive() == static_cast<int32_t>(0x80000001u) ? "HKCU"
                           : k->RegHive() == static_cast<int32_t>(0x80000000u) ? "HKCR"
                                                                               : "?";
        keys.push_back(hive + "\\" + k->Regkey() + "|" + k->RegValueName());
      }
    }
    return keys;
  }

  std::shared_ptr<KVCollection> locations_;
  std::shared_ptr<Scanner> scanner_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
};

}  // namespace vornex::testing
