/*
 * Builds the key a detection is filed under and files detections by that key, rejecting an empty
 * pointer before its threat ID is read.
 */
#include "scan/detected_threat.h"

namespace vornex {

std::string DetectionKey(int32_t ThreatID) {
  std::string key(kDetectionKeyPrefix);
  key += std::to_string(ThreatID);
  return key;
}

void DetectedThreatCollection::Add(std::shared_ptr<DetectedThreat> detection) {
  if (!detection) throw EngineError(kErrNoObject, "Object variable not set");
  std::string key = DetectionKey(detection->ThreatID());
  entries_.Add(std::move(detection), std::move(key));
}

}  // namespace vornex
