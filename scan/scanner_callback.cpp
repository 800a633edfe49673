/*
 * Turns each Event call into a broadcast: the event source is handed a lambda that calls the
 * same-stem method on each sink, with the caller's arguments passed straight through.
 */
#include "scan/scanner_callback.h"

namespace vornex {

void ScannerCallback::EventStartingLocation(const std::string& szLocation, enScanType ScanType) {
  sinks_.Raise([&](__ScannerCallback& sink) { sink.StartingLocation(szLocation, ScanType); });
}

void ScannerCallback::EventThreatDetected(const std::string& szLocation, enScanType ScanType,
                                          int32_t ThreatID) {
  sinks_.Raise(
      [&](__ScannerCallback& sink) { sink.ThreatDetected(szLocation, ScanType, ThreatID); });
}

void ScannerCallback::EventScanAborted(const std::string& szReason) {
  sinks_.Raise([&](__ScannerCallback& sink) { sink.ScanAborted(szReason); });
}

void ScannerCallback::EventRequestScanAbort(bool& blnAbort) {
  // The lambda captures blnAbort by reference, so each sink's write lands in the caller's own
  // variable.
  sinks_.Raise([&](__ScannerCallback& sink) { sink.RequestScanAbort(blnAbort); });
}

}  // namespace vornex
