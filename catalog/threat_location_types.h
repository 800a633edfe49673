// The kinds of place a threat can be found in, as scan detections and catalog lookups by
// location name them.
#pragma once

#include <cstdint>

namespace vornex {

enum enThreatLocationTypes : int32_t {
  ThreatLocationTypeFile = 1,
  ThreatLocationTypeFolder = 2,
  ThreatLocationTypeRegistry = 3,
  ThreatLocationTypeCookie = 4,
};

}  // namespace vornex
