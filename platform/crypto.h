// The system's cryptography as the engine uses it: MD5 digests and random bytes. One interface,
// two providers chosen by the build: CNG (bcrypt) on Windows, OpenSSL's libcrypto elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vornex::crypto {

inline constexpr std::size_t kMD5Size = 16;

// One running MD5 digest, reused from one input to the next (a digest per scanned file must not
// set up the provider again). Not shared between threads.
class MD5 {
 public:
  // Throws EngineError when the system offers no MD5.
  MD5();
  ~MD5();
  MD5(const MD5&) = delete;
  MD5& operator=(const MD5&) = delete;

  // Starts a new digest, dropping anything added since the last Finish.
  void Reset();
  void Add(const void* data, std::size_t size);
  // Writes the digest of everything added since the last Reset or Finish and starts anew.
  void Finish(uint8_t (&digest)[kMD5Size]);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Fills buffer with bytes from the system's secure random source; false when it has none.
bool RandomBytes(void* buffer, std::size_t size);

}  // namespace vornex::crypto
