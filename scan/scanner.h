// Scanner: the caller's handle on scanning (prepare a scan, run the quick or exhaustive scan or
// single steps, abort, complete and file it); ScannerSingle: one-object threat tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/object.h"

namespace vornex {

class clsFolderPaths;
class Scan;

enum enScannerState : int32_t {
  ScannerStateNotReady = 0,
  ScannerStateReady = 1,
  ScannerStateScanningProcesses = 2,
  ScannerStateScanningCommonLocations = 3,
  ScannerStateScanningknownLocations = 4,
  ScannerStateScanningFolder = 5,
  ScannerStateScanningFile = 6,
  ScannerStateScanningRegistry = 7,
  ScannerStateScanningCookies = 8,
  ScannerStateComplete = 9,
  ScannerStateAbort = 10,
  ScannerStateScanningknownFiles = 11,
  ScannerStateScanningknownFolders = 12,
  ScannerStateScanningCommonTactics = 14,
  ScannerStateScanningCustom = 16,
};

// Every operation runs under the error trap of module "Scanner" and its own name: an error is
// logged, the operation ends at once and the state keeps the value set before the failure.
// Scans run on the caller's thread; the caller stops one from inside an event handler (answering
// RequestScanAbort with true, or calling AbortScan), and the running step ends at its next
// abort test.
class Scanner : public Object {
 public:
  // The engine's current scan; no object before the first InitializeScan.
  std::shared_ptr<vornex::Scan> Scan() const;
  // Cleared by InitializeScan; no scanner operation sets them otherwise.
  const std::string& LastError() const { return lastError_; }
  int32_t LastErrorCode() const { return lastErrorCode_; }
  enScannerState ScannerState() const { return scannerState_; }
  // Copied into the scan when it completes.
  bool IsScheduledScan() const { return isScheduledScan_; }
  void IsScheduledScan(bool value) { isScheduledScan_ = value; }

  // Makes a new current scan (callback, loaded folder-path table), clears the abort flag and
  // loads the scan locations and the threat catalog. False (state NotReady) when the scan
  // locations cannot be loaded.
  bool InitializeScan();
  // Stamps the end date, files the scan into the scan history and releases the catalog and the
  // scan locations (the next InitializeScan loads them again).
  void SetScanComplete();
  // Sets the abort flag and raises ScanAborted with the reason ("" for the default reason).
  void AbortScan(const std::string& szReason = "");

  // Processes, known locations, known files, known folders, common tactics, registry, cookies,
  // then SetScanComplete (also after an abort).
  void RunQuickScan();
  // Processes with their modules, every fixed drive in full, registry, cookies, then
  // SetScanComplete (also after an abort).
  void RunExhaustiveScan();

  // Single steps: each sets its scanning state and then Ready.
  void ScanProcesses(bool blnScanProcessModules = false);
  // The common folders of the scan's folder-path table; Ready at the end only when not aborted.
  void ScanCommonLocations(bool blnQuickScan = false);
  void ScanKnownLocations();
  // The known-files walk over the root "C:\".
  void ScanKnownFiles();
  // The known-files walk over the common folders; Ready at the end only when not aborted.
  void ScanKnownFilesCommon();
  void ScanKnownFolders();
  void ScanCommonTactics();
  void ScanFolder(std::string_view FolderPath, bool blnRecursive = false,
                  bool blnIncludeFolders = false, bool blnQuickScan = false);
  void ScanFile(std::string_view FilePath);
  void ScanRegistry();
  void ScanCustom();
  void ScanCookies();

  // The full-check file test: the threat ID or 0. Changes no state, files nothing, raises no
  // event.
  int32_t FileTestIsThreat(std::string_view FilePath);

 private:
  // Runs one single step under the trap: its state, the routine, then Ready.
  template <class F>
  void RunStep(std::string_view procedure, enScannerState state, F&& routine);

  std::string lastError_;
  int32_t lastErrorCode_ = 0;
  enScannerState scannerState_ = ScannerStateNotReady;
  bool isScheduledScan_ = false;
};

// The names of the Scanner steps whose detection modules are not part of this build yet; such
// a step sets and clears its state and detects nothing.
std::vector<std::string_view> PendingScanSteps();

// Answers, for one object, whether it is a threat, without a running scan. Creating one loads
// its own folder-path table and the scan locations when they are not loaded.
class ScannerSingle : public Object {
 public:
  ScannerSingle();

  // The quick file test (path lookup through the current scan's table, or this object's own
  // when there is no current scan): the threat ID or 0.
  int32_t IsFileThreat(std::string_view FilePath);
  // The folder test through this object's table: the threat ID or 0.
  int32_t IsFolderThreat(std::string_view FolderPath);
  // The cookie test for the site text of a cookie file name ("user@site[1].txt"): the threat
  // ID, or 0 when the name holds no "@" followed later by "[". Errors are logged under module
  // "ScannerSingle".
  int32_t IsCookieThreat(std::string_view FilePath);
  // No registry test is defined: always 0.
  int32_t IsRegKeyThreat(int32_t RegHive, std::string_view Regkey,
                         std::string_view RegValueName = "", std::string_view RegValueData = "");

 private:
  std::shared_ptr<clsFolderPaths> folderPaths_;
};

}  // namespace vornex
