// The cryptography provider on top of Windows CNG (bcrypt).
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "base/error.h"
#include "platform/crypto.h"

namespace vornex::crypto {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

[[noreturn]] void Unavailable() {
  throw EngineError(kErrOutOfMemory, "The MD5 digest is not available");
}

// The MD5 provider, opened once for the process; CNG algorithm handles may be shared between
// threads (hash objects may not).
BCRYPT_ALG_HANDLE Algorithm() {
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
      handle = nullptr;
    }
    return handle;
  }();
  return algorithm;
}

}  // namespace

struct MD5::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  // A reusable hash object starts over by itself after each finish; where the system cannot
  // make one (before Windows 8), a fresh object is made per digest.
  bool reusable = true;
  // Data was added since the last finish (a reusable object must be finished to drop it).
  bool pending = false;

  void Create() {
    BCRYPT_ALG_HANDLE algorithm = Algorithm();
    if (algorithm == nullptr) Unavailable();
    if (reusable && Succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0,
                                               BCRYPT_HASH_REUSABLE_FLAG))) {
      return;
    }
    reusable = false;
    if (!Succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
      hash = nullptr;
      Unavailable();
    }
  }
  void Destroy() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    hash = nullptr;
  }
  void Finish(UCHAR* digest) {
    NTSTATUS status = BCryptFinishHash(hash, digest, kMD5Size, 0);
    pending = false;
    if (!reusable) {
      Destroy();
      Create();
    }
    if (!Succeeded(status)) Unavailable();
  }
};

MD5::MD5() : state_(std::make_unique<State>()) { state_->Create(); }

MD5::~MD5() { state_->Destroy(); }

void MD5::Reset() {
  if (!state_->pending) return;
  UCHAR discarded[kMD5Size];
  state_->Finish(discarded);
}

void MD5::Add(const void* data, std::size_t size) {
  auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
  while (size > 0) {
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, ULONG_MAX));
    if (!Succeeded(BCryptHashData(state_->hash, bytes, chunk, 0))) Unavailable();
    state_->pending = true;
    bytes += chunk;
    size -= chunk;
  }
}

void MD5::Finish(uint8_t (&digest)[kMD5Size]) { state_->Finish(digest); }

bool RandomBytes(void* buffer, std::size_t size) {
  auto* bytes = static_cast<UCHAR*>(buffer);
  while (size > 0) {
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, ULONG_MAX));
    if (!Succeeded(BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    bytes += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace vornex::crypto
