// Scan: the record of one scan (identity, dates, counters, detections, callback) into which
// every detection module files its hits, and the scan results XML rendered from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/object.h"
#include "scan/detected_threat.h"
#include "scan/threat_location.h"

namespace vornex {

class clsFolderPaths;
class ScannerCallback;

// The abort reason stored when none is given.
inline constexpr std::string_view kDefaultAbortReason = "User aborted spyware scan";

// Every operation runs under the error trap of module "Scan" and its own name: an error is
// logged and the operation ends, keeping what it filed so far. The Add operations return
// nothing: callers do not learn whether a location was new.
class Scan : public Object {
 public:
  // ScanID is a new identifier (NewGuidString).
  Scan();

  const std::string& ScanID() const { return scanID_; }
  void ScanID(std::string value) { scanID_ = std::move(value); }
  // Local time; the zero date while unset.
  Date StartDate() const { return startDate_; }
  void StartDate(Date value) { startDate_ = value; }
  Date EndDate() const { return endDate_; }
  void EndDate(Date value) { endDate_ = value; }
  // Empty unless the scan was aborted.
  const std::string& AbortReason() const { return abortReason_; }
  void AbortReason(std::string value) { abortReason_ = std::move(value); }
  bool IsScheduledScan() const { return isScheduledScan_; }
  void IsScheduledScan(bool value) { isScheduledScan_ = value; }
  // The folder-path table of this scan (set by Scanner.InitializeScan).
  const std::shared_ptr<clsFolderPaths>& FolderPaths() const { return folderPaths_; }
  void FolderPaths(std::shared_ptr<clsFolderPaths> value) { folderPaths_ = std::move(value); }

  // Scanned counters count announced items, detected counters new locations.
  int32_t ScannedProcessCount() const { return scannedProcessCount_; }
  void ScannedProcessCount(int32_t value) { scannedProcessCount_ = value; }
  int32_t ScannedCookieCount() const { return scannedCookieCount_; }
  void ScannedCookieCount(int32_t value) { scannedCookieCount_ = value; }
  int32_t ScannedFileCount() const { return scannedFileCount_; }
  void ScannedFileCount(int32_t value) { scannedFileCount_ = value; }
  int32_t ScannedRegistryCount() const { return scannedRegistryCount_; }
  void ScannedRegistryCount(int32_t value) { scannedRegistryCount_ = value; }
  int32_t DetectedProcessCount() const { return detectedProcessCount_; }
  void DetectedProcessCount(int32_t value) { detectedProcessCount_ = value; }
  int32_t DetectedCookieCount() const { return detectedCookieCount_; }
  void DetectedCookieCount(int32_t value) { detectedCookieCount_ = value; }
  int32_t DetectedFileCount() const { return detectedFileCount_; }
  void DetectedFileCount(int32_t value) { detectedFileCount_ = value; }
  int32_t DetectedRegistryCount() const { return detectedRegistryCount_; }
  void DetectedRegistryCount(int32_t value) { detectedRegistryCount_ = value; }

  // Created empty on first use.
  const std::shared_ptr<DetectedThreatCollection>& DetectedThreats();
  void DetectedThreats(std::shared_ptr<DetectedThreatCollection> value) {
    detectedThreats_ = std::move(value);
  }
  // The event source the caller connects to; no object means nobody listens.
  const std::shared_ptr<ScannerCallback>& Callback() const { return callback_; }
  void Callback(std::shared_ptr<ScannerCallback> value) { callback_ = std::move(value); }

  // "D days H hrs M mins S secs " from StartDate to EndDate; "" for no (or negative) time.
  std::string TotalScanTime();

  // Announces an item: first asks the callback whether to abort (a true answer sets the abort
  // flag and ends the call), then raises StartingLocation and counts one scanned item of the
  // scan type.
  void EventStartingLocation(const std::string& szLocation, enScanType ScanType);
  // Raises ThreatDetected and counts one detected location of the scan type.
  void EventThreatDetected(const std::string& szLocation, enScanType ScanType, int32_t ThreatID);
  // Sets the abort flag, raises ScanAborted and stores the reason (kDefaultAbortReason for "").
  void EventScanAborted(const std::string& szReason);

  // Filing: an ignored threat ID or a location the threat holds already changes nothing; else
  // the threat is filed on its first hit (with its catalog ThreatLite), the location appended,
  // and ThreatDetected raised.
  // Every call appends a cookie location.
  void AddDetectedThreatCookie(enScanType ScanType, int32_t ThreatID, std::string_view Cookie,
                               std::string_view FilePath);
  // A "~" path is taken in its long form; a path naming a folder is filed as a folder; a path
  // naming nothing is not filed.
  void AddDetectedThreatFile(enScanType ScanType, int32_t ThreatID, std::string_view MD5,
                             std::string_view FilePath);
  void AddDetectedThreatFolder(enScanType ScanType, int32_t ThreatID, std::string_view FolderPath);
  void AddDetectedThreatRegKey(enScanType ScanType, int32_t ThreatID, int32_t RegHive,
                               std::string_view Regkey, std::string_view RegValueName = "",
                               std::string_view RegValueData = "");
  // The given object itself is filed.
  void AddDetectedThreatCustom(enScanType ScanType, int32_t ThreatID,
                               std::shared_ptr<ThreatLocationCustom> oThreatLocationCustom);

  // The DetectedFilePath of the threat's last cookie (file) location whose Cookie (MD5) equals
  // the argument ignoring case; "" when none.
  std::string GetFilePathFromDetectedCookie(int32_t ThreatID, std::string_view Cookie);
  std::string GetFilePathFromDetectedFile(int32_t ThreatID, std::string_view MD5);

  // The scan results XML (lines ended by CR LF, the last without); "" when it cannot be built
  // (for example a detection whose threat is missing from the catalog).
  std::string GetScanResultsXML();

 private:
  bool DetectedFileLocationExists(const DetectedThreat& detection, std::string_view path) const;
  bool DetectedFolderLocationExists(const DetectedThreat& detection, std::string_view path) const;
  bool DetectedRegKeyLocationExists(const DetectedThreat& detection, int32_t hive,
                                    std::string_view key, std::string_view valueName,
                                    std::string_view valueData) const;
  bool DetectedCustomLocationExists(const DetectedThreat& detection, int32_t customID) const;
  bool DetectedThreatExists(std::string_view key);
  // The detection of ThreatID, filed now with ScanType when it is new.
  DetectedThreat& FileDetection(enScanType ScanType, int32_t ThreatID);
  void FileFolder(enScanType ScanType, int32_t ThreatID, std::string_view FolderPath);

  std::string scanID_;
  Date startDate_;
  Date endDate_;
  std::string abortReason_;
  bool isScheduledScan_ = false;
  std::shared_ptr<clsFolderPaths> folderPaths_;
  int32_t scannedProcessCount_ = 0;
  int32_t scannedCookieCount_ = 0;
  int32_t scannedFileCount_ = 0;
  int32_t scannedRegistryCount_ = 0;
  int32_t detectedProcessCount_ = 0;
  int32_t detectedCookieCount_ = 0;
  int32_t detectedFileCount_ = 0;
  int32_t detectedRegistryCount_ = 0;
  std::shared_ptr<DetectedThreatCollection> detectedThreats_;
  std::shared_ptr<ScannerCallback> callback_;
};

// Replaces & " ' < > by their entities, the ampersand first; a character XML cannot carry
// (control characters other than tab, CR and LF, bytes that are no UTF-8) becomes U+FFFD.
std::string EscapeXml(std::string_view text);

}  // namespace vornex
