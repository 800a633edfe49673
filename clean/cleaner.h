// Cleaner: removes detected threats from the machine into a restorable quarantine — the clean
// pass with its events and log, the per-threat quarantine procedure, file and folder removal,
// the restore point and the hand-over of what cannot be removed now to the restart-time cleaner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/collection.h"
#include "base/object.h"
#include "clean/cleaner_callback.h"
#include "clean/result_codes.h"
#include "quarantine/quarantine_threat.h"
#include "scan/threat_location.h"

namespace vornex {

class clsFolderPaths;
class DetectedThreat;
class DetectedThreatCollection;
class ThreatLocationCookie;

enum enCleanerState : int32_t {
  CleanerStateNotReady = 0,
  CleanerStateReady = 1,
};

// The folder below the engine folder that holds one folder per quarantined threat.
inline constexpr std::string_view kQuarantineFolderName = "Quarantine";

// Every public operation runs under the error trap of module "Cleaner" and its own name: an
// unexpected error is written to errors.log and the operation returns the result it had set.
class Cleaner : public Object {
 public:
  // Creates the quarantine folder when it does not exist.
  Cleaner();
  // Releases the threat definitions held in memory.
  ~Cleaner() override;
  Cleaner(const Cleaner&) = delete;
  Cleaner& operator=(const Cleaner&) = delete;

  // Made afresh and loaded by every InitializeClean.
  const std::shared_ptr<clsFolderPaths>& FolderPaths() const { return folderPaths_; }
  void FolderPaths(std::shared_ptr<clsFolderPaths> value) { folderPaths_ = std::move(value); }
  // Set by a host that runs at restart time: blocking processes are then ended without asking,
  // and the restart-time cleaner is not armed again.
  bool IsCleanerRunning() const { return isCleanerRunning_; }
  void IsCleanerRunning(bool value) { isCleanerRunning_ = value; }
  // Replaced by every InitializeClean: take it afterwards and connect to it.
  const std::shared_ptr<CleanerCallback>& Callback() const { return callback_; }
  void Callback(std::shared_ptr<CleanerCallback> value) { callback_ = std::move(value); }

  // True once anything was handed to the restart-time cleaner; never reset.
  bool IsRebootRequired() const { return rebootRequired_; }
  enCleanerState CleanerState() const { return cleanerState_; }
  // The detections being cleaned (the caller's own collection when one was given); created
  // empty on first use.
  std::shared_ptr<DetectedThreatCollection> DetectedThreats();
  // Engine folder + "\Quarantine\".
  std::string QuarantinePath() const;
  bool HasAdminPermission() const;

  // Opens a clean pass: loads the threat definitions, keeps ScanID, shares a non-empty
  // inDetectedThreats (an empty or missing one keeps the previous detections), and makes a new
  // FolderPaths, Callback and parent-process cache. Always errNone.
  enCleanerErrors InitializeClean(
      std::string_view ScanID,
      std::shared_ptr<DetectedThreatCollection> inDetectedThreats = nullptr);
  // Closes the pass: releases the threat definitions and drops the parent-process cache.
  void UninitializeClean();
  // On Windows XP, creates a System Restore point (default description "Vornex - " + the date
  // and time): errNone, errXPRestoreCannotSetRestorePointNotXP on any other system, or
  // errXPRestoreCannotSetRestorePointFailed when the point could not be made.
  enCleanerErrors SetWindowsXPRestorePoint(std::string_view RestorePointDescription = "");

  // Removes one threat into a new quarantine folder and stores its quarantine record
  // (errCouldNotLocateThreat when the definitions lack it; the script's error, with nothing
  // removed or stored, when a download-only script fails). Without ForceDestroy, and when the
  // threat may be quarantined, the scan history marks it quarantined. outQuarantineThreatID
  // receives the stored record's ID.
  enCleanerErrors QuarantineThreat(int32_t ThreatID, bool ForceDestroy = false);
  enCleanerErrors QuarantineThreat(int32_t ThreatID, bool ForceDestroy,
                                   std::string& outQuarantineThreatID);
  // Removes one threat without keeping its copy; a threat that could not be removed completely
  // is left to the restart-time cleaner with its record. errNone; errCouldNotLocateThreat when
  // the definitions lack the threat, or the script's error when a download-only script failed
  // (nothing is then removed, destroyed or filed).
  enCleanerErrors DestroyThreat(int32_t ThreatID);

  // The restart-time cleaner's side: each works off one hand-over list and deletes it.
  void RunAllCleanerFolders();
  void RunAllCleanerFiles();
  void RunAllCleanerRegistryKeys();
  void RunAllCleanerRegistryValues();

 private:
  // The threat quarantine procedure's parts.
  enCleanerErrors QuarantineThreatBody(int32_t ThreatID, bool ForceDestroy,
                                       std::string& outQuarantineThreatID);
  std::shared_ptr<DetectedThreat> GenerateDetectedThreat(int32_t ThreatID);
  bool DetectedThreatExists(int32_t ThreatID);
  std::shared_ptr<DetectedThreat> GetDetectedThreat(int32_t ThreatID);
  std::string GetFilePathFromDetectedFile(int32_t ThreatID, std::string_view FileName);
  std::string GetFilePathFromDetectedCookie(int32_t ThreatID, std::string_view Cookie);
  std::string GetCookieFilePath(int32_t ThreatID, std::string_view Cookie);
  void RemoveRegistryLocation(int32_t ThreatID, const DetectedThreat& detection,
                              const ThreatLocationRegKey& location, vornex::QuarantineThreat& q);
  void RemoveCookie(int32_t ThreatID, const ThreatLocationCookie& location,
                    vornex::QuarantineThreat& q);

  // File and folder removal.
  std::shared_ptr<QuarantineLocationList> HelperQuarantineFile(int32_t ThreatID,
                                                               std::string_view FilePath,
                                                               enThreatFileTypes FileType,
                                                               std::string_view QuarantinePath);
  std::shared_ptr<QuarantineLocationList> HelperQuarantineFolder(int32_t ThreatID,
                                                                 std::string_view FolderPath,
                                                                 std::string_view QuarantinePath,
                                                                 bool IsSubFolder);
  bool IsCleanerRequiredFile(std::string_view path) const;
  bool IsCleanerRequiredFolder(std::string_view path) const;
  enCleanerErrors HelperRemoveLSP(int32_t ThreatID, std::string_view path);
  enCleanerErrors HelperRemoveLSPByControlSet(int32_t ThreatID, std::string_view path,
                                              std::string_view controlSet);

  // The restart-time hand-over.
  void AddCleanerRequiredforThreat(int32_t ThreatID, std::string_view Reason,
                                   std::string_view Path);
  bool IsThreatCleanerRequired(int32_t ThreatID) const;

  void Verbose(const std::string& details);

  std::shared_ptr<clsFolderPaths> folderPaths_;
  bool isCleanerRunning_ = false;
  std::shared_ptr<CleanerCallback> callback_;
  bool rebootRequired_ = false;
  enCleanerState cleanerState_ = CleanerStateNotReady;
  std::shared_ptr<DetectedThreatCollection> detectedThreats_;
  std::string scanID_;
  bool cleanerRequired_ = false;
  // The hand-over lists, keyed by the lower-case text: threat keys, files and folders.
  KeyedCollection<std::string> cleanerRequiredThreats_;
  KeyedCollection<std::string> cleanerRequiredFiles_;
  KeyedCollection<std::string> cleanerRequiredFolders_;
  std::string currentThreatName_;
};

}  // namespace vornex
