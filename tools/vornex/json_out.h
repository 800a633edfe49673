// The parts of the JSON schema that several commands share (docs/json-schema.md): a scan's
// summary and a detected threat with its locations. Keys are camelCase; hives and scan types are
// names; dates are ISO 8601 with offset.
#pragma once

#include <string>

#include "catalog/threat_lite.h"
#include "platform/registry.h"
#include "scan/detected_threat.h"
#include "tools/vornex/cli.h"

namespace vornex::cli {

// Scan types outside these four fall through to "unknown".
inline std::string ScanTypeName(enScanType type) {
  switch (type) {
    case ScanTypeProcesses:
      return "processes";
    case ScanTypeFiles:
      return "files";
    case ScanTypeRegistry:
      return "registry";
    case ScanTypeCookies:
      return "cookies";
  }
  return "unknown";
}

// Any other action is "none", which DetectedThreatJson uses to leave the action off the text line.
inline std::string ActionName(enDetectedThreatAction action) {
  switch (action) {
    case DetectedThreatActionQuarantined:
      return "quarantined";
    case DetectedThreatActionDeleted:
      return "deleted";
    default:
      return "none";
  }
}

// A scan or a filed scan: its identity, dates and counts.
template <class ScanLike>
nlohmann::ordered_json ScanSummaryJson(ScanLike& scan) {
  // Any type with these members works, and nothing is written back to scan.
  nlohmann::ordered_json j;
  j["scanId"] = scan.ScanID();
  j["startDate"] = IsoDate(scan.StartDate());
  j["endDate"] = IsoDate(scan.EndDate());
  // An unfinished scan, with either date invalid, reports a duration of 0.
  const bool ended = scan.StartDate().IsValid() && scan.EndDate().IsValid();
  j["durationSeconds"] = ended ? scan.StartDate().SecondsUntil(scan.EndDate()) : 0;
  // Aborted is derived: a non-empty reason means the scan was aborted.
  j["aborted"] = !scan.AbortReason().empty();
  j["abortReason"] = scan.AbortReason();
  j["scheduled"] = scan.IsScheduledScan();
  j["threatCount"] = scan.DetectedThreats()->Count();
  j["scannedProcessCount"] = scan.ScannedProcessCount();
  j["scannedFileCount"] = scan.ScannedFileCount();
  j["scannedRegistryCount"] = scan.ScannedRegistryCount();
  j["scannedCookieCount"] = scan.ScannedCookieCount();
  j["detectedProcessCount"] = scan.DetectedProcessCount();
  j["detectedFileCount"] = scan.DetectedFileCount();
  j["detectedRegistryCount"] = scan.DetectedRegistryCount();
  j["detectedCookieCount"] = scan.DetectedCookieCount();
  return j;
}

// One detected threat with every location; print, when given, receives the text lines.
template <class PrintLine>
nlohmann::ordered_json DetectedThreatJson(const DetectedThreat& detection, PrintLine&& print) {
  nlohmann::ordered_json t;
  const auto& lite = detection.Threat();
  // The catalog entry may be absent; then the name is empty and is left out of the text line.
  const std::string name = lite ? lite->ThreatName() : "";
  const std::string action = ActionName(detection.DetectedThreatAction());
  t["threatId"] = detection.ThreatID();
  t["threatName"] = name;
  t["scanType"] = ScanTypeName(detection.ScanType());
  t["action"] = action;
  // Threat 42 named X and quarantined prints "Threat 42: X (quarantined)"; with no name and the
  // action none, it prints "Threat 42".
  print("Threat " + std::to_string(detection.ThreatID()) + (name.empty() ? "" : ": " + name) +
        (action == "none" ? "" : " (" + action + ")"));
  // Each of the five location arrays is set even when empty, so every detection carries all the
  // keys.
  auto& files = t["files"] = nlohmann::ordered_json::array();
  for (const auto& file : *detection.ThreatLocationFiles()) {
    // md5 appears only in the JSON; the text line shows just the path.
    files.push_back({{"path", file->DetectedFilePath()}, {"md5", file->MD5()}});
    print("  file     " + file->DetectedFilePath());
  }
  auto& folders = t["folders"] = nlohmann::ordered_json::array();
  for (const auto& folder : *detection.ThreatLocationFolders()) {
    folders.push_back({{"path", folder->DetectedFolderPath()}});
    print("  folder   " + folder->DetectedFolderPath());
  }
  auto& keys = t["registryEntries"] = nlohmann::ordered_json::array();
  for (const auto& key : *detection.ThreatLocationRegKeys()) {
    // The hive becomes its name for both the JSON and the text line.
    const std::string hive = modHelper::GetRegistryHiveNameFromHive(key->RegHive());
    keys.push_back({{"hive", hive},
                    {"key", key->Regkey()},
                    {"valueName", key->RegValueName()},
                    {"valueData", key->RegValueData()}});
    // The value name is added in brackets only when there is one; a key with an empty value name
    // shows as the bare key.
    print("  registry " + hive + "\\" + key->Regkey() +
          (key->RegValueName().empty() ? "" : " [" + key->RegValueName() + "]"));
  }
  auto& cookies = t["cookies"] = nlohmann::ordered_json::array();
  for (const auto& cookie : *detection.ThreatLocationCookies()) {
    cookies.push_back({{"cookie", cookie->Cookie()}, {"path", cookie->DetectedFilePath()}});
    // The text line carries the cookie and, in parentheses, the file path recorded with it.
    print("  cookie   " + cookie->Cookie() + " (" + cookie->DetectedFilePath() + ")");
  }
  auto& customs = t["customs"] = nlohmann::ordered_json::array();
  for (const auto& custom : *detection.ThreatLocationCustoms()) {
    customs.push_back({{"customId", custom->CustomID()}, {"displayData", custom->DisplayData()}});
    // Customs print only their display data; the ID appears in the JSON alone.
    print("  custom   " + custom->DisplayData());
  }
  return t;
}

}  // namespace vornex::cli
