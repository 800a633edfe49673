/*
 * Builds a quarantine record: construction gives it a fresh ID, and AddLocations sorts the mixed
 * records of one removal step into the five typed lists that the record owns.
 */
#include "quarantine/quarantine_threat.h"

#include "base/error.h"
#include "platform/folder_paths.h"

namespace vornex {

QuarantineThreat::QuarantineThreat() {
  // Trap logs a failure under these two names and lets construction finish, so the ID is only set
  // when the GUID call succeeds.
  Trap("QuarantineThreat", "Class_Initialize",
       [&] { quarantineThreatID_ = modFolderPaths::NewGuidString(); });
}

void QuarantineThreat::AddLocations(const QuarantineLocationList& locations) {
  for (const auto& location : locations) {
    // Each entry goes to the list of the first kind whose cast succeeds, so the order within each
    // list follows the input order.
    if (auto file = std::dynamic_pointer_cast<QThreatLocationFile>(location)) {
      files_->Add(std::move(file));
    } else if (auto folder = std::dynamic_pointer_cast<QThreatLocationFolder>(location)) {
      folders_->Add(std::move(folder));
    } else if (auto key = std::dynamic_pointer_cast<QThreatLocationRegKey>(location)) {
      regKeys_->Add(std::move(key));
    } else if (auto special = std::dynamic_pointer_cast<QThreatLocationSpecial>(location)) {
      specials_->Add(std::move(special));
    } else if (auto cookie = std::dynamic_pointer_cast<QThreatLocationCookie>(location)) {
      cookies_->Add(std::move(cookie));
    }
  }
}

}  // namespace vornex
