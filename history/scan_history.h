// ScanHistory: the scan-history data file, one stored record per finished scan with running
// totals and the last scan's ID; ScanHistoryDetail: the read-only view of one stored record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/collection.h"
#include "base/date.h"
#include "base/object.h"
#include "scan/detected_threat.h"

namespace vornex {

class KVCollection;
class Scan;

// Keys of the scan-history file and of its records.
inline constexpr std::string_view kScanHistoryTotalsKey = "ScanHistoryTotals";
inline constexpr std::string_view kTotalScansRunKey = "TotalScansRun";
inline constexpr std::string_view kTotalThreatsDetectedKey = "TotalThreatsDetected";
inline constexpr std::string_view kLastScanIDKey = "LastScanID";
inline constexpr std::string_view kQuarantinedThreatsKey = "QuarantinedThreats";
inline constexpr std::string_view kDeletedThreatsKey = "DeletedThreats";

// A stored record rebuilt for the caller; a fresh object on every request, so changing it
// changes nothing stored.
class ScanHistoryDetail : public Object {
 public:
  const std::string& ScanID() const { return scanID_; }
  // The zero date when the stored text is no valid date.
  Date StartDate() const { return startDate_; }
  Date EndDate() const { return endDate_; }
  const std::string& AbortReason() const { return abortReason_; }
  bool IsScheduledScan() const { return isScheduledScan_; }
  int32_t ScannedProcessCount() const { return scannedProcessCount_; }
  int32_t ScannedCookieCount() const { return scannedCookieCount_; }
  int32_t ScannedFileCount() const { return scannedFileCount_; }
  int32_t ScannedRegistryCount() const { return scannedRegistryCount_; }
  int32_t DetectedProcessCount() const { return detectedProcessCount_; }
  int32_t DetectedCookieCount() const { return detectedCookieCount_; }
  int32_t DetectedFileCount() const { return detectedFileCount_; }
  int32_t DetectedRegistryCount() const { return detectedRegistryCount_; }
  // The stored detections with their locations (MD5 and the other fields the history does not
  // keep stay empty) and their stored threat summaries.
  const std::shared_ptr<DetectedThreatCollection>& DetectedThreats() const {
    return detectedThreats_;
  }
  // Threat IDs, in the order they were marked.
  const std::shared_ptr<Collection<int32_t>>& QuarantinedThreats() const {
    return quarantinedThreats_;
  }
  const std::shared_ptr<Collection<int32_t>>& DeletedThreats() const { return deletedThreats_; }

  // The sum of the four detected counts; 0 when it overflows 32 bits.
  int32_t GetTotalDetectedLocationsCount() const;
  // The duration text of Scan.TotalScanTime for the stored dates.
  std::string TotalScanTime() const;

 private:
  friend class ScanHistory;

  std::string scanID_;
  Date startDate_;
  Date endDate_;
  std::string abortReason_;
  bool isScheduledScan_ = false;
  int32_t scannedProcessCount_ = 0;
  int32_t scannedCookieCount_ = 0;
  int32_t scannedFileCount_ = 0;
  int32_t scannedRegistryCount_ = 0;
  int32_t detectedProcessCount_ = 0;
  int32_t detectedCookieCount_ = 0;
  int32_t detectedFileCount_ = 0;
  int32_t detectedRegistryCount_ = 0;
  std::shared_ptr<DetectedThreatCollection> detectedThreats_ =
      std::make_shared<DetectedThreatCollection>();
  std::shared_ptr<Collection<int32_t>> quarantinedThreats_ =
      std::make_shared<Collection<int32_t>>();
  std::shared_ptr<Collection<int32_t>> deletedThreats_ = std::make_shared<Collection<int32_t>>();
};

using ScanHistoryDetailList = Collection<std::shared_ptr<ScanHistoryDetail>>;

// Keeps nothing of its own: every object works on the engine's loaded scan-history file, which
// creating one loads when it is not loaded. Every change is saved before the call returns.
// Errors are logged under module "ScanHistory" and the operation's name; the operation then
// returns 0, "", or no object (no collection).
class ScanHistory : public Object {
 public:
  ScanHistory();

  // Files a finished scan: its record (with the threat summaries of its detections), the
  // totals and the last scan ID. Returns 0.
  int32_t Add(const std::shared_ptr<Scan>& oScan);
  // Marks a threat of a filed scan as quarantined (deleted). An empty ScanID does nothing; a
  // ScanID that is not filed changes nothing (AddDeletedThreat logs it). Return 0.
  int32_t AddQuarantinedThreat(std::string_view ScanID, int32_t ThreatID);
  int32_t AddDeletedThreat(std::string_view ScanID, int32_t ThreatID);
  // Removes one record, or all records for an empty ScanID; totals stay. An absent ScanID
  // changes nothing.
  void Delete(std::string_view ScanID = "");
  // Keeps only the last scan's record (and records without a "ScanID" entry).
  void Truncate();

  std::shared_ptr<ScanHistoryDetail> GetScanHistoryDetail(std::string_view ScanID);
  // Every record, in storage order.
  std::shared_ptr<ScanHistoryDetailList> GetScanHistoryDetails();
  // The records whose StartDate matches every filter above 0 (year, month, day of month).
  std::shared_ptr<ScanHistoryDetailList> GetScanHistoryDetailsByDate(int16_t intYear = 0,
                                                                     int16_t intMonth = 0,
                                                                     int16_t intDay = 0);
  // The ScanID of the last-filed record that detected ThreatID; "" when none did.
  std::string GetScanIDByThreatID(int32_t ThreatID);
  // The record of GetLastScanID(), else the record with the latest EndDate; no object when none.
  std::shared_ptr<ScanHistoryDetail> GetLastScanHistoryDetail();
  // Number of records.
  int32_t Count();
  // StartDate of GetLastScanHistoryDetail() as general date text.
  std::string GetLastScanDate();
  int32_t TotalScansRun();
  void AddTotalScansRun();
  int32_t TotalThreatsDetected();
  // Adds Count, or 1 when Count is not above 0.
  void AddTotalThreatsDetected(int32_t Count = 0);
  // "" when no scan was filed.
  std::string GetLastScanID();

 private:
  void SetLastScanID(std::string_view ScanID);
  int32_t MarkThreat(std::string_view procedure, std::string_view listKey,
                     enDetectedThreatAction action, bool requireRecord, std::string_view ScanID,
                     int32_t ThreatID);
};

}  // namespace vornex
