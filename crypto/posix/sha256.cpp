// SHA-256 through OpenSSL's libcrypto, linked into the program from the
// library's static archive. The one program runs on every player's system,
// and those differ in which libcrypto they have (libcrypto.so.1.1 on the
// older ones, libcrypto.so.3 on the newer), or have none: linked in, the
// hash needs none of them, and a run neither opens nor relocates the
// library (the linker takes only the digest's few objects from it).
//
// The digest is taken with SHA256_Init/Update/Final: the same code as the
// library's EVP digest, without the provider that EVP sets up on first use.
// OpenSSL 3 marks those calls deprecated but keeps them.
#include "crypto/sha256.h"

// The declarations of the plain SHA-256 calls, without the warning that
// marks them deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <mutex>
#include <openssl/sha.h>
#include <system_error>

#include "files/helper_thread.h"

namespace {

// The threads a run's helpers take, started ahead of them.
constexpr unsigned HELPERS_KEPT_READY = 8;

// The thread that starts the helpers' threads while the run goes on, so
// that the one thread started where the run goes on is this one; joined
// when the program ends, so that it never outlives the pool it fills.
class Preparation {
 public:
  ~Preparation() {
    if (thread_.joinable()) thread_.join();
  }
  void begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (begun_) return;
    begun_ = true;
    try {
      thread_ = HelperThread([] { Keep_Helper_Threads(HELPERS_KEPT_READY); });
    } catch (const std::system_error&) {
      // No thread to be had: each helper starts its own.
    }
  }

 private:
  std::mutex mutex_;
  bool begun_ = false;
  HelperThread thread_;
};

}  // namespace

void Sha256_Prepare() {
  static Preparation preparation;
  preparation.begin();
}

// The library is part of the program: there is always a hash.
const char* Sha256_Unavailable() { return nullptr; }

struct Sha256::State {
  SHA256_CTX context;
  bool good = false;
};

Sha256::Sha256() : state_(new State) { state_->good = SHA256_Init(&state_->context) == 1; }

Sha256::~Sha256() = default;

bool Sha256::ok() const { return state_->good; }

void Sha256::update(const void* data, size_t size) {
  if (!state_->good || size == 0) return;
  state_->good = SHA256_Update(&state_->context, data, size) == 1;
}

bool Sha256::finish(Sha256Digest* out) {
  const bool good = state_->good && SHA256_Final(out->bytes, &state_->context) == 1;
  state_->good = false;
  return good;
}
