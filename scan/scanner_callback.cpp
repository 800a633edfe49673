#include "scan/scanner_callback.h"

#include <algorithm>

namespace vornex {

uint32_t ScannerCallback::Connect(std::shared_ptr<__ScannerCallback> sink) {
  if (!sink) return 0;
  uint32_t cookie = nextCookie_++;
  if (nextCookie_ == 0) nextCookie_ = 1;
  connections_.push_back(Connection{cookie, std::move(sink)});
  return cookie;
}

bool ScannerCallback::Disconnect(uint32_t cookie) {
  auto it = std::find_if(connections_.begin(), connections_.end(), [&](const Connection& c) {
    return c.cookie == cookie && c.sink != nullptr;
  });
  if (it == connections_.end()) return false;
  if (raising_ > 0) {
    // An event is walking the list: leave a hole and close it when the event ends.
    it->sink = nullptr;
  } else {
    connections_.erase(it);
  }
  return true;
}

int32_t ScannerCallback::ConnectionCount() const {
  return static_cast<int32_t>(std::count_if(connections_.begin(), connections_.end(),
                                            [](const Connection& c) { return c.sink != nullptr; }));
}

template <class F>
void ScannerCallback::Raise(F&& raise) {
  // Raised once per scanned item: the list is not copied; only the sink being called is held,
  // so that a handler disconnecting itself cannot destroy it mid-call.
  struct Depth {
    ScannerCallback& self;
    explicit Depth(ScannerCallback& s) : self(s) { ++self.raising_; }
    ~Depth() {
      if (--self.raising_ == 0) self.Compact();
    }
  } depth(*this);
  std::size_t count = connections_.size();
  for (std::size_t i = 0; i < count && i < connections_.size(); ++i) {
    std::shared_ptr<__ScannerCallback> sink = connections_[i].sink;
    if (sink) raise(*sink);
  }
}

void ScannerCallback::Compact() {
  std::erase_if(connections_, [](const Connection& c) { return c.sink == nullptr; });
}

void ScannerCallback::EventStartingLocation(const std::string& szLocation, enScanType ScanType) {
  Raise([&](__ScannerCallback& sink) { sink.StartingLocation(szLocation, ScanType); });
}

void ScannerCallback::EventThreatDetected(const std::string& szLocation, enScanType ScanType,
                                          int32_t ThreatID) {
  Raise([&](__ScannerCallback& sink) { sink.ThreatDetected(szLocation, ScanType, ThreatID); });
}

void ScannerCallback::EventScanAborted(const std::string& szReason) {
  Raise([&](__ScannerCallback& sink) { sink.ScanAborted(szReason); });
}

void ScannerCallback::EventRequestScanAbort(bool& blnAbort) {
  Raise([&](__ScannerCallback& sink) { sink.RequestScanAbort(blnAbort); });
}

}  // namespace vornex
