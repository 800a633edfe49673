// IgnoredThreats: the threat IDs the user chose to ignore, kept in the ignore-list data file;
// modIgnoredThreats answers the scan's "is this threat ignored?" before every detection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/collection.h"
#include "base/object.h"

namespace vornex {

// The ignore list is loaded first whenever it is not. Errors are logged under module
// "modIgnoredThreats"; the tests then answer false, counts 0 and lists no collection.
namespace modIgnoredThreats {

bool IsIgnoredThreatID(int32_t ThreatID);
// The ignored IDs as decimal texts, in the order they were added.
std::shared_ptr<Collection<std::string>> GetIgnoredThreatIDs();
int32_t GetIgnoredThreatCount();

}  // namespace modIgnoredThreats

class IgnoredThreats : public Object {
 public:
  // Loads the ignore list when it is not loaded.
  IgnoredThreats();

  bool IsIgnoredThreatID(int32_t ThreatID) {
    return modIgnoredThreats::IsIgnoredThreatID(ThreatID);
  }
  // Adds the ID and saves the file; an ID already ignored changes nothing.
  void AddIgnoredThreat(int32_t ThreatID);
  // Removes the ID and saves the file; an ID not ignored changes nothing, not even the file.
  void RemoveIgnoredThreat(int32_t ThreatID);
  std::shared_ptr<Collection<std::string>> GetIgnoredThreatIDs() {
    return modIgnoredThreats::GetIgnoredThreatIDs();
  }
  int32_t GetIgnoredThreatCount() { return modIgnoredThreats::GetIgnoredThreatCount(); }
};

}  // namespace vornex
