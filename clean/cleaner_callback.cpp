/*
 * Each Event method wraps its arguments in a lambda and passes it to the sink list's Raise, which
 * calls the matching __CleanerCallback method; the arguments are captured by reference, which only
 * holds because the calls are synchronous.
 */
#include "clean/cleaner_callback.h"

namespace vornex {

void CleanerCallback::EventStartThreatClean(const std::string& szThreatName) {
  sinks_.Raise([&](__CleanerCallback& sink) { sink.StartThreatClean(szThreatName); });
}

void CleanerCallback::EventFinishedThreatClean(const std::string& szThreatName) {
  sinks_.Raise([&](__CleanerCallback& sink) { sink.FinishedThreatClean(szThreatName); });
}

void CleanerCallback::EventVerboseDetails(const std::string& szThreatName,
                                          const std::string& szDetails) {
  sinks_.Raise([&](__CleanerCallback& sink) { sink.VerboseDetails(szThreatName, szDetails); });
}

void CleanerCallback::EventRequiresKillProcess(const std::string& szThreatName,
                                               const std::string& szFilePath) {
  sinks_.Raise(
      [&](__CleanerCallback& sink) { sink.RequiresKillProcess(szThreatName, szFilePath); });
}

}  // namespace vornex
