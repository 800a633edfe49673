// DetectedThreat: one threat found by one scan, with every place it was found in; and the
// collection of a scan's detections, each filed once under its detection key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/collection.h"
#include "base/object.h"
#include "scan/threat_location.h"

namespace vornex {

class ThreatLite;

class DetectedThreat : public Object {
 public:
  int32_t ThreatID() const { return threatID_; }
  void ThreatID(int32_t value) { threatID_ = value; }
  // The scan that made the record.
  const std::string& ScanID() const { return scanID_; }
  void ScanID(std::string value) { scanID_ = std::move(value); }
  // The scan kind of the first hit.
  enScanType ScanType() const { return scanType_; }
  void ScanType(enScanType value) { scanType_ = value; }

  // Each list exists (empty) from creation.
  const std::shared_ptr<ThreatLocationCookieList>& ThreatLocationCookies() const {
    return cookies_;
  }
  void ThreatLocationCookies(std::shared_ptr<ThreatLocationCookieList> value) {
    cookies_ = std::move(value);
  }
  const std::shared_ptr<ThreatLocationFileList>& ThreatLocationFiles() const { return files_; }
  void ThreatLocationFiles(std::shared_ptr<ThreatLocationFileList> value) {
    files_ = std::move(value);
  }
  const std::shared_ptr<ThreatLocationFolderList>& ThreatLocationFolders() const {
    return folders_;
  }
  void ThreatLocationFolders(std::shared_ptr<ThreatLocationFolderList> value) {
    folders_ = std::move(value);
  }
  const std::shared_ptr<ThreatLocationRegKeyList>& ThreatLocationRegKeys() const {
    return regKeys_;
  }
  void ThreatLocationRegKeys(std::shared_ptr<ThreatLocationRegKeyList> value) {
    regKeys_ = std::move(value);
  }
  const std::shared_ptr<ThreatLocationCustomList>& ThreatLocationCustoms() const {
    return customs_;
  }
  void ThreatLocationCustoms(std::shared_ptr<ThreatLocationCustomList> value) {
    customs_ = std::move(value);
  }

  // Set by the cleaner.
  enDetectedThreatAction DetectedThreatAction() const { return detectedThreatAction_; }
  void DetectedThreatAction(enDetectedThreatAction value) { detectedThreatAction_ = value; }

  // The catalog's record of the threat; no object when the catalog lacks it.
  const std::shared_ptr<ThreatLite>& Threat() const { return threat_; }
  void Threat(std::shared_ptr<ThreatLite> value) { threat_ = std::move(value); }

 private:
  int32_t threatID_ = 0;
  std::string scanID_;
  enScanType scanType_ = static_cast<enScanType>(0);
  std::shared_ptr<ThreatLocationCookieList> cookies_ = std::make_shared<ThreatLocationCookieList>();
  std::shared_ptr<ThreatLocationFileList> files_ = std::make_shared<ThreatLocationFileList>();
  std::shared_ptr<ThreatLocationFolderList> folders_ = std::make_shared<ThreatLocationFolderList>();
  std::shared_ptr<ThreatLocationRegKeyList> regKeys_ = std::make_shared<ThreatLocationRegKeyList>();
  std::shared_ptr<ThreatLocationCustomList> customs_ = std::make_shared<ThreatLocationCustomList>();
  enDetectedThreatAction detectedThreatAction_ = DetectedThreatActionNone;
  std::shared_ptr<ThreatLite> threat_;
};

// "ThreatID:" followed by the decimal threat ID: the key a detection is filed under.
inline constexpr std::string_view kDetectionKeyPrefix = "ThreatID:";
std::string DetectionKey(int32_t ThreatID);

// The detections of one scan (or of a scan rebuilt from the history), 1-based, in order of first
// detection, each under its detection key. The cleaner shares the very object it is given.
class DetectedThreatCollection : public Object {
 public:
  using Entries = KeyedCollection<std::shared_ptr<DetectedThreat>>;

  int32_t Count() const { return entries_.Count(); }
  // 1-based; a position outside 1..Count raises EngineError 9.
  const std::shared_ptr<DetectedThreat>& Item(int64_t position) const {
    return entries_.ItemAt(position);
  }
  // The detection filed under key, or no object.
  std::shared_ptr<DetectedThreat> Find(std::string_view key) const {
    const auto* found = entries_.Find(key, std::nothrow);
    return found ? *found : nullptr;
  }
  bool Exists(std::string_view key) const { return entries_.Exists(key); }
  // Files detection under its detection key; a threat filed already raises EngineError 457, no
  // object 91.
  void Add(std::shared_ptr<DetectedThreat> detection);

  // Range-for over the detections themselves, in order.
  class const_iterator {
   public:
    using Base = std::vector<Entries::Entry>::const_iterator;
    explicit const_iterator(Base it) : it_(it) {}
    const std::shared_ptr<DetectedThreat>& operator*() const { return it_->value; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return it_ == other.it_; }

   private:
    Base it_;
  };
  const_iterator begin() const { return const_iterator(entries_.begin()); }
  const_iterator end() const { return const_iterator(entries_.end()); }

 private:
  Entries entries_;
};

}  // namespace vornex
