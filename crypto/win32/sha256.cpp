// SHA-256 through Windows CNG (bcrypt). The algorithm provider is opened once
// for the process: opening it is the costly part, and a hash object per file
// is cheap.
#include "crypto/sha256.h"

#include <windows.h>
#include <bcrypt.h>

namespace {

BCRYPT_ALG_HANDLE sha256_provider() {
  // Hashes are begun on more than one thread (a large member's on a
  // thread of its own); the provider is opened once, whichever begins first.
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) opened = nullptr;
    return opened;
  }();
  return provider;
}

}  // namespace

// bcrypt is loaded with the program; its provider is opened by the first hash.
void Sha256_Prepare() {}

const char* Sha256_Unavailable() {
  return sha256_provider() != nullptr ? nullptr : "Windows gives no SHA-256 provider";
}

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool good = false;
};

Sha256::Sha256() : state_(new State) {
  BCRYPT_ALG_HANDLE provider = sha256_provider();
  // With no buffer given, CNG keeps the hash object's memory itself.
  state_->good = provider != nullptr &&
                 BCryptCreateHash(provider, &state_->hash, nullptr, 0, nullptr, 0, 0) >= 0;
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
}

bool Sha256::ok() const { return state_->good; }

void Sha256::update(const void* data, size_t size) {
  const UCHAR* p = static_cast<const UCHAR*>(data);
  while (state_->good && size > 0) {
    const ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    state_->good = BCryptHashData(state_->hash, const_cast<UCHAR*>(p), piece, 0) >= 0;
    p += piece;
    size -= piece;
  }
}

bool Sha256::finish(Sha256Digest* out) {
  const bool good = state_->good && BCryptFinishHash(state_->hash, out->bytes, SHA256_SIZE, 0) >= 0;
  state_->good = false;
  return good;
}
