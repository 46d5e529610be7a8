// SHA-256 through OpenSSL's libcrypto, the system's crypto library. The
// library is opened when a hash first needs it, not by the loader as the
// program starts: it is by far the largest library the program uses, and
// mapping it, relocating it and running its start-up code cost a short run
// milliseconds before it could do anything else. Sha256_Prepare does that
// work on a thread while the run goes on.
//
// The digest is taken with the library's SHA256_Init/Update/Final where it
// has them: the same code as its EVP digest, without the provider that EVP
// sets up on first use (building its algorithm tables takes about as long
// as opening the library). OpenSSL 3 marks those calls deprecated but keeps
// them; a library without them is used through EVP, as before.
#include "crypto/sha256.h"

// The declarations of the plain SHA-256 calls, without the warning that
// marks them deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/sha.h>
#include <string>
#include <system_error>

#include "files/helper_thread.h"

namespace {

#define QM_TEXT_OF(x) #x
#define QM_TEXT(x) QM_TEXT_OF(x)
// The library of the headers built against, by its run-time name.
const char* const LIBRARY = "libcrypto.so." QM_TEXT(OPENSSL_SHLIB_VERSION);

// What the hashes use of the library, once it is open.
struct Library {
  // The plain calls, all three or none.
  decltype(&SHA256_Init) plain_init = nullptr;
  decltype(&SHA256_Update) plain_update = nullptr;
  decltype(&SHA256_Final) plain_final = nullptr;
  decltype(&EVP_MD_CTX_new) context_new = nullptr;
  decltype(&EVP_MD_CTX_free) context_free = nullptr;
  decltype(&EVP_DigestInit_ex) init = nullptr;
  decltype(&EVP_DigestUpdate) update = nullptr;
  decltype(&EVP_DigestFinal_ex) final = nullptr;
  const EVP_MD* md = nullptr;
  char missing[256] = {};  // why there is no hash, when there is none
};

// Plain data, set up before any code runs and never torn down: the thread
// that fills it in may still be at work while the program ends.
Library g_library;
std::once_flag g_opened;

void say_missing(const std::string& why) {
  std::snprintf(g_library.missing, sizeof g_library.missing, "%s", why.c_str());
}

template <typename F>
bool take(void* handle, const char* name, F* out) {
  *out = reinterpret_cast<F>(::dlsym(handle, name));
  if (*out == nullptr) say_missing(std::string(LIBRARY) + " has no " + name);
  return *out != nullptr;
}

void open_library() {
  Library& l = g_library;
  // Kept open for the rest of the process. Bound lazily: a hash calls a
  // handful of the library's thousands of functions, and binding them all
  // up front would double the time the open takes (and holds the loader,
  // which a thread being started waits for).
  void* handle = ::dlopen(LIBRARY, RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    say_missing(why != nullptr ? why : std::string(LIBRARY) + " could not be loaded");
    return;
  }
  // A build for the tests of the EVP way leaves the plain calls alone.
#ifndef QM_SHA256_THROUGH_EVP
  l.plain_init = reinterpret_cast<decltype(&SHA256_Init)>(::dlsym(handle, "SHA256_Init"));
  l.plain_update = reinterpret_cast<decltype(&SHA256_Update)>(::dlsym(handle, "SHA256_Update"));
  l.plain_final = reinterpret_cast<decltype(&SHA256_Final)>(::dlsym(handle, "SHA256_Final"));
  if (l.plain_init != nullptr && l.plain_update != nullptr && l.plain_final != nullptr) return;
#endif
  l.plain_init = nullptr;
  l.plain_update = nullptr;
  l.plain_final = nullptr;
  decltype(&OPENSSL_init_crypto) init_crypto = nullptr;
  decltype(&EVP_MD_fetch) fetch = nullptr;
  if (!take(handle, "OPENSSL_init_crypto", &init_crypto) || !take(handle, "EVP_MD_fetch", &fetch) ||
      !take(handle, "EVP_MD_CTX_new", &l.context_new) || !take(handle, "EVP_MD_CTX_free", &l.context_free) ||
      !take(handle, "EVP_DigestInit_ex", &l.init) || !take(handle, "EVP_DigestUpdate", &l.update) ||
      !take(handle, "EVP_DigestFinal_ex", &l.final))
    return;
  // The library's configuration file is not read: it can only add providers
  // and settings a plain SHA-256 does not need, and reading it is most of the
  // cost of a first hash. Nor is the library torn down at exit, which only
  // gives back memory the ending process gives back anyway.
  init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
  l.md = fetch(nullptr, "SHA256", nullptr);
  if (l.md == nullptr) say_missing(std::string(LIBRARY) + " provides no SHA-256");
}

// The library, opened by whoever needs it first: a hash begun while the
// preparing thread opens it waits for that.
const Library& library() {
  std::call_once(g_opened, open_library);
  return g_library;
}

// The threads a run's helpers take, started before the library is opened:
// no thread can be started while the loader is at work on it.
constexpr unsigned HELPERS_KEPT_READY = 8;

// The thread that opens the library ahead of the first hash; joined when
// the program ends, so that it never outlives what it writes to. It starts
// the helpers' threads first, so that the one thread started where the
// run goes on is this one.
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
      thread_ = HelperThread([] {
        Keep_Helper_Threads(HELPERS_KEPT_READY);
        library();
      });
    } catch (const std::system_error&) {
      // No thread to be had: the first hash opens the library itself.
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

const char* Sha256_Unavailable() {
  const Library& l = library();
  return l.plain_init != nullptr || l.md != nullptr ? nullptr : l.missing;
}

struct Sha256::State {
  SHA256_CTX plain;  // with the plain calls
  EVP_MD_CTX* context = nullptr;  // through EVP
  bool good = false;
};

Sha256::Sha256() : state_(new State) {
  const Library& l = library();
  if (l.plain_init != nullptr) {
    state_->good = l.plain_init(&state_->plain) == 1;
    return;
  }
  if (l.md == nullptr) return;
  state_->context = l.context_new();
  state_->good = state_->context != nullptr && l.init(state_->context, l.md, nullptr) == 1;
}

Sha256::~Sha256() {
  if (state_->context != nullptr) g_library.context_free(state_->context);
}

bool Sha256::ok() const { return state_->good; }

void Sha256::update(const void* data, size_t size) {
  if (!state_->good || size == 0) return;
  state_->good = g_library.plain_update != nullptr ? g_library.plain_update(&state_->plain, data, size) == 1
                                                  : g_library.update(state_->context, data, size) == 1;
}

bool Sha256::finish(Sha256Digest* out) {
  unsigned int length = SHA256_SIZE;
  const bool good =
      state_->good &&
      (g_library.plain_final != nullptr ? g_library.plain_final(out->bytes, &state_->plain) == 1
                                        : g_library.final(state_->context, out->bytes, &length) == 1) &&
      length == SHA256_SIZE;
  state_->good = false;
  return good;
}
