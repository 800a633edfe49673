/*
 * Derives display values from a ThreatRecord's stored fields through the modThreats text and level
 * lookups, without changing the record.
 */
#include "catalog/threat_record.h"

#include "catalog/threat_texts.h"

namespace vornex {

std::string ThreatRecord::GetAdviseTypeDescription() const {
  return modThreats::GetAdviseTypeDescription(adviseType_, category_, threatLevel_);
}

std::string ThreatRecord::GetThreatTypeDescription() const {
  return modThreats::LookupCategoryDescription(std::to_string(threatType_));
}

std::string ThreatRecord::GetCategoryDescription() const {
  return modThreats::LookupCategoryDescription(category_);
}

int32_t ThreatRecord::GetThreatLevel() const {
  // A stored 0 means unset, so the category decides: level 0 with category "cookie" gives 5, while
  // a stored 3 is returned unchanged.
  return threatLevel_ != 0 ? threatLevel_ : modThreats::GetThreatLevelFromCategory(category_);
}

std::string ThreatRecord::GetThreatLevelDisplayName() const {
  return std::string(modThreats::GetThreatLevelName(GetThreatLevel()));
}

std::string ThreatRecord::GetThreatLevelDescription() const {
  return std::string(modThreats::GetThreatLevelDescription(GetThreatLevel()));
}

std::string ThreatRecord::GetAdviseDisplay() const {
  std::string advice = GetAdviseTypeDescription();
  // When the advice text is empty but details exist, the result starts with the CR LF.
  if (!adviseDetails_.empty()) advice.append("\r\n").append(adviseDetails_);
  return advice;
}

// Each step returns the first non-empty text, so a set DescriptionShort hides the category text
// even when the category is known.
std::string ThreatRecord::GetDescriptionDisplay() const {
  if (!descriptionShort_.empty()) return descriptionShort_;
  std::string category = GetCategoryDescription();
  if (!category.empty()) return category;
  return GetThreatTypeDescription();
}

}  // namespace vornex
