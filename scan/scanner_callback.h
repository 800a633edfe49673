// ScannerCallback: the event source through which a running scan talks to its caller, and
// __ScannerCallback, the event interface a caller's sink implements to listen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/event_source.h"
#include "base/object.h"
#include "scan/threat_location.h"

namespace vornex {

// The event interface: one method per event. Handlers run synchronously on the scanning thread
// and may call back into the engine (Scanner.AbortScan, for example).
class __ScannerCallback {
 public:
  virtual ~__ScannerCallback() = default;

  virtual void StartingLocation(const std::string& szLocation, enScanType ScanType) = 0;
  virtual void ThreatDetected(const std::string& szLocation, enScanType ScanType,
                              int32_t ThreatID) = 0;
  virtual void ScanAborted(const std::string& szReason) = 0;
  // Setting blnAbort to true asks the scan to stop; later sinks see the value set so far.
  virtual void RequestScanAbort(bool& blnAbort) = 0;
};

// Each Event method raises the event of the same stem on every connected sink, in connection
// order. A sink connected or disconnected by a handler takes effect for the events that follow
// the one being raised.
class ScannerCallback : public Object {
 public:
  // Connects a sink and returns its connection cookie (never 0); nullptr is refused with 0.
  uint32_t Connect(std::shared_ptr<__ScannerCallback> sink) { return sinks_.Connect(sink); }
  // Ends the connection of cookie; false when no such connection exists.
  bool Disconnect(uint32_t cookie) { return sinks_.Disconnect(cookie); }
  int32_t ConnectionCount() const { return sinks_.ConnectionCount(); }

  void EventStartingLocation(const std::string& szLocation, enScanType ScanType);
  void EventThreatDetected(const std::string& szLocation, enScanType ScanType, int32_t ThreatID);
  void EventScanAborted(const std::string& szReason);
  void EventRequestScanAbort(bool& blnAbort);

 private:
  EventSource<__ScannerCallback> sinks_;
};

}  // namespace vornex
