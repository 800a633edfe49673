/*
 * Answers the Info queries from the calling thread's engine state without ever loading data. Each
 * method first checks a modDataManager initialized flag and only then reads the matching tree from
 * CurrentEngineState(). VersionOf and CountOf turn an absent tree or entry into "" or 0, so every
 * printed line still has a value. The Line overloads append label, value and CR LF, writing bools
 * as True or False and integers in decimal. Diagnostics calls the two version methods, which run
 * their own traps, so a failure in one is logged under that method's name and yields "" on its
 * line.
 */
#include "engine/info.h"

#include <memory>
#include <string_view>

#include "base/error.h"
#include "engine/product.h"
#include "engine/state.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex {
namespace {

// Module name given to every Trap here, so errors.log lines read ":Info:<method>::".
constexpr std::string_view kModule = "Info";
constexpr std::string_view kLineEnd = "\r\n";

// The label texts are the report's exact wording; the tests compare the report against them
// character for character.
constexpr std::string_view kLanguageLabel = "Language: ";
constexpr std::string_view kEngineVersionLabel = "EngineVersion: ";
constexpr std::string_view kThreatVersionLabel = "DBVersionThreatData: ";
constexpr std::string_view kScanVersionLabel = "DBVersionScanData: ";
constexpr std::string_view kScanDataLabel = "IsInitializedScanData: ";
constexpr std::string_view kThreatDataLabel = "InitializeThreatData: ";
constexpr std::string_view kScanHistoryLabel = "IsInitializedScanHistoryData: ";
constexpr std::string_view kQuarantineLabel = "IsInitializedQuarantineData: ";
constexpr std::string_view kIgnoredThreatsLabel = "IsInitializedIgnoredThreatsData: ";
constexpr std::string_view kIgnoredCountLabel = "IgnoredThreats Count: ";
constexpr std::string_view kQuarantineCountLabel = "Quarantine Count: ";
constexpr std::string_view kScanHistoryCountLabel = "ScanHistory Count: ";
constexpr std::string_view kThreatsCountLabel = "Threats Count: ";

// Pairs a report label with the name of one list under ScanLocations.
struct LocationCountLine {
  std::string_view label;
  std::string_view list;
};
// The array order is the print order of the six location lines; all six are printed whenever scan
// data is loaded, even with a count of 0.
constexpr LocationCountLine kLocationCountLines[] = {
    {"ScanLocations FilesMD5 Count: ", kFilesMD5Key},
    {"ScanLocations FilesPath Count: ", kFilesPathKey},
    {"ScanLocations FilesName Count: ", kFilesNameKey},
    {"ScanLocations Folders Count: ", kFoldersKey},
    {"ScanLocations Registry Count: ", kRegistryKey},
    {"ScanLocations Cookies Count: ", kCookiesKey},
};

// An absent tree or a missing "Version" entry gives "", the same text as an unloaded file.
std::string VersionOf(const std::shared_ptr<KVCollection>& data) {
  const Variant* version = data ? data->Find(kVersionKey) : nullptr;
  return version ? version->AsString() : "";
}

// Number of entries of the child at key, e.g. Threats holding T1 and T2 gives 2; 0 when the tree
// or the child is absent.
int32_t CountOf(const std::shared_ptr<KVCollection>& data, std::string_view key) {
  auto child = data ? data->Child(key) : nullptr;
  return child ? child->Count() : 0;
}

void Line(std::string& text, std::string_view label, std::string_view value) {
  text.append(label).append(value).append(kLineEnd);
}
void Line(std::string& text, std::string_view label, bool value) {
  Line(text, label, value ? std::string_view("True") : std::string_view("False"));
}
// The temporary from std::to_string lives to the end of the full expression, so the view stays
// valid while the delegate appends it.
void Line(std::string& text, std::string_view label, int32_t value) {
  Line(text, label, std::string_view(std::to_string(value)));
}

}  // namespace

// Reads the version only when the flag is set, so asking for it never triggers a load.
std::string Info::DBVersionThreatData() {
  std::string version;
  Trap(kModule, "DBVersionThreatData", [&] {
    if (modDataManager::IsInitializedThreatData()) {
      version = VersionOf(CurrentEngineState().threatData);
    }
  });
  return version;
}

std::string Info::DBVersionScanData() {
  std::string version;
  Trap(kModule, "DBVersionScanData", [&] {
    if (modDataManager::IsInitializedScanData()) {
      version = VersionOf(CurrentEngineState().scanData);
    }
  });
  return version;
}

// ForceInit is ignored. The text is built in a local and moved into report only at the end, so an
// error part-way returns "" rather than a partial report.
std::string Info::Diagnostics(bool /*ForceInit*/) {
  std::string report;
  Trap(kModule, "Diagnostics", [&] {
    const EngineState& state = CurrentEngineState();
    // Each flag is read once and used both for its True/False line and to choose whether its count
    // section is printed.
    const bool scanData = modDataManager::IsInitializedScanData();
    const bool threatData = modDataManager::IsInitializedThreatData();
    const bool scanHistory = modDataManager::IsInitializedScanHistoryData();
    const bool quarantine = modDataManager::IsInitializedQuarantineData();
    const bool ignored = modDataManager::IsInitializedIgnoredThreatsData();

    std::string text;
    // The language is printed as its enum number, e.g. "Language: 0" for the default English.
    Line(text, kLanguageLabel, static_cast<int32_t>(state.currentLanguage));
    Line(text, kEngineVersionLabel, std::string_view(EngineVersionText()));
    Line(text, kThreatVersionLabel, std::string_view(DBVersionThreatData()));
    Line(text, kScanVersionLabel, std::string_view(DBVersionScanData()));
    Line(text, kScanDataLabel, scanData);
    Line(text, kThreatDataLabel, threatData);
    Line(text, kScanHistoryLabel, scanHistory);
    Line(text, kQuarantineLabel, quarantine);
    Line(text, kIgnoredThreatsLabel, ignored);
    // Count sections appear only for loaded parts, in the order ignore list, quarantine, scan
    // history, threats, scan locations.
    if (ignored) {
      Line(text, kIgnoredCountLabel, CountOf(state.ignoredThreatsData, kIgnoredThreatsRoot));
    }
    if (quarantine) {
      Line(text, kQuarantineCountLabel, CountOf(state.quarantineData, kQuarantineRoot));
    }
    if (scanHistory) {
      Line(text, kScanHistoryCountLabel, CountOf(state.scanHistoryData, kScanHistoryRoot));
    }
    if (threatData) Line(text, kThreatsCountLabel, CountOf(state.threatData, kThreatsKey));
    if (scanData) {
      // With no ScanLocations child, locations is null and each of the six lines prints 0.
      auto locations = state.scanData ? state.scanData->Child(kScanLocationsKey) : nullptr;
      for (const auto& line : kLocationCountLines) {
        Line(text, line.label, CountOf(locations, line.list));
      }
    }
    report = std::move(text);
  });
  return report;
}

}  // namespace vornex
