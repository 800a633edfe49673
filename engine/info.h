// Info: the definition versions and a plain-text report of what the engine has loaded on this
// thread, for support and for the diagnostics command. It never loads a data file itself.
#pragma once

#include <string>

#include "base/object.h"

namespace vornex {

// Each operation runs under the error trap of module "Info" and its own name: an error is
// logged and "" is returned.
class Info : public Object {
 public:
  // The "Version" entry of the loaded threat data; "" when it is not loaded or has none.
  std::string DBVersionThreatData();
  // The "Version" entry of the loaded scan locations; "" when they are not loaded or have none.
  std::string DBVersionScanData();
  // One line per fact, each ended by CR LF. ForceInit is accepted for callers that pass it; the
  // report shows the engine as it is and loads nothing.
  std::string Diagnostics(bool ForceInit = false);
};

}  // namespace vornex
