// QuarantineThreat: the record of one quarantined threat — its identity, its quarantine folder
// and every location the cleaner took off the machine — and the QThreatLocation* records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/collection.h"
#include "base/object.h"
#include "scan/threat_location.h"

namespace vornex {

class ThreatLite;

enum enQSpecialType : int32_t {
  QSpecialTypeNone = 0,
  QSpecialTypeWinIniLine = 1,
  QSpecialTypeSystemIniLine = 2,
};

// A quarantined file: its copy lies at the record's QuarantinePath + QuarantineFileName.
class QThreatLocationFile : public Object {
 public:
  const std::string& QuarantineFileName() const { return quarantineFileName_; }
  void QuarantineFileName(std::string value) { quarantineFileName_ = std::move(value); }
  const std::string& OriginalFilePath() const { return originalFilePath_; }
  void OriginalFilePath(std::string value) { originalFilePath_ = std::move(value); }
  // The file was a registered COM server and is registered again on restore.
  bool ActionRegisterFile() const { return actionRegisterFile_; }
  void ActionRegisterFile(bool value) { actionRegisterFile_ = value; }
  enThreatFileTypes ThreatFileType() const { return threatFileType_; }
  void ThreatFileType(enThreatFileTypes value) { threatFileType_ = value; }
  int32_t RestoreOrder() const { return restoreOrder_; }
  void RestoreOrder(int32_t value) { restoreOrder_ = value; }

 private:
  std::string quarantineFileName_;
  std::string originalFilePath_;
  bool actionRegisterFile_ = false;
  enThreatFileTypes threatFileType_ = ThreatFileTypeGeneral;
  int32_t restoreOrder_ = 0;
};

class QThreatLocationCookie : public Object {
 public:
  const std::string& QuarantineFileName() const { return quarantineFileName_; }
  void QuarantineFileName(std::string value) { quarantineFileName_ = std::move(value); }
  const std::string& OriginalFilePath() const { return originalFilePath_; }
  void OriginalFilePath(std::string value) { originalFilePath_ = std::move(value); }

 private:
  std::string quarantineFileName_;
  std::string originalFilePath_;
};

class QThreatLocationFolder : public Object {
 public:
  const std::string& OriginalFolderPath() const { return originalFolderPath_; }
  void OriginalFolderPath(std::string value) { originalFolderPath_ = std::move(value); }

 private:
  std::string originalFolderPath_;
};

// A removed registry key (no value name) or value, with the data and type it held.
class QThreatLocationRegKey : public Object {
 public:
  int32_t RegHive() const { return regHive_; }
  void RegHive(int32_t value) { regHive_ = value; }
  const std::string& Regkey() const { return regkey_; }
  void Regkey(std::string value) { regkey_ = std::move(value); }
  const std::string& RegValueName() const { return regValueName_; }
  void RegValueName(std::string value) { regValueName_ = std::move(value); }
  const std::string& RegValueData() const { return regValueData_; }
  void RegValueData(std::string value) { regValueData_ = std::move(value); }
  int32_t RegValueDataType() const { return regValueDataType_; }
  void RegValueDataType(int32_t value) { regValueDataType_ = value; }

 private:
  int32_t regHive_ = 0;
  std::string regkey_;
  std::string regValueName_;
  std::string regValueData_;
  int32_t regValueDataType_ = 0;
};

// A removed line of win.ini or system.ini (Data1 holds the line).
class QThreatLocationSpecial : public Object {
 public:
  enQSpecialType QSpecialType() const { return qSpecialType_; }
  void QSpecialType(enQSpecialType value) { qSpecialType_ = value; }
  const std::string& Data1() const { return data1_; }
  void Data1(std::string value) { data1_ = std::move(value); }
  const std::string& Data2() const { return data2_; }
  void Data2(std::string value) { data2_ = std::move(value); }
  const std::string& Data3() const { return data3_; }
  void Data3(std::string value) { data3_ = std::move(value); }
  const std::string& Data4() const { return data4_; }
  void Data4(std::string value) { data4_ = std::move(value); }

 private:
  enQSpecialType qSpecialType_ = QSpecialTypeNone;
  std::string data1_;
  std::string data2_;
  std::string data3_;
  std::string data4_;
};

using QThreatLocationFileList = Collection<std::shared_ptr<QThreatLocationFile>>;
using QThreatLocationCookieList = Collection<std::shared_ptr<QThreatLocationCookie>>;
using QThreatLocationFolderList = Collection<std::shared_ptr<QThreatLocationFolder>>;
using QThreatLocationRegKeyList = Collection<std::shared_ptr<QThreatLocationRegKey>>;
using QThreatLocationSpecialList = Collection<std::shared_ptr<QThreatLocationSpecial>>;

// What one removal step hands back: quarantine location records of any of the five kinds, in
// the order they were made.
using QuarantineLocationList = Collection<std::shared_ptr<Object>>;

class QuarantineThreat : public Object {
 public:
  // A new record receives a fresh 30-character QuarantineThreatID (none when the system has no
  // random source; the error is logged under "QuarantineThreat"/"Class_Initialize").
  QuarantineThreat();

  const std::string& QuarantineThreatID() const { return quarantineThreatID_; }
  void QuarantineThreatID(std::string value) { quarantineThreatID_ = std::move(value); }
  int32_t ThreatID() const { return threatID_; }
  void ThreatID(int32_t value) { threatID_ = value; }
  const std::string& ThreatName() const { return threatName_; }
  void ThreatName(std::string value) { threatName_ = std::move(value); }
  const std::string& ScanID() const { return scanID_; }
  void ScanID(std::string value) { scanID_ = std::move(value); }
  // The date and time of quarantine as general date text.
  const std::string& QuarantineDate() const { return quarantineDate_; }
  void QuarantineDate(std::string value) { quarantineDate_ = std::move(value); }
  // The record's own folder for the quarantined copies, ending in a backslash.
  const std::string& QuarantinePath() const { return quarantinePath_; }
  void QuarantinePath(std::string value) { quarantinePath_ = std::move(value); }

  // Each list exists (empty) from creation.
  const std::shared_ptr<QThreatLocationCookieList>& QThreatLocationCookies() const {
    return cookies_;
  }
  void QThreatLocationCookies(std::shared_ptr<QThreatLocationCookieList> value) {
    cookies_ = std::move(value);
  }
  const std::shared_ptr<QThreatLocationFileList>& QThreatLocationFiles() const { return files_; }
  void QThreatLocationFiles(std::shared_ptr<QThreatLocationFileList> value) {
    files_ = std::move(value);
  }
  const std::shared_ptr<QThreatLocationFolderList>& QThreatLocationFolders() const {
    return folders_;
  }
  void QThreatLocationFolders(std::shared_ptr<QThreatLocationFolderList> value) {
    folders_ = std::move(value);
  }
  const std::shared_ptr<QThreatLocationRegKeyList>& QThreatLocationRegKeys() const {
    return regKeys_;
  }
  void QThreatLocationRegKeys(std::shared_ptr<QThreatLocationRegKeyList> value) {
    regKeys_ = std::move(value);
  }
  const std::shared_ptr<QThreatLocationSpecialList>& QThreatLocationSpecials() const {
    return specials_;
  }
  void QThreatLocationSpecials(std::shared_ptr<QThreatLocationSpecialList> value) {
    specials_ = std::move(value);
  }

  // The threat summary stored with the record; no object when it has none.
  const std::shared_ptr<ThreatLite>& Threat() const { return threat_; }
  void Threat(std::shared_ptr<ThreatLite> value) { threat_ = std::move(value); }

  // Appends each record of a removal step to the list of its kind, in order (other objects are
  // left out).
  void AddLocations(const QuarantineLocationList& locations);

 private:
  std::string quarantineThreatID_;
  int32_t threatID_ = 0;
  std::string threatName_;
  std::string scanID_;
  std::string quarantineDate_;
  std::string quarantinePath_;
  std::shared_ptr<QThreatLocationCookieList> cookies_ =
      std::make_shared<QThreatLocationCookieList>();
  std::shared_ptr<QThreatLocationFileList> files_ = std::make_shared<QThreatLocationFileList>();
  std::shared_ptr<QThreatLocationFolderList> folders_ =
      std::make_shared<QThreatLocationFolderList>();
  std::shared_ptr<QThreatLocationRegKeyList> regKeys_ =
      std::make_shared<QThreatLocationRegKeyList>();
  std::shared_ptr<QThreatLocationSpecialList> specials_ =
      std::make_shared<QThreatLocationSpecialList>();
  std::shared_ptr<ThreatLite> threat_;
};

}  // namespace vornex
