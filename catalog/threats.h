// Threats: look-ups in the threat catalog (the threat data file) by threat ID and by location.
// It keeps nothing of its own: every call works on the engine's loaded catalog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/object.h"
#include "catalog/threat.h"
#include "catalog/threat_location_types.h"

namespace vornex {

// A call that finds the catalog unloaded loads it for itself and releases it before returning
// (GetThreatByThreatID only when it found the threat). Errors are logged under module
// "Threats" and give no object or "".
class Threats : public Object {
 public:
  // The catalog record as a Threat (defaults for missing entries, CanQuarantine True), or no
  // object when the catalog has no such threat.
  std::shared_ptr<Threat> GetThreatByThreatID(int32_t ThreatID);
  // The threat that the detection of that location kind names, or no object: a file by the
  // file test (quick form), a folder by the folder test, a cookie by its site text; registry
  // and other kinds name none. Loads the scan locations for the call when they are not loaded
  // (and releases them again); outside a scan the machine's own folder-path table is used.
  std::shared_ptr<Threat> GetThreatByLocation(std::string_view szLocation,
                                              enThreatLocationTypes ThreatLocationType);
  // The record's "TN", "C" and "TT" entries as text; "" when absent.
  std::string GetThreatDisplayName(int32_t ThreatID);
  std::string GetThreatCategory(int32_t ThreatID);
  std::string GetThreatThreatType(int32_t ThreatID);
};

}  // namespace vornex
