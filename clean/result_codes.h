// The result codes of the cleaning and quarantine operations (enCleanerErrors,
// enQuarantineErrors), declared together because both call their success value errNone.
#pragma once

#include <cstdint>

namespace vornex {

enum enCleanerErrors : int32_t {
  errCleanerStateNotReady = 1,
  errCleanerDetectedThreatsNull = 100,
  errCleanerDetectedThreatsCountZero = 101,
  errCouldNotLocateThreat = 200,
  errCannotQuarantineThreat = 300,
  errXPRestoreCannotSetRestorePointNotXP = 400,
  errXPRestoreCannotSetRestorePointFailed = 401,
  errNoLocationsQuarantined = 500,
  errLSPRemovedSuccess = 800,
  errLSPRemovedFailed = 801,
  errLSPRemovedFailedCouldNotFindLSP = 802,
  errLSPRemovedFailedLSPFoundNoMD5Match = 803,
  errCustomScriptFailedDownloadURLBlank = 1001,
  errCustomScriptFailedDownloadDataBlank = 1002,
  errCustomScriptFailedScriptBlank = 1003,
};

enum enQuarantineErrors : int32_t {
  errInvalidThreatID = 100,
  errRestoreRebootRequired = 200,
};

// errNone (0) is a member of both enumerations. One C++ scope cannot hold two enumerators of
// that name, so it is a constant that converts to either.
struct ErrNoneValue {
  constexpr operator enCleanerErrors() const { return static_cast<enCleanerErrors>(0); }
  constexpr operator enQuarantineErrors() const { return static_cast<enQuarantineErrors>(0); }
};
inline constexpr ErrNoneValue errNone{};

}  // namespace vornex
