// Settings: named text values kept for the caller in the settings data file; modSettings does
// the work and is read directly by the cleaner and the custom scans.
#pragma once

#include <string>
#include <string_view>

#include "base/object.h"

namespace vornex {

// Each operation does nothing (View: "") for an empty name. Otherwise it loads the settings
// file, works on it, saves a change at once and releases the file again, so that every
// operation reads the file afresh. Errors are logged under module "modSettings"; View then
// answers "".
namespace modSettings {

// Adds the value under a new name or replaces it in place under an existing one.
void Save(std::string_view szName, std::string_view szValue);
// The value under the name as text; "" when absent.
std::string View(std::string_view szName);
// Removes the name and its value from the file.
void Delete(std::string_view szName);

}  // namespace modSettings

class Settings : public Object {
 public:
  void Save(std::string_view szName, std::string_view szValue) {
    modSettings::Save(szName, szValue);
  }
  std::string View(std::string_view szName) { return modSettings::View(szName); }
  void Delete(std::string_view szName) { modSettings::Delete(szName); }
};

}  // namespace vornex
