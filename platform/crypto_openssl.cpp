// The cryptography provider on top of OpenSSL's libcrypto.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/error.h"
#include "platform/crypto.h"

namespace vornex::crypto {

// Owns one EVP digest context, freed through EVP_MD_CTX_free when the state goes; EVP_MD_CTX_new
// can yield null, which Reset turns into an error.
struct MD5::State {
  struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context{EVP_MD_CTX_new()};
};

// Calling Reset here makes construction throw when no MD5 context can be set up.
MD5::MD5() : state_(std::make_unique<State>()) { Reset(); }

MD5::~MD5() = default;

// Re-initialising the context drops whatever was added since the last start; a null context or a
// failed init throws.
void MD5::Reset() {
  if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_md5(), nullptr) != 1) {
    throw EngineError(kErrOutOfMemory, "The MD5 digest is not available");
  }
}

void MD5::Add(const void* data, std::size_t size) {
  EVP_DigestUpdate(state_->context.get(), data, size);
}

// Reset after the final step readies the same context for the next input.
void MD5::Finish(uint8_t (&digest)[kMD5Size]) {
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context.get(), digest, &length);
  Reset();
}

bool RandomBytes(void* buffer, std::size_t size) {
  return RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(size)) == 1;
}

}  // namespace vornex::crypto
