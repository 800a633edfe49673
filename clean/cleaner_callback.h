// CleanerCallback: the event source through which a clean pass talks to its caller, and
// __CleanerCallback, the event interface a caller's sink implements to listen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/event_source.h"
#include "base/object.h"

namespace vornex {

// The event interface: one method per event. Handlers run synchronously on the cleaning thread;
// when RequiresKillProcess returns, the cleaner looks again whether the process still runs.
class __CleanerCallback {
 public:
  virtual ~__CleanerCallback() = default;
  virtual void StartThreatClean(const std::string& szThreatName) = 0;
  virtual void FinishedThreatClean(const std::string& szThreatName) = 0;
  virtual void VerboseDetails(const std::string& szThreatName, const std::string& szDetails) = 0;
  // szThreatName carries the threat ID as decimal text; szFilePath the program to be closed.
  virtual void RequiresKillProcess(const std::string& szThreatName,
                                   const std::string& szFilePath) = 0;
};

// Each Event method raises the event of the same stem on every connected sink, in connection
// order.
class CleanerCallback : public Object {
 public:
  // Connects a sink and returns its connection cookie (never 0); nullptr is refused with 0.
  uint32_t Connect(std::shared_ptr<__CleanerCallback> sink) { return sinks_.Connect(sink); }
  // Ends the connection of cookie; false when no such connection exists.
  bool Disconnect(uint32_t cookie) { return sinks_.Disconnect(cookie); }
  int32_t ConnectionCount() const { return sinks_.ConnectionCount(); }

  void EventStartThreatClean(const std::string& szThreatName);
  void EventFinishedThreatClean(const std::string& szThreatName);
  void EventVerboseDetails(const std::string& szThreatName, const std::string& szDetails);
  void EventRequiresKillProcess(const std::string& szThreatName, const std::string& szFilePath);

 private:
  EventSource<__CleanerCallback> sinks_;
};

}  // namespace vornex
