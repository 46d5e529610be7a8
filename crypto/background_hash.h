#pragma once
// SHA-256 taken on a thread of its own, so that whoever reads the bytes (a
// copy, a check of a file) reads and writes the next ones while the last
// ones are hashed. The bytes are not copied: a piece handed over stays the
// caller's memory, which it leaves unchanged until wait() says the piece is
// hashed. What is held is the caller's few buffers, whatever the file's size.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "crypto/sha256.h"
#include "files/helper_thread.h"

class BackgroundHash {
 public:
  BackgroundHash();
  // Ends the thread once the pieces handed over are hashed.
  ~BackgroundHash();
  BackgroundHash(const BackgroundHash&) = delete;
  BackgroundHash& operator=(const BackgroundHash&) = delete;

  // False when the thread could not be had: each piece is then hashed as it
  // is handed over, and everything else works as with the thread.
  bool ready() const { return started_; }

  // Starts a new digest, once the pieces of the last one are hashed; does
  // not wait for the platform's hash to be ready.
  void start();
  // Hands over `size` bytes at `data`, to be hashed after the pieces before
  // them; gives the piece's number for wait().
  uint64_t add(const void* data, size_t size);
  // Returns once the pieces up to number `piece` are hashed (0: at once).
  void wait(uint64_t piece);
  // The digest of everything added since start(), once it is all hashed.
  // False when the platform failed on the way or nothing was started.
  bool finish(Sha256Digest* out);

 private:
  struct Piece {
    const void* data;
    size_t size;
  };
  void run();
  // Begins the digest start() asked for, where no piece has begun it.
  void begin_if_starting();

  std::mutex mutex_;
  std::condition_variable added_;   // the thread waits for pieces
  std::condition_variable hashed_;  // the caller waits for its memory
  std::deque<Piece> queue_;
  uint64_t handed_ = 0;  // pieces handed over, ever
  uint64_t done_ = 0;    // pieces hashed, ever
  bool closing_ = false;
  bool started_ = false;
  bool starting_ = false;  // start() was asked; no piece has come since
  // Touched by the thread only while it holds a piece, and by the caller
  // only once every piece is hashed.
  std::unique_ptr<Sha256> hash_;
  HelperThread thread_;
};
