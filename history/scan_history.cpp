/*
 * Keeps scan records in the engine state's scanHistoryData tree. Under kScanHistoryRoot there is
 * one record per scan, keyed by its scan ID; the root also holds a totals collection and the last
 * scan ID. Add turns a Scan into a record of texts, counts stored as decimal texts and one entry
 * per detection keyed by ThreatKey, and GetScanHistoryDetail reads a record back into a
 * ScanHistoryDetail with rebuilt DetectedThreat objects. Each ScanHistory method body runs under
 * Trap or TrapWithContext, so an unloaded history or a malformed entry is logged, and the caller
 * gets an empty, null or zero result. Every change to the tree is followed by a save through
 * modDataManager.
 */
#include "history/scan_history.h"

#include <limits>

#include "base/error.h"
#include "base/variant.h"
#include "catalog/threat_lite.h"
#include "catalog/threat_summary.h"
#include "engine/state.h"
#include "platform/helper.h"
#include "scan/scan.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex {
namespace {

constexpr std::string_view kModule = "ScanHistory";

// Scan record keys.
constexpr std::string_view kScanIDKey = "ScanID";
constexpr std::string_view kStartDateKey = "StartDate";
constexpr std::string_view kEndDateKey = "EndDate";
constexpr std::string_view kAbortReasonKey = "AbortReason";
constexpr std::string_view kIsScheduledScanKey = "IsScheduledScan";
constexpr std::string_view kScannedProcessCountKey = "ScannedProcessCount";
constexpr std::string_view kScannedCookieCountKey = "ScannedCookieCount";
constexpr std::string_view kScannedFileCountKey = "ScannedFileCount";
constexpr std::string_view kScannedRegistryCountKey = "ScannedRegistryCount";
constexpr std::string_view kDetectedProcessCountKey = "DetectedProcessCount";
constexpr std::string_view kDetectedCookieCountKey = "DetectedCookieCount";
constexpr std::string_view kDetectedFileCountKey = "DetectedFileCount";
constexpr std::string_view kDetectedRegistryCountKey = "DetectedRegistryCount";
constexpr std::string_view kDetectedThreatsKey = "DetectedThreats";

// Detected-threat entry keys.
constexpr std::string_view kScanTypeKey = "ScanType";
constexpr std::string_view kThreatIDKey = "ThreatID";
constexpr std::string_view kDetectedThreatActionKey = "DetectedThreatAction";
constexpr std::string_view kThreatLiteKey = "ThreatLite";
constexpr std::string_view kThreatLocationCookiesKey = "ThreatLocationCookies";
constexpr std::string_view kThreatLocationFilesKey = "ThreatLocationFiles";
constexpr std::string_view kThreatLocationFoldersKey = "ThreatLocationFolders";
constexpr std::string_view kThreatLocationRegKeysKey = "ThreatLocationRegKeys";
constexpr std::string_view kThreatLocationCustomsKey = "ThreatLocationCustoms";

// Location entry keys; each list numbers its entries "TL1", "TL2", ...
constexpr std::string_view kLocationKeyPrefix = "TL";
constexpr std::string_view kCookieKey = "Cookie";
constexpr std::string_view kDetectedFilePathKey = "DetectedFilePath";
constexpr std::string_view kFileNameKey = "FileName";
constexpr std::string_view kDetectedFolderPathKey = "DetectedFolderPath";
constexpr std::string_view kFolderPathKey = "FolderPath";
constexpr std::string_view kRegHiveKey = "RegHive";
constexpr std::string_view kRegKeyKey = "RegKey";
constexpr std::string_view kRegValueNameKey = "RegValueName";
constexpr std::string_view kRegValueDataKey = "RegValueData";
constexpr std::string_view kCustomIDKey = "CustomID";
constexpr std::string_view kCleanPriorityKey = "CleanPriority";
constexpr std::string_view kCustomData1Key = "CustomData1";
constexpr std::string_view kCustomData2Key = "CustomData2";
constexpr std::string_view kCustomData3Key = "CustomData3";
constexpr std::string_view kDisplayDataKey = "DisplayData";

// The error is thrown here and caught by the caller's Trap, which logs it.
[[noreturn]] void ThrowNotLoaded() {
  throw EngineError(kErrNoObject, "Object variable not set: the scan history is not loaded");
}

// Nothing in this file loads the history on demand; only ScanHistory's constructor does. Before
// that, any access ends in this error.
KVCollection& Root() {
  const auto& data = CurrentEngineState().scanHistoryData;
  if (!data) ThrowNotLoaded();
  return *data;
}

// The "ScanHistory" collection of scan records.
KVCollection& Records() {
  auto records = Root().Child(kScanHistoryRoot);
  if (!records) ThrowNotLoaded();
  return *records;
}

void Save() { modDataManager::PersistScanHistoryData(); }

// The nested collection under key; a missing or foreign entry is an error, as reading it is.
std::shared_ptr<KVCollection> ChildOf(const KVCollection& parent, std::string_view key) {
  auto child = parent.Item(Variant(key)).As<KVCollection>();
  if (!child) {
    throw EngineError(kErrTypeMismatch,
                      "Type mismatch: the entry \"" + std::string(key) + "\" is not a collection");
  }
  return child;
}

std::string TextOf(const KVCollection& c, std::string_view key) {
  return c.Item(Variant(key)).AsString();
}
int32_t LongOf(const KVCollection& c, std::string_view key) {
  return c.Item(Variant(key)).AsLong();
}

void AddText(KVCollection& c, std::string_view key, std::string text) {
  c.Add(Variant(std::move(text)), std::string(key));
}
void AddLong(KVCollection& c, std::string_view key, int32_t value) {
  c.Add(Variant(value), std::string(key));
}
// Counts are stored as decimal texts, while the values AddLong stores are numbers. LongOf reads
// both kinds back through AsLong.
void AddCount(KVCollection& c, std::string_view key, int32_t value) {
  AddText(c, key, std::to_string(value));
}

// For example, LocationKey(3) gives "TL3".
std::string LocationKey(int32_t number) {
  std::string key(kLocationKeyPrefix);
  key += std::to_string(number);
  return key;
}

// One location list of a detection as stored entries, numbered from TL1.
template <class Record, class Fill>
std::shared_ptr<KVCollection> StoreLocations(const std::shared_ptr<Collection<Record>>& list,
                                             Fill&& fill) {
  auto stored = std::make_shared<KVCollection>();
  // A null list still gives an empty collection, so every detection entry holds all five location
  // lists. LoadLocations needs them, because a missing list fails through ChildOf.
  if (!list) return stored;
  int32_t number = 0;
  for (const auto& location : *list) {
    // A null location aborts the whole Add, and Trap logs it. No record is stored in that case.
    if (!location) throw EngineError(kErrNoObject, "Object variable not set");
    auto entry = std::make_shared<KVCollection>();
    fill(*entry, *location);
    stored->Add(std::move(entry), LocationKey(++number));
  }
  return stored;
}

std::shared_ptr<KVCollection> StoreDetection(const DetectedThreat& detection) {
  auto entry = std::make_shared<KVCollection>();
  AddText(*entry, kScanIDKey, detection.ScanID());
  AddLong(*entry, kScanTypeKey, detection.ScanType());
  AddLong(*entry, kThreatIDKey, detection.ThreatID());
  // Only the quarantined and deleted actions are stored as 1 and 2; any other action is stored as
  // 0.
  int32_t action = 0;
  if (detection.DetectedThreatAction() == DetectedThreatActionQuarantined) action = 1;
  if (detection.DetectedThreatAction() == DetectedThreatActionDeleted) action = 2;
  AddLong(*entry, kDetectedThreatActionKey, action);
  // A threat missing from the catalog has no summary; an entry of nothing could not be saved
  // and would cost the whole record, so the entry is left out.
  if (auto summary = modThreats::CreateThreatLiteKVO(detection.ThreatID())) {
    entry->Add(std::move(summary), std::string(kThreatLiteKey));
  }
  entry->Add(StoreLocations(detection.ThreatLocationCookies(),
                            [](KVCollection& e, const ThreatLocationCookie& l) {
                              AddText(e, kCookieKey, l.Cookie());
                              AddText(e, kDetectedFilePathKey, l.DetectedFilePath());
                            }),
             std::string(kThreatLocationCookiesKey));
  entry->Add(StoreLocations(detection.ThreatLocationFiles(),
                            [](KVCollection& e, const ThreatLocationFile& l) {
                              AddText(e, kFileNameKey, l.FileName());
                              AddText(e, kDetectedFilePathKey, l.DetectedFilePath());
                            }),
             std::string(kThreatLocationFilesKey));
  entry->Add(StoreLocations(detection.ThreatLocationFolders(),
                            [](KVCollection& e, const ThreatLocationFolder& l) {
                              AddText(e, kDetectedFolderPathKey, l.DetectedFolderPath());
                              AddText(e, kFolderPathKey, l.FolderPath());
                            }),
             std::string(kThreatLocationFoldersKey));
  entry->Add(StoreLocations(detection.ThreatLocationRegKeys(),
                            [](KVCollection& e, const ThreatLocationRegKey& l) {
                              AddLong(e, kRegHiveKey, l.RegHive());
                              AddText(e, kRegKeyKey, l.Regkey());
                              AddText(e, kRegValueNameKey, l.RegValueName());
                              AddText(e, kRegValueDataKey, l.RegValueData());
                            }),
             std::string(kThreatLocationRegKeysKey));
  entry->Add(StoreLocations(detection.ThreatLocationCustoms(),
                            [](KVCollection& e, const ThreatLocationCustom& l) {
                              AddLong(e, kCustomIDKey, l.CustomID());
                              AddLong(e, kCleanPriorityKey, l.CleanPriority());
                              AddText(e, kCustomData1Key, l.CustomData1());
                              AddText(e, kCustomData2Key, l.CustomData2());
                              AddText(e, kCustomData3Key, l.CustomData3());
                              AddText(e, kDisplayDataKey, l.DisplayData());
                            }),
             std::string(kThreatLocationCustomsKey));
  return entry;
}

// Rebuilds one stored location list into records of the detection.
template <class Record, class Fill>
void LoadLocations(const KVCollection& entry, std::string_view key,
                   const std::shared_ptr<Collection<std::shared_ptr<Record>>>& list, Fill&& fill) {
  // A detection entry that lacks this list makes the whole record fail to load.
  auto stored = ChildOf(entry, key);
  list->Reserve(static_cast<std::size_t>(stored->Count()));
  for (const auto& item : *stored) {
    auto location = item.value.As<KVCollection>();
    if (!location) {
      throw EngineError(kErrTypeMismatch,
                        "Type mismatch: the location \"" + item.key + "\" is not a collection");
    }
    auto record = std::make_shared<Record>();
    fill(*record, *location);
    list->Add(std::move(record));
  }
}

std::shared_ptr<DetectedThreat> LoadDetection(const KVCollection& entry) {
  auto detection = std::make_shared<DetectedThreat>();
  detection->ThreatID(LongOf(entry, kThreatIDKey));
  detection->ScanID(TextOf(entry, kScanIDKey));
  detection->ScanType(static_cast<enScanType>(LongOf(entry, kScanTypeKey)));
  detection->DetectedThreatAction(
      static_cast<enDetectedThreatAction>(LongOf(entry, kDetectedThreatActionKey)));
  LoadLocations(entry, kThreatLocationCookiesKey, detection->ThreatLocationCookies(),
                [](ThreatLocationCookie& l, const KVCollection& e) {
                  l.Cookie(TextOf(e, kCookieKey));
                  l.DetectedFilePath(TextOf(e, kDetectedFilePathKey));
                });
  LoadLocations(entry, kThreatLocationFilesKey, detection->ThreatLocationFiles(),
                [](ThreatLocationFile& l, const KVCollection& e) {
                  l.FileName(TextOf(e, kFileNameKey));
                  l.DetectedFilePath(TextOf(e, kDetectedFilePathKey));
                });
  LoadLocations(entry, kThreatLocationFoldersKey, detection->ThreatLocationFolders(),
                [](ThreatLocationFolder& l, const KVCollection& e) {
                  l.DetectedFolderPath(TextOf(e, kDetectedFolderPathKey));
                  l.FolderPath(TextOf(e, kFolderPathKey));
                });
  LoadLocations(entry, kThreatLocationRegKeysKey, detection->ThreatLocationRegKeys(),
                [](ThreatLocationRegKey& l, const KVCollection& e) {
                  l.RegHive(LongOf(e, kRegHiveKey));
                  l.Regkey(TextOf(e, kRegKeyKey));
                  l.RegValueName(TextOf(e, kRegValueNameKey));
                  l.RegValueData(TextOf(e, kRegValueDataKey));
                });
  LoadLocations(entry, kThreatLocationCustomsKey, detection->ThreatLocationCustoms(),
                [](ThreatLocationCustom& l, const KVCollection& e) {
                  l.CustomID(LongOf(e, kCustomIDKey));
                  l.CleanPriority(static_cast<enCustomCleanPriority>(LongOf(e, kCleanPriorityKey)));
                  l.CustomData1(TextOf(e, kCustomData1Key));
                  l.CustomData2(TextOf(e, kCustomData2Key));
                  l.CustomData3(TextOf(e, kCustomData3Key));
                  l.DisplayData(TextOf(e, kDisplayDataKey));
                });
  // The summary is optional in an entry. When one comes back, it is given the detection's
  // ThreatID.
  auto lite = modThreats::GetThreatLiteFromKVO(entry.Child(kThreatLiteKey));
  if (lite) lite->ThreatID(detection->ThreatID());
  detection->Threat(std::move(lite));
  return detection;
}

std::shared_ptr<Collection<int32_t>> LoadThreatIDs(const KVCollection& record,
                                                   std::string_view key) {
  auto ids = std::make_shared<Collection<int32_t>>();
  auto stored = ChildOf(record, key);
  ids->Reserve(static_cast<std::size_t>(stored->Count()));
  // The IDs are the stored values; the keys are ThreatKey texts that MarkThreat uses to avoid
  // duplicates.
  for (const auto& item : *stored) ids->Add(item.value.AsLong());
  return ids;
}

Date DateOf(const KVCollection& record, std::string_view key) {
  // A missing key throws through Item, while text that cannot be parsed becomes a default Date.
  return Date::Parse(TextOf(record, key)).value_or(Date());
}

int32_t TotalOf(std::string_view key) {
  auto totals = Root().Child(kScanHistoryTotalsKey);
  // A missing totals collection, or a missing key in it, counts as 0.
  if (!totals) return 0;
  const Variant* value = totals->Find(key);
  return value == nullptr ? 0 : value->AsLong();
}

// Adds increment to a total, creating the totals collection and the entry when absent.
void AddToTotal(std::string_view key, int32_t increment) {
  KVCollection& root = Root();
  auto totals = root.Child(kScanHistoryTotalsKey);
  if (!totals) {
    totals = std::make_shared<KVCollection>();
    root.Add(totals, std::string(kScanHistoryTotalsKey));
  }
  if (const Variant* value = totals->Find(key)) {
    int32_t total = value->AsLong();
    // Both callers pass an increment of at least 1, so max - increment cannot overflow. For
    // example, a total of 2147483647 plus 1 throws; Trap logs the error and the total stays as it
    // was.
    if (total > std::numeric_limits<int32_t>::max() - increment) {
      throw EngineError(kErrOverflow, "Overflow");
    }
    totals->SetItem(Variant(key), Variant(total + increment));
  } else {
    // The first increment becomes the total itself.
    totals->Add(Variant(increment), std::string(key));
  }
  Save();
}

}  // namespace

// ---- ScanHistoryDetail ----------------------------------------------------------------------

int32_t ScanHistoryDetail::GetTotalDetectedLocationsCount() const {
  // The sum is taken in 64 bits so four 32-bit counts cannot overflow. A sum outside the 32-bit
  // range returns 0, so 2147483647 + 1 gives 0.
  int64_t sum = static_cast<int64_t>(detectedProcessCount_) + detectedCookieCount_ +
                detectedFileCount_ + detectedRegistryCount_;
  if (sum > std::numeric_limits<int32_t>::max() || sum < std::numeric_limits<int32_t>::min()) {
    return 0;
  }
  return static_cast<int32_t>(sum);
}

std::string ScanHistoryDetail::TotalScanTime() const {
  return modHelper::GetTotalTimeDispaly(startDate_, endDate_);
}

// ---- ScanHistory ----------------------------------------------------------------------------

ScanHistory::ScanHistory() {
  Trap(kModule, "Class_Initialize", [] {
    if (!modDataManager::IsInitializedScanHistoryData()) {
      modDataManager::InitializeScanHistoryData();
    }
  });
}

int32_t ScanHistory::Add(const std::shared_ptr<Scan>& oScan) {
  Trap(kModule, "Add", [&] {
    // A null scan is logged, and nothing is stored.
    if (!oScan) throw EngineError(kErrNoObject, "Object variable not set");
    Scan& scan = *oScan;
    KVCollection& records = Records();
    auto record = std::make_shared<KVCollection>();
    AddText(*record, kScanIDKey, scan.ScanID());
    AddText(*record, kStartDateKey, scan.StartDate().ToString());
    AddText(*record, kEndDateKey, scan.EndDate().ToString());
    AddText(*record, kAbortReasonKey, scan.AbortReason());
    record->Add(Variant(scan.IsScheduledScan()), std::string(kIsScheduledScanKey));
    AddCount(*record, kScannedProcessCountKey, scan.ScannedProcessCount());
    AddCount(*record, kScannedCookieCountKey, scan.ScannedCookieCount());
    AddCount(*record, kScannedFileCountKey, scan.ScannedFileCount());
    AddCount(*record, kScannedRegistryCountKey, scan.ScannedRegistryCount());
    AddCount(*record, kDetectedProcessCountKey, scan.DetectedProcessCount());
    AddCount(*record, kDetectedCookieCountKey, scan.DetectedCookieCount());
    AddCount(*record, kDetectedFileCountKey, scan.DetectedFileCount());
    AddCount(*record, kDetectedRegistryCountKey, scan.DetectedRegistryCount());

    const auto& detections = scan.DetectedThreats();
    auto stored = std::make_shared<KVCollection>();
    for (const auto& detection : *detections) {
      if (!detection) throw EngineError(kErrNoObject, "Object variable not set");
      stored->Add(StoreDetection(*detection), ThreatKey(detection->ThreatID()));
    }
    record->Add(std::move(stored), std::string(kDetectedThreatsKey));
    // Both mark lists are created empty up front, so MarkThreat can find them and LoadThreatIDs
    // does not fail on a new record.
    record->Add(std::make_shared<KVCollection>(), std::string(kQuarantinedThreatsKey));
    record->Add(std::make_shared<KVCollection>(), std::string(kDeletedThreatsKey));

    // The record is saved before the totals and the last ID. If a totals step fails, the record
    // stays saved but SetLastScanID is not reached.
    records.Add(std::move(record), scan.ScanID());
    Save();
    AddTotalScansRun();
    // The guard is needed because AddTotalThreatsDetected would count 0 as 1.
    if (detections->Count() >= 1) AddTotalThreatsDetected(detections->Count());
    SetLastScanID(scan.ScanID());
  });
  return 0;
}

int32_t ScanHistory::AddQuarantinedThreat(std::string_view ScanID, int32_t ThreatID) {
  // With requireRecord set, an unknown scan ID returns quietly and nothing is logged.
  return MarkThreat("AddQuarantinedThreat", kQuarantinedThreatsKey, DetectedThreatActionQuarantined,
                    true, ScanID, ThreatID);
}

int32_t ScanHistory::AddDeletedThreat(std::string_view ScanID, int32_t ThreatID) {
  // Deleting looks the record up without testing for it first: an unknown scan is logged.
  return MarkThreat("AddDeletedThreat", kDeletedThreatsKey, DetectedThreatActionDeleted, false,
                    ScanID, ThreatID);
}

int32_t ScanHistory::MarkThreat(std::string_view procedure, std::string_view listKey,
                                enDetectedThreatAction action, bool requireRecord,
                                std::string_view ScanID, int32_t ThreatID) {
  TrapWithContext(
      kModule, procedure,
      [&] {
        // An empty scan ID marks nothing, and nothing is logged.
        if (ScanID.empty()) return;
        KVCollection& records = Records();
        if (requireRecord && !records.Exists(ScanID)) return;
        auto record = ChildOf(records, ScanID);
        std::string key = ThreatKey(ThreatID);
        // Marking twice (a threat restored and removed again) keeps one mark.
        auto marked = record->Child(listKey);
        // A record without this list gets no mark, but the action of its detection is still
        // updated below.
        if (marked && !marked->Exists(key)) {
          marked->Add(Variant(ThreatID), key);
          Save();
        }
        auto detections = record->Child(kDetectedThreatsKey);
        // The detection is found by the same ThreatKey that Add used as its key.
        auto entry = detections ? detections->Child(key) : nullptr;
        if (entry) {
          // The enum value is stored as it is here, unlike StoreDetection, which maps actions to
          // 0, 1 or 2.
          Variant value(static_cast<int32_t>(action));
          if (entry->Exists(kDetectedThreatActionKey)) {
            entry->SetItem(Variant(kDetectedThreatActionKey), value);
          } else {
            entry->Add(value, std::string(kDetectedThreatActionKey));
          }
          Save();
        }
      },
      [&] { return ":ScanID=" + std::string(ScanID) + "::ThreatID=" + std::to_string(ThreatID); });
  return 0;
}

void ScanHistory::Delete(std::string_view ScanID) {
  Trap(kModule, "Delete", [&] {
    KVCollection& records = Records();
    // An empty scan ID clears every record. The totals and the last scan ID are kept, because they
    // sit at the root.
    if (ScanID.empty()) {
      records.Clear();
    } else {
      // An unknown ID returns before the save, so the file is left alone.
      if (!records.Exists(ScanID)) return;
      records.Remove(records.Index(ScanID));
    }
    Save();
  });
}

void ScanHistory::Truncate() {
  Trap(kModule, "Truncate", [&] {
    auto last = GetLastScanHistoryDetail();
    // With no last scan to keep, nothing is known to be old: keep everything.
    if (!last) return;
    const std::string& keep = last->ScanID();
    KVCollection& records = Records();
    // The loop runs backwards so that removing position i does not move any position still to be
    // visited. Entries that are not collections, and records without a ScanID, are kept.
    for (int32_t i = records.Count(); i >= 1; --i) {
      auto record = records.Item(Variant(i)).As<KVCollection>();
      if (!record) continue;
      const Variant* id = record->Find(kScanIDKey);
      if (id != nullptr && id->AsString() != keep) records.Remove(i);
    }
    Save();
  });
}

std::shared_ptr<ScanHistoryDetail> ScanHistory::GetScanHistoryDetail(std::string_view ScanID) {
  std::shared_ptr<ScanHistoryDetail> result;
  Trap(kModule, "GetScanHistoryDetail", [&] {
    KVCollection& records = Records();
    // An unknown ID gives a null result and logs nothing; a record that exists but is malformed is
    // logged.
    if (!records.Exists(ScanID)) return;
    auto record = ChildOf(records, ScanID);
    auto detail = std::make_shared<ScanHistoryDetail>();
    detail->scanID_ = TextOf(*record, kScanIDKey);
    detail->startDate_ = DateOf(*record, kStartDateKey);
    detail->endDate_ = DateOf(*record, kEndDateKey);
    detail->abortReason_ = TextOf(*record, kAbortReasonKey);
    detail->isScheduledScan_ = record->Item(Variant(kIsScheduledScanKey)).AsBool();
    detail->scannedProcessCount_ = LongOf(*record, kScannedProcessCountKey);
    detail->scannedCookieCount_ = LongOf(*record, kScannedCookieCountKey);
    detail->scannedFileCount_ = LongOf(*record, kScannedFileCountKey);
    detail->scannedRegistryCount_ = LongOf(*record, kScannedRegistryCountKey);
    detail->detectedProcessCount_ = LongOf(*record, kDetectedProcessCountKey);
    detail->detectedCookieCount_ = LongOf(*record, kDetectedCookieCountKey);
    detail->detectedFileCount_ = LongOf(*record, kDetectedFileCountKey);
    detail->detectedRegistryCount_ = LongOf(*record, kDetectedRegistryCountKey);
    // Detections are rebuilt in their stored order, and a non-collection entry fails the whole
    // record.
    for (const auto& item : *ChildOf(*record, kDetectedThreatsKey)) {
      auto entry = item.value.As<KVCollection>();
      if (!entry) {
        throw EngineError(kErrTypeMismatch,
                          "Type mismatch: the detection \"" + item.key + "\" is not a collection");
      }
      detail->detectedThreats_->Add(LoadDetection(*entry));
    }
    detail->quarantinedThreats_ = LoadThreatIDs(*record, kQuarantinedThreatsKey);
    detail->deletedThreats_ = LoadThreatIDs(*record, kDeletedThreatsKey);
    result = std::move(detail);
  });
  return result;
}

std::shared_ptr<ScanHistoryDetailList> ScanHistory::GetScanHistoryDetails() {
  std::shared_ptr<ScanHistoryDetailList> result;
  Trap(kModule, "GetScanHistoryDetails", [&] {
    KVCollection& records = Records();
    auto details = std::make_shared<ScanHistoryDetailList>();
    details->Reserve(static_cast<std::size_t>(records.Count()));
    // A 32-bit position: the history may hold more than 32,767 records.
    for (int32_t i = 1; i <= records.Count(); ++i) {
      // Each record is loaded by its key under its own Trap. A record that fails is logged, comes
      // back null and is left out of the list.
      if (auto detail = GetScanHistoryDetail(records.Keys(i))) details->Add(std::move(detail));
    }
    result = std::move(details);
  });
  return result;
}

std::shared_ptr<ScanHistoryDetailList> ScanHistory::GetScanHistoryDetailsByDate(int16_t intYear,
                                                                                int16_t intMonth,
                                                                                int16_t intDay) {
  std::shared_ptr<ScanHistoryDetailList> result;
  Trap(kModule, "GetScanHistoryDetailsByDate", [&] {
    // A part that is 0 or negative matches any value. For example, (2026, 0, 12) picks every scan
    // that started on the 12th of any month in 2026.
    auto all = GetScanHistoryDetails();
    if (!all) return;
    auto chosen = std::make_shared<ScanHistoryDetailList>();
    for (const auto& detail : *all) {
      Date::Parts p = detail->StartDate().Split();
      if (intYear > 0 && p.year != intYear) continue;
      if (intMonth > 0 && p.month != intMonth) continue;
      if (intDay > 0 && p.day != intDay) continue;
      chosen->Add(detail);
    }
    result = std::move(chosen);
  });
  return result;
}

std::string ScanHistory::GetScanIDByThreatID(int32_t ThreatID) {
  std::string scanID;
  Trap(kModule, "GetScanIDByThreatID", [&] {
    // The stored detections answer directly, newest record first, without rebuilding every
    // record: the cleaner asks this once per threat it removes.
    KVCollection& records = Records();
    std::string key = ThreatKey(ThreatID);
    // Records are searched from the last added back to the first. A match needs both the entry
    // under the threat key and an equal stored ThreatID.
    for (int32_t i = records.Count(); i >= 1; --i) {
      auto record = records.Item(Variant(i)).As<KVCollection>();
      if (!record) continue;
      auto detections = record->Child(kDetectedThreatsKey);
      if (!detections) continue;
      bool found = false;
      if (auto entry = detections->Child(key)) {
        const Variant* id = entry->Find(kThreatIDKey);
        found = id != nullptr && id->AsLong() == ThreatID;
      }
      if (!found) continue;
      const Variant* id = record->Find(kScanIDKey);
      if (id == nullptr) continue;
      scanID = id->AsString();
      return;
    }
  });
  return scanID;
}

std::shared_ptr<ScanHistoryDetail> ScanHistory::GetLastScanHistoryDetail() {
  std::shared_ptr<ScanHistoryDetail> result;
  Trap(kModule, "GetLastScanHistoryDetail", [&] {
    // The stored last ID is tried first. When it is empty or unknown, the record with the latest
    // end date wins; on equal dates the earlier record is kept, and one whose end date is not
    // after a default Date is never chosen.
    std::string lastID = GetLastScanID();
    if (!lastID.empty()) {
      if (auto detail = GetScanHistoryDetail(lastID)) {
        result = std::move(detail);
        return;
      }
    }
    auto all = GetScanHistoryDetails();
    if (!all) return;
    Date latest;
    for (const auto& detail : *all) {
      if (detail->EndDate() > latest) {
        latest = detail->EndDate();
        result = detail;
      }
    }
  });
  return result;
}

int32_t ScanHistory::Count() {
  int32_t count = 0;
  Trap(kModule, "Count", [&] { count = Records().Count(); });
  return count;
}

std::string ScanHistory::GetLastScanDate() {
  std::string text;
  Trap(kModule, "GetLastScanDate", [&] {
    // The text stays empty when there is no last scan.
    if (auto last = GetLastScanHistoryDetail()) text = last->StartDate().ToString();
  });
  return text;
}

int32_t ScanHistory::TotalScansRun() {
  int32_t total = 0;
  Trap(kModule, "TotalScansRun", [&] { total = TotalOf(kTotalScansRunKey); });
  return total;
}

void ScanHistory::AddTotalScansRun() {
  Trap(kModule, "AddTotalScansRun", [&] { AddToTotal(kTotalScansRunKey, 1); });
}

int32_t ScanHistory::TotalThreatsDetected() {
  int32_t total = 0;
  Trap(kModule, "TotalThreatsDetected", [&] { total = TotalOf(kTotalThreatsDetectedKey); });
  return total;
}

void ScanHistory::AddTotalThreatsDetected(int32_t Count) {
  Trap(kModule, "AddTotalThreatsDetected",
       [&] { AddToTotal(kTotalThreatsDetectedKey, Count > 0 ? Count : 1); });
}

std::string ScanHistory::GetLastScanID() {
  std::string id;
  Trap(kModule, "GetLastScanID", [&] {
    // A missing key leaves the ID empty.
    if (const Variant* value = Root().Find(kLastScanIDKey)) id = value->AsString();
  });
  return id;
}

void ScanHistory::SetLastScanID(std::string_view ScanID) {
  Trap(kModule, "SetLastScanID", [&] {
    KVCollection& root = Root();
    // The ID is replaced when the key is present and added otherwise; the change is saved either
    // way.
    if (root.Exists(kLastScanIDKey)) {
      root.SetItem(Variant(kLastScanIDKey), Variant(ScanID));
    } else {
      root.Add(Variant(ScanID), std::string(kLastScanIDKey));
    }
    Save();
  });
}

}  // namespace vornex
