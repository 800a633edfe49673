// The places a detected threat was found in (file, folder, registry entry, cookie, custom
// location), and the enumerations that scans, detections and their locations use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/collection.h"
#include "base/object.h"
#include "catalog/threat_location_types.h"

namespace vornex {

// Sinks receive these as plain numbers: the test sink records the start of a registry location as
// "start:<location>:3".
enum enScanType : int32_t {
  ScanTypeProcesses = 1,
  ScanTypeFiles = 2,
  ScanTypeRegistry = 3,
  ScanTypeCookies = 4,
};

// The values are not contiguous: Unknown is 10 while the others run from 0 to 3, so no array or
// loop should be sized by this type's range.
enum enThreatFileTypes : int32_t {
  ThreatFileTypeGeneral = 0,
  ThreatFileTypeExe = 1,
  ThreatFileTypeDll = 2,
  ThreatFileTypeOCX = 3,
  ThreatFileTypeUnknown = 10,
};

// Pre (0) is what every new custom location starts with.
enum enCustomCleanPriority : int32_t {
  CustomCleanPriorityPre = 0,
  CustomCleanPriorityPost = 1,
};

// No action maps to 0, so a zero-initialized value reads as none.
enum enDetectedThreatAction : int32_t {
  DetectedThreatActionNone = 0,
  DetectedThreatActionQuarantined = 1,
  DetectedThreatActionDeleted = 2,
};

// Each property's getter and setter share one name; setters take strings by value and move them
// into the field, so callers can pass temporaries without a copy.
class ThreatLocationFile : public Object {
 public:
  int32_t ThreatFileID() const { return threatFileID_; }
  void ThreatFileID(int32_t value) { threatFileID_ = value; }
  enThreatFileTypes ThreatFileType() const { return threatFileType_; }
  void ThreatFileType(enThreatFileTypes value) { threatFileType_ = value; }
  const std::string& FileName() const { return fileName_; }
  void FileName(std::string value) { fileName_ = std::move(value); }
  // 32 lower-case hex digits.
  const std::string& MD5() const { return md5_; }
  // Stored as given: nothing here lowers the case or checks the length, so callers must supply the
  // form described above.
  void MD5(std::string value) { md5_ = std::move(value); }
  int32_t CleanOrder() const { return cleanOrder_; }
  void CleanOrder(int32_t value) { cleanOrder_ = value; }
  bool CleanWithoutMD5() const { return cleanWithoutMD5_; }
  void CleanWithoutMD5(bool value) { cleanWithoutMD5_ = value; }
  // The full path where the file was found.
  const std::string& DetectedFilePath() const { return detectedFilePath_; }
  // Set for each detection; the test fixture lists a threat's files by this path alone, in filing
  // order.
  void DetectedFilePath(std::string value) { detectedFilePath_ = std::move(value); }

 private:
  // A new location holds ID 0, the general type, clean order 0 and empty strings until the scan
  // fills it in.
  int32_t threatFileID_ = 0;
  enThreatFileTypes threatFileType_ = ThreatFileTypeGeneral;
  std::string fileName_;
  std::string md5_;
  int32_t cleanOrder_ = 0;
  bool cleanWithoutMD5_ = false;
  std::string detectedFilePath_;
};

// Two paths are kept apart; the test fixture lists a detection's folders by DetectedFolderPath
// alone.
class ThreatLocationFolder : public Object {
 public:
  int32_t ThreatFolderID() const { return threatFolderID_; }
  void ThreatFolderID(int32_t value) { threatFolderID_ = value; }
  const std::string& FolderPath() const { return folderPath_; }
  void FolderPath(std::string value) { folderPath_ = std::move(value); }
  const std::string& DetectedFolderPath() const { return detectedFolderPath_; }
  void DetectedFolderPath(std::string value) { detectedFolderPath_ = std::move(value); }

 private:
  int32_t threatFolderID_ = 0;
  std::string folderPath_;
  std::string detectedFolderPath_;
};

// The test fixture renders each entry as "HIVE\key|value name", so a location that is the key
// itself ends in a bare "|".
class ThreatLocationRegKey : public Object {
 public:
  int32_t ThreatRegKeyID() const { return threatRegKeyID_; }
  void ThreatRegKeyID(int32_t value) { threatRegKeyID_ = value; }
  // The predefined key value of the hive (0x80000002 for the local-machine hive).
  int32_t RegHive() const { return regHive_; }
  void RegHive(int32_t value) { regHive_ = value; }
  const std::string& Regkey() const { return regkey_; }
  // The test fixture joins the hive name, a backslash and this text, so it is expected without the
  // hive prefix.
  void Regkey(std::string value) { regkey_ = std::move(value); }
  // Empty: the location is the key itself.
  const std::string& RegValueName() const { return regValueName_; }
  void RegValueName(std::string value) { regValueName_ = std::move(value); }
  const std::string& RegValueData() const { return regValueData_; }
  void RegValueData(std::string value) { regValueData_ = std::move(value); }

 private:
  int32_t threatRegKeyID_ = 0;
  // Held as int32_t, so hive constants with the high bit set are negative (0x80000002 reads as
  // -2147483646); compare against static_cast<int32_t>(0x8000000Nu), as the test fixture does, and
  // not against the unsigned literal.
  int32_t regHive_ = 0;
  std::string regkey_;
  std::string regValueName_;
  std::string regValueData_;
};

// Cookie holds the site text and DetectedFilePath the cookie file; the two are set independently.
class ThreatLocationCookie : public Object {
 public:
  int32_t ThreatCookieID() const { return threatCookieID_; }
  void ThreatCookieID(int32_t value) { threatCookieID_ = value; }
  // The cookie's site text.
  const std::string& Cookie() const { return cookie_; }
  void Cookie(std::string value) { cookie_ = std::move(value); }
  // The cookie file.
  const std::string& DetectedFilePath() const { return detectedFilePath_; }
  void DetectedFilePath(std::string value) { detectedFilePath_ = std::move(value); }

 private:
  int32_t threatCookieID_ = 0;
  std::string cookie_;
  std::string detectedFilePath_;
};

// Built entirely by the custom checks and filed unchanged.
class ThreatLocationCustom : public Object {
 public:
  // 0: the location has no identity (never taken for a duplicate).
  int32_t CustomID() const { return customID_; }
  void CustomID(int32_t value) { customID_ = value; }
  enCustomCleanPriority CleanPriority() const { return cleanPriority_; }
  void CleanPriority(enCustomCleanPriority value) { cleanPriority_ = value; }
  const std::string& CustomData1() const { return customData1_; }
  void CustomData1(std::string value) { customData1_ = std::move(value); }
  const std::string& CustomData2() const { return customData2_; }
  void CustomData2(std::string value) { customData2_ = std::move(value); }
  const std::string& CustomData3() const { return customData3_; }
  void CustomData3(std::string value) { customData3_ = std::move(value); }
  const std::string& DisplayData() const { return displayData_; }
  void DisplayData(std::string value) { displayData_ = std::move(value); }

 private:
  // Stays 0 when a custom check sets no ID.
  int32_t customID_ = 0;
  // Pre unless the custom check chooses Post.
  enCustomCleanPriority cleanPriority_ = CustomCleanPriorityPre;
  std::string customData1_;
  std::string customData2_;
  std::string customData3_;
  std::string displayData_;
};

// The 1-based location lists of a detection.
using ThreatLocationFileList = Collection<std::shared_ptr<ThreatLocationFile>>;
using ThreatLocationFolderList = Collection<std::shared_ptr<ThreatLocationFolder>>;
using ThreatLocationRegKeyList = Collection<std::shared_ptr<ThreatLocationRegKey>>;
using ThreatLocationCookieList = Collection<std::shared_ptr<ThreatLocationCookie>>;
using ThreatLocationCustomList = Collection<std::shared_ptr<ThreatLocationCustom>>;

}  // namespace vornex
