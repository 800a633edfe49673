// EventSource<Sink>: the connection list behind an automation event source — sinks connected
// under a cookie and called synchronously, in connection order, for every event raised.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vornex {

// A sink connected or disconnected by a handler takes effect for the events that follow the one
// being raised; a handler that disconnects itself is kept alive until its call returns.
template <class Sink>
class EventSource {
 public:
  // Connects a sink and returns its connection cookie (never 0); nullptr is refused with 0.
  uint32_t Connect(std::shared_ptr<Sink> sink) {
    if (!sink) return 0;
    uint32_t cookie = nextCookie_++;
    if (nextCookie_ == 0) nextCookie_ = 1;
    connections_.push_back(Connection{cookie, std::move(sink)});
    return cookie;
  }

  // Ends the connection of cookie; false when no such connection exists.
  bool Disconnect(uint32_t cookie) {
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

  int32_t ConnectionCount() const {
    return static_cast<int32_t>(
        std::count_if(connections_.begin(), connections_.end(),
                      [](const Connection& c) { return c.sink != nullptr; }));
  }

  // Calls raise(sink) for each sink connected when the event began.
  template <class F>
  void Raise(F&& raise) {
    struct Depth {
      EventSource& self;
      explicit Depth(EventSource& s) : self(s) { ++self.raising_; }
      ~Depth() {
        if (--self.raising_ == 0) {
          std::erase_if(self.connections_, [](const Connection& c) { return c.sink == nullptr; });
        }
      }
    } depth(*this);
    std::size_t count = connections_.size();
    for (std::size_t i = 0; i < count && i < connections_.size(); ++i) {
      std::shared_ptr<Sink> sink = connections_[i].sink;
      if (sink) raise(*sink);
    }
  }

 private:
  struct Connection {
    uint32_t cookie = 0;
    std::shared_ptr<Sink> sink;  // nullptr once disconnected during an event
  };

  std::vector<Connection> connections_;
  uint32_t nextCookie_ = 1;
  int raising_ = 0;  // nesting depth of events being raised
};

}  // namespace vornex
