// ThreatRecord: the catalog fields of one threat and the display values derived from them,
// shared by the full Threat and the ThreatLite that detections and stored summaries carry.
#pragma once

#include <cstdint>
#include <string>

#include "base/object.h"

namespace vornex {

enum enCustomRemovalType : int32_t {
  CustomRemovalTypeNone = 0,
  CustomRemovalTypeNone1 = 1,
  CustomRemovalTypeLSP = 2,
  CustomRemovalTypeUninstaller = 3,
  CustomRemovalTypeCustomScriptDownload = 4,
  CustomRemovalTypeCustomScript = 5,
  CustomRemovalTypeCustomScriptDownloadOnly = 6,
  CustomRemovalTypeCustomScriptOnly = 7,
};

class ThreatRecord : public Object {
 public:
  int32_t ThreatID() const { return threatID_; }
  void ThreatID(int32_t value) { threatID_ = value; }
  const std::string& ThreatName() const { return threatName_; }
  void ThreatName(std::string value) { threatName_ = std::move(value); }
  const std::string& Category() const { return category_; }
  void Category(std::string value) { category_ = std::move(value); }
  int32_t ThreatType() const { return threatType_; }
  void ThreatType(int32_t value) { threatType_ = value; }
  const std::string& DescriptionShort() const { return descriptionShort_; }
  void DescriptionShort(std::string value) { descriptionShort_ = std::move(value); }
  const std::string& Author() const { return author_; }
  void Author(std::string value) { author_ = std::move(value); }
  const std::string& AuthorURL() const { return authorURL_; }
  void AuthorURL(std::string value) { authorURL_ = std::move(value); }
  // 0 when the catalog sets none, else 1 (severe) to 5 (low).
  int32_t ThreatLevel() const { return threatLevel_; }
  void ThreatLevel(int32_t value) { threatLevel_ = value; }
  // Plain storage for the caller; the engine never fills them.
  const std::string& ThreatGeneralDeatils() const { return threatGeneralDeatils_; }
  void ThreatGeneralDeatils(std::string value) { threatGeneralDeatils_ = std::move(value); }
  const std::string& ThreatSecurityDetails() const { return threatSecurityDetails_; }
  void ThreatSecurityDetails(std::string value) { threatSecurityDetails_ = std::move(value); }
  const std::string& ThreatPrivacyDetails() const { return threatPrivacyDetails_; }
  void ThreatPrivacyDetails(std::string value) { threatPrivacyDetails_ = std::move(value); }
  const std::string& ThreatStabilityDetails() const { return threatStabilityDetails_; }
  void ThreatStabilityDetails(std::string value) { threatStabilityDetails_ = std::move(value); }
  int32_t AdviseType() const { return adviseType_; }
  void AdviseType(int32_t value) { adviseType_ = value; }
  const std::string& AdviseDetails() const { return adviseDetails_; }
  void AdviseDetails(std::string value) { adviseDetails_ = std::move(value); }
  bool CanQuarantine() const { return canQuarantine_; }
  void CanQuarantine(bool value) { canQuarantine_ = value; }
  enCustomRemovalType CustomRemovalType() const { return customRemovalType_; }
  void CustomRemovalType(enCustomRemovalType value) { customRemovalType_ = value; }
  const std::string& CustomData() const { return customData_; }
  void CustomData(std::string value) { customData_ = std::move(value); }

  // The advice text for AdviseType, Category and the stored ThreatLevel.
  std::string GetAdviseTypeDescription() const;
  // The category text looked up with ThreatType in decimal: no category has such a name.
  std::string GetThreatTypeDescription() const;
  std::string GetCategoryDescription() const;
  // ThreatLevel, or the level that the category implies when none is set.
  int32_t GetThreatLevel() const;
  // "Severe" ... "Low" for GetThreatLevel(); "" outside 1..5.
  std::string GetThreatLevelDisplayName() const;
  std::string GetThreatLevelDescription() const;
  // The advice text, then CR LF and AdviseDetails when there are details.
  std::string GetAdviseDisplay() const;
  // DescriptionShort, else the category text, else the threat-type text.
  std::string GetDescriptionDisplay() const;

 protected:
  ThreatRecord() = default;

 private:
  int32_t threatID_ = 0;
  std::string threatName_;
  std::string category_;
  int32_t threatType_ = 0;
  std::string descriptionShort_;
  std::string author_;
  std::string authorURL_;
  int32_t threatLevel_ = 0;
  std::string threatGeneralDeatils_;
  std::string threatSecurityDetails_;
  std::string threatPrivacyDetails_;
  std::string threatStabilityDetails_;
  int32_t adviseType_ = 0;
  std::string adviseDetails_;
  bool canQuarantine_ = false;
  enCustomRemovalType customRemovalType_ = CustomRemovalTypeNone;
  std::string customData_;
};

}  // namespace vornex
