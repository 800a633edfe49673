// Quarantine: the store of quarantine records in the quarantine data file — adding (with the
// merge of an earlier record of the same threat), look-ups, listings, restore and destroy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/collection.h"
#include "base/object.h"
#include "base/variant.h"
#include "clean/result_codes.h"
#include "quarantine/quarantine_threat.h"

namespace vornex {

// Entries of a stored record, and of its location entries, in the order they are written.
inline constexpr std::string_view kQuarantineThreatIDKey = "QuarantineThreatID";
inline constexpr std::string_view kQuarantineThreatIDThreatKey = "ThreatID";
inline constexpr std::string_view kQuarantineThreatNameKey = "ThreatName";
inline constexpr std::string_view kQuarantineScanIDKey = "ScanID";
inline constexpr std::string_view kQuarantineDateKey = "QuarantineDate";
inline constexpr std::string_view kQuarantinePathKey = "QuarantinePath";
inline constexpr std::string_view kQuarantineThreatLiteKey = "ThreatLite";
inline constexpr std::string_view kQThreatLocationCookiesKey = "QThreatLocationCookies";
inline constexpr std::string_view kQThreatLocationFilesKey = "QThreatLocationFiles";
inline constexpr std::string_view kQThreatLocationFoldersKey = "QThreatLocationFolders";
inline constexpr std::string_view kQThreatLocationRegKeysKey = "QThreatLocationRegKeys";
inline constexpr std::string_view kQThreatLocationSpecialsKey = "QThreatLocationSpecials";
inline constexpr std::string_view kOriginalFilePathKey = "OriginalFilePath";
inline constexpr std::string_view kQuarantineFileNameKey = "QuarantineFileName";
inline constexpr std::string_view kActionRegisterFileKey = "ActionRegisterFile";
inline constexpr std::string_view kRestoreOrderKey = "RestoreOrder";
inline constexpr std::string_view kThreatFileTypeKey = "ThreatFileType";
inline constexpr std::string_view kOriginalFolderPathKey = "OriginalFolderPath";
inline constexpr std::string_view kRegHiveKey = "RegHive";
inline constexpr std::string_view kRegKeyKey = "RegKey";
inline constexpr std::string_view kRegValueNameKey = "RegValueName";
inline constexpr std::string_view kRegValueDataKey = "RegValueData";
inline constexpr std::string_view kRegValueDataTypeKey = "RegValueDataType";
inline constexpr std::string_view kQSpecialTypeKey = "QSpecialType";
inline constexpr std::string_view kData1Key = "Data1";
inline constexpr std::string_view kData2Key = "Data2";
inline constexpr std::string_view kData3Key = "Data3";
inline constexpr std::string_view kData4Key = "Data4";

using QuarantineThreatList = Collection<std::shared_ptr<QuarantineThreat>>;

// Keeps nothing of its own: every object works on the engine's loaded quarantine data, which
// creating one loads when it is not loaded and releasing one releases. Every change is saved
// before the call returns. Errors are logged under module "Quarantine" and the operation's
// name; the operation then returns what it had (no object, false, 0, "" or the partial list).
class Quarantine : public Object {
 public:
  Quarantine();
  ~Quarantine() override;
  Quarantine(const Quarantine&) = delete;
  Quarantine& operator=(const Quarantine&) = delete;

  // Stores the record under its QuarantineThreatID; errInvalidThreatID for ThreatID 0. An
  // earlier record of the same threat is merged into it first: its copies move into the new
  // record's folder, its locations follow the new record's own, and it is deleted with its
  // folder. A record merged into itself gains no second copy of its entries.
  enQuarantineErrors Add(const std::shared_ptr<QuarantineThreat>& oQuarantineThreat);
  // Removes the record (not its folder); errNone in every case.
  enQuarantineErrors Delete(std::string_view QuarantineThreatID);
  // A fresh copy of the stored record; no object when it is absent or not completely readable.
  std::shared_ptr<QuarantineThreat> GetQuarantineThreat(std::string_view QuarantineThreatID);
  // The first stored record of the threat, or no object.
  std::shared_ptr<QuarantineThreat> GetQuarantineThreatByThreatID(int32_t ThreatID);
  // Every record, in storage order.
  std::shared_ptr<QuarantineThreatList> GetQuarantineThreats();
  // The records of the scan (compared ignoring case).
  std::shared_ptr<QuarantineThreatList> GetQuarantineThreatsByScanID(std::string_view ScanID);
  // The category filter is not provided: always no object.
  std::shared_ptr<QuarantineThreatList> GetQuarantineThreatsByCategory(std::string_view Category);
  // The records whose QuarantineDate is a date matching every filter above 0.
  std::shared_ptr<QuarantineThreatList> GetQuarantineThreatsByDate(int16_t intYear = 0,
                                                                   int16_t intMonth = 0,
                                                                   int16_t intDay = 0);
  bool QuarantineThreatIDExists(std::string_view QuarantineThreatID);
  bool QuarantineThreatExists(int32_t ThreatID);
  // The key of the first stored record of the threat; "" when there is none.
  std::string GetQuarantineThreatIDFromThreatID(int32_t ThreatID);
  int32_t Count();

  // The keys of every stored record, in storage order, readable or not.
  std::vector<std::string> GetQuarantineThreatIDs();

  // Puts the threat back where it was and deletes the record; errInvalidThreatID when there is
  // no readable record with a threat ID, or when its paths lead outside its quarantine folder.
  // errRestoreRebootRequired when some items could not be put back (their place is taken, their
  // folder cannot be made, the file is in use): the record then holds just those items, with
  // their copies, for a later restore or destroy.
  enQuarantineErrors RestoreThreat(std::string_view QuarantineThreatID);
  // Deletes the record's quarantine folder and the record: Integer 0, or Long 100 when there is
  // nothing to destroy or the record's paths lead outside its quarantine folder.
  Variant DestoryThreat(std::string_view QuarantineThreatID);

 private:
  // Positions (from 0, in stored order) of the location entries of a record, per list.
  struct LocationPositions {
    std::vector<std::size_t> cookies, files, folders, regKeys, specials;
  };
  // Takes the entries at the given positions out of the stored record and saves the store.
  void RemoveLocations(std::string_view QuarantineThreatID, const LocationPositions& done);
};

// Empty when the record's paths stay inside its own quarantine folder: its QuarantinePath is a
// folder directly inside the engine's Quarantine folder and every copy name is a plain file
// name. Otherwise the reason it must not be acted upon.
std::string UnsafeQuarantineRecordReason(const QuarantineThreat& q);

}  // namespace vornex
