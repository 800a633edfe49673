// ThreatLite: the catalog fields of a threat without location lists, as a detection, a scan
// history entry or a quarantine record carries it.
#pragma once

#include "catalog/threat_record.h"

namespace vornex {

class ThreatLite : public ThreatRecord {};

}  // namespace vornex
