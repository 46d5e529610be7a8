#pragma once
// SHA-256 of a stream of bytes, fed in pieces as they go by, so that a file
// is hashed while it is copied instead of being read twice. The digest comes
// from the platform's own crypto library (libcrypto on linux, CNG on
// Windows): a hash that guards what is installed should not be hand-made.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

constexpr size_t SHA256_SIZE = 32;

struct Sha256Digest {
  uint8_t bytes[SHA256_SIZE] = {};
  bool operator==(const Sha256Digest& other) const;
  bool operator!=(const Sha256Digest& other) const { return !(*this == other); }
};

class Sha256 {
 public:
  // Starts a new hash; ok() says whether the platform could provide one.
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  bool ok() const;
  // Adds `size` bytes to the hash.
  void update(const void* data, size_t size);
  // The digest of everything added; the object is then spent. False when the
  // platform failed on the way, and then `out` is not to be trusted.
  bool finish(Sha256Digest* out);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Makes the hashing ready on a thread of its own while the run goes on: on
// linux it starts the threads that the run's helpers (the hashes among them)
// take; on win32 there is nothing to do. Once is enough; later calls do
// nothing.
void Sha256_Prepare();
// Why this machine gives no SHA-256 (win32: Windows gives no provider), or
// null when it gives one.
const char* Sha256_Unavailable();

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(const Sha256Digest& digest);
// Reads 64 hexadecimal digits (either case); false for anything else.
bool sha256_from_hex(const char* text, size_t length, Sha256Digest* out);
// The digest of one piece of memory.
bool sha256_of(const void* data, size_t size, Sha256Digest* out);
