// SHA-256 through OpenSSL's libcrypto, the system's crypto library.
#include "crypto/sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool good = false;
};

namespace {

// The algorithm, fetched once. The library's configuration file is not read:
// it can only add providers and settings a plain SHA-256 does not need, and
// reading it is most of the cost of a first hash.
const EVP_MD* sha256_algorithm() {
  static const EVP_MD* md = [] {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    return static_cast<const EVP_MD*>(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  }();
  return md;
}

}  // namespace

Sha256::Sha256() : state_(new State) {
  const EVP_MD* md = sha256_algorithm();
  state_->context = md != nullptr ? EVP_MD_CTX_new() : nullptr;
  state_->good = state_->context != nullptr && EVP_DigestInit_ex(state_->context, md, nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

bool Sha256::ok() const { return state_->good; }

void Sha256::update(const void* data, size_t size) {
  if (state_->good && size > 0)
    state_->good = EVP_DigestUpdate(state_->context, data, size) == 1;
}

bool Sha256::finish(Sha256Digest* out) {
  unsigned int length = 0;
  const bool good = state_->good &&
                    EVP_DigestFinal_ex(state_->context, out->bytes, &length) == 1 &&
                    length == SHA256_SIZE;
  state_->good = false;
  return good;
}
