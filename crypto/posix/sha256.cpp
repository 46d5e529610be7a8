// SHA-256 through OpenSSL's libcrypto, the system's crypto library.
#include "crypto/sha256.h"

#include <openssl/evp.h>

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool good = false;
};

Sha256::Sha256() : state_(new State) {
  state_->context = EVP_MD_CTX_new();
  state_->good = state_->context != nullptr &&
                 EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1;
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
