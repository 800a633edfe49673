// Quarantine.RestoreThreat and Quarantine.DestoryThreat: putting a quarantined threat back, or
// deleting its copies and record for good.
#include "base/error.h"
#include "engine/logs.h"
#include "platform/file_explorer.h"
#include "quarantine/quarantine.h"

namespace vornex {
namespace {

constexpr std::string_view kModule = "Quarantine";
constexpr int32_t kEventDestroyFolderNotRemoved = 32;
constexpr int16_t kDestroyDone = 0;
constexpr int32_t kDestroyNothing = 100;

std::string FolderNotRemovedText(const QuarantineThreat& q) {
  return "ThreatID " + std::to_string(q.ThreatID()) + ": failed to remove the quarantine folder " +
         q.QuarantinePath() + ".";
}

}  // namespace

enQuarantineErrors Quarantine::RestoreThreat(std::string_view QuarantineThreatID) {
  enQuarantineErrors result = errNone;
  Trap(kModule, "RestoreThreat", [&] {
    std::shared_ptr<QuarantineThreat> q = GetQuarantineThreat(QuarantineThreatID);
    // Until the restore of each location kind is built, nothing is changed and the record stays,
    // so that a later restore can still put the threat back.
    result = errInvalidThreatID;
    if (!q || q->ThreatID() == 0) return;
    throw EngineError(kErrInvalidCall, "Restore of quarantined threats is not available yet (" +
                                           std::string(QuarantineThreatID) + ")");
  });
  return result;
}

Variant Quarantine::DestoryThreat(std::string_view QuarantineThreatID) {
  Variant result;
  Trap(kModule, "DestoryThreat", [&] {
    std::shared_ptr<QuarantineThreat> q = GetQuarantineThreat(QuarantineThreatID);
    if (!q || q->ThreatID() == 0) {
      result = Variant(kDestroyNothing);
      return;
    }
    if (modKVFileExplorer::FolderRemove(q->QuarantinePath(), true) != kFolderRemoveDone) {
      modCommon::EventLog(kEventDestroyFolderNotRemoved, FolderNotRemovedText(*q));
    }
    Delete(q->QuarantineThreatID());
    result = Variant(kDestroyDone);
  });
  return result;
}

}  // namespace vornex
