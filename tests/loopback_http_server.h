// A plain HTTP server on the loopback address for download tests: it serves one body at
// "/script.txt" (any other path is not found) and counts the requests.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace vornex::testing {

// Accepts connections on a background thread from construction until destruction. It reads one
// request per connection, answers in HTTP/1.0 and then closes the connection.
class LoopbackHttpServer {
 public:
  // The zeroed address leaves port 0, so bind takes any free loopback port and getsockname reads
  // back which one it was. The && chain stops at the first failing call, and EXPECT_TRUE then
  // marks the test as failed.
  explicit LoopbackHttpServer(std::string body) : body_(std::move(body)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bool ready = listener_ >= 0 &&
                 ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                 ::listen(listener_, 4) == 0 &&
                 ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    EXPECT_TRUE(ready);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Serve sees stop_ within one 20 ms poll wait. The listener is closed only after join, so Serve
  // never polls a closed descriptor.
  ~LoopbackHttpServer() {
    stop_ = true;
    thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/script.txt"; }
  // Counts accepted connections, so a 404 answer or a request that never finished counts too.
  int Requests() const { return requests_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      // The timeout makes the loop recheck stop_ every 20 ms; a timeout and a poll error both just
      // go round again.
      if (::poll(&ready, 1, 20) <= 0) continue;
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      ++requests_;
      std::string request;
      char buffer[1024];
      // Reads only up to the blank line that ends the headers. A peer that closes or fails ends
      // the read with whatever had arrived.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      // The script is served at its own path only; any other path is not found.
      bool served = request.starts_with("GET /script.txt ");
      // The match needs the trailing space, so "GET /script.txt HTTP/1.1" is served but "GET
      // /script.txt?x" or "HEAD /script.txt" gets a 404 with an empty body.
      std::string body = served ? body_ : std::string();
      // Content-Length is the body's size, 0 for a 404. MSG_NOSIGNAL keeps a client that already
      // hung up from raising SIGPIPE in the test process.
      std::string response = std::string(served ? "HTTP/1.0 200 OK" : "HTTP/1.0 404 Not Found") +
                             "\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body;
      ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  std::string body_;
  int listener_ = -1;
  uint16_t port_ = 0;
  // Both the test thread and the server thread touch these, hence atomic.
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace vornex::testing
