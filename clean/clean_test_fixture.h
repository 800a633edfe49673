// CleanTest: a fixture for the cleaner tests — a baseline machine the test plants threats on, a
// catalog, scan locations, hand-made detections, a cleaner whose events a recording sink keeps,
// and readers for cleaner.log, journal.log and the machine's files. Test-only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "clean/cleaner.h"
#include "clean/cleaner_callback.h"
#include "clean/cleaner_log.h"
#include "engine/engine_test_fixture.h"
#include "platform/os/platform.h"
#include "scan/detected_threat.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex::testing {

// Records every cleaner event in order ("start:NAME", "finish:NAME", "verbose:DETAILS",
// "kill:ID:PATH"); onKill, when set, plays the user who closes the program.
class CleanerEventSink : public __CleanerCallback {
 public:
  void StartThreatClean(const std::string& szThreatName) override {
    events.push_back("start:" + szThreatName);
  }
  void FinishedThreatClean(const std::string& szThreatName) override {
    events.push_back("finish:" + szThreatName);
  }
  void VerboseDetails(const std::string&, const std::string& szDetails) override {
    events.push_back("verbose:" + szDetails);
  }
  void RequiresKillProcess(const std::string& szThreatName,
                           const std::string& szFilePath) override {
    // The kill event is recorded before onKill runs, so it appears in events even when the handler
    // changes the machine, for example by ending the process at szFilePath.
    events.push_back("kill:" + szThreatName + ":" + szFilePath);
    if (onKill) onKill(szFilePath);
  }

  // Needs an exact match of the whole event string, for example "finish:Evil Program".
  bool Saw(std::string_view event) const {
    for (const auto& e : events) {
      if (e == event) return true;
    }
    return false;
  }
  int Count(std::string_view prefix) const {
    int n = 0;
    // rfind(prefix, 0) == 0 is a starts-with test, so Count("kill:") returns the number of kill
    // requests whatever their IDs and paths.
    for (const auto& e : events) n += e.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  // Events are kept in the order the cleaner raised them.
  std::vector<std::string> events;
  // Left empty, kill requests are only recorded.
  std::function<void(const std::string&)> onKill;
};

// Three threats. T30 differs from the other two in its CQ flag, and T10 and T30 share category
// "adware".
inline constexpr char kCleanCatalog[] = R"({"Version": "1.0", "Threats": {
  "T10": {"TN": "Evil Program", "C": "adware", "CQ": true},
  "T20": {"TN": "Evil Helper", "C": "bho", "CQ": true},
  "T30": {"TN": "Evil Keeper", "C": "adware", "CQ": false}}})";

// Every scan-location list is empty. locations_ starts from this tree and Listed fills it in.
inline constexpr char kNoScanLocations[] = R"({"Version": "1.0", "ScanLocations": {
  "FilesMD5": {}, "FilesName": {}, "FilesPath": {}, "Folders": {}, "Registry": {},
  "Cookies": {}}})";

class CleanTest : public EngineTest {
 protected:
  MachineBuilder BaselineBuilder() {
    MachineBuilder builder = Builder();
    builder.Baseline();
    return builder;
  }

  // Lists key under one of the scan-location lists ("FilesMD5", "Folders", ...).
  void Listed(std::string_view list, const std::string& key, int32_t threatID) {
    // The threat ID is stored as the value under key, inside the named list of the scan-locations
    // child.
    locations_->Child(kScanLocationsKey)->Child(list)->Add(Variant(threatID), key);
  }
  // Writes the catalog and the scan locations (those listed, or the given ones).
  void WriteDefinitions(std::string_view locations = "") {
    WriteDataFile(kThreatDataFileName, *Tree(kCleanCatalog));
    // An empty argument writes locations_ as built by Listed. Any other string is parsed and
    // written instead, ignoring locations_.
    WriteDataFile(kScanDataFileName, locations.empty() ? *locations_ : *Tree(locations));
  }

  // A cleaner with an open pass over detections, its events going to sink_.
  std::shared_ptr<Cleaner> StartClean(
      std::string_view scanID = "",
      std::shared_ptr<DetectedThreatCollection> detections = nullptr) {
    auto cleaner = std::make_shared<Cleaner>();
    // The sink is connected only after InitializeClean returns, so events raised during
    // initialization are not recorded. The detections pointer is moved in, and the default is
    // null.
    cleaner->InitializeClean(scanID, std::move(detections));
    cleaner->Callback()->Connect(sink_);
    return cleaner;
  }

  // A detection of the threat, filed in detections_.
  std::shared_ptr<DetectedThreat> Detect(int32_t threatID) {
    auto detection = std::make_shared<DetectedThreat>();
    detection->ThreatID(threatID);
    // The detection is filed in detections_, which is the collection a test passes to StartClean
    // for the cleaner to work on.
    detections_->Add(detection);
    return detection;
  }
  static void AddFile(DetectedThreat& d, std::string path,
                      enThreatFileTypes type = ThreatFileTypeGeneral) {
    auto f = std::make_shared<ThreatLocationFile>();
    f->DetectedFilePath(std::move(path));
    f->ThreatFileType(type);
    // Each Add helper appends one location to the detection's matching collection. Empty strings
    // are the defaults for the key's value name and data.
    d.ThreatLocationFiles()->Add(std::move(f));
  }
  static void AddFolder(DetectedThreat& d, std::string path) {
    auto f = std::make_shared<ThreatLocationFolder>();
    f->DetectedFolderPath(std::move(path));
    d.ThreatLocationFolders()->Add(std::move(f));
  }
  static void AddKey(DetectedThreat& d, int32_t hive, std::string key, std::string name = "",
                     std::string data = "") {
    auto k = std::make_shared<ThreatLocationRegKey>();
    k->RegHive(hive);
    k->Regkey(std::move(key));
    k->RegValueName(std::move(name));
    k->RegValueData(std::move(data));
    d.ThreatLocationRegKeys()->Add(std::move(k));
  }
  static void AddCookie(DetectedThreat& d, std::string site, std::string path) {
    auto c = std::make_shared<ThreatLocationCookie>();
    c->Cookie(std::move(site));
    c->DetectedFilePath(std::move(path));
    d.ThreatLocationCookies()->Add(std::move(c));
  }

  // The messages of cleaner.log, each line checked for its date and "::".
  std::vector<std::string> CleanerLogLines() {
    std::vector<std::string> messages;
    // Lines are split on "\r\n", and empty pieces, such as the one after a trailing line break,
    // are skipped.
    for (const auto& line : Split(ReadEngineFile(kCleanerLogFileName), "\r\n")) {
      if (line.empty()) continue;
      std::size_t mark = line.find("::");
      // A line without "::" fails the test but is then skipped rather than cutting into it. The
      // text before "::" must parse as a Date, and the message is everything after it, untrimmed.
      EXPECT_NE(mark, std::string::npos) << line;
      if (mark == std::string::npos) continue;
      EXPECT_TRUE(Date::Parse(line.substr(0, mark)).has_value()) << line;
      messages.push_back(line.substr(mark + 2));
    }
    return messages;
  }
  bool Logged(std::string_view message) {
    for (const auto& line : CleanerLogLines()) {
      if (line == message) return true;
    }
    return false;
  }
  bool LoggedStartingWith(std::string_view prefix) {
    for (const auto& line : CleanerLogLines()) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  // journal.log lines without their dates.
  std::vector<std::string> JournalLines() {
    // If journal.log does not exist, the stream fails and the result is an empty vector.
    std::ifstream in(machine_->Root() / "journal.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      std::size_t tab = line.find('\t');
      // Only the text up to the first tab is dropped, and a line with no tab is kept whole.
      lines.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
    }
    return lines;
  }
  bool Journaled(std::string_view text) {
    for (const auto& line : JournalLines()) {
      if (line == text) return true;
    }
    return false;
  }

  bool FileExists(std::string_view path) {
    uint32_t attributes = 0;
    // Returns false on any attribute-read error as well as for directories. FolderExists below is
    // the mirror test.
    return machine_->Files().GetAttributes(path, attributes) == os::kErrorSuccess &&
           !(attributes & os::kAttrDirectory);
  }
  bool FolderExists(std::string_view path) {
    uint32_t attributes = 0;
    return machine_->Files().GetAttributes(path, attributes) == os::kErrorSuccess &&
           (attributes & os::kAttrDirectory);
  }
  std::string ReadFile(std::string_view path) {
    std::string content;
    // The marker string makes a comparison with expected content fail visibly instead of matching
    // an empty file.
    if (machine_->Files().ReadFile(path, content) != os::kErrorSuccess) return "<unreadable>";
    return content;
  }
  bool ProcessRuns(uint32_t pid) {
    for (const auto& p : machine_->State().processes) {
      if (p.pid == pid) return true;
    }
    return false;
  }

  // Builds a process record with two threads and, unless given, parent PID 1400. The test places
  // it in the machine state itself.
  static emulated::ProcessRecord Running(uint32_t pid, std::string image,
                                         std::vector<std::string> modules = {},
                                         uint32_t parentPid = 1400) {
    emulated::ProcessRecord p;
    p.pid = pid;
    p.parentPid = parentPid;
    p.image = std::move(image);
    p.modules = std::move(modules);
    p.threads = 2;
    return p;
  }

  // Each test gets fresh copies of these: an empty location tree, no detections and a sink with no
  // events.
  std::shared_ptr<KVCollection> locations_ = Tree(kNoScanLocations);
  std::shared_ptr<DetectedThreatCollection> detections_ =
      std::make_shared<DetectedThreatCollection>();
  std::shared_ptr<CleanerEventSink> sink_ = std::make_shared<CleanerEventSink>();
};

}  // namespace vornex::testing
