#include "crypto/background_hash.h"

#include <system_error>

BackgroundHash::BackgroundHash() {
  try {
    thread_ = HelperThread([this] { run(); });
    started_ = true;
  } catch (const std::system_error&) {
    // Not ready: the caller hears of it through ready().
  }
}

BackgroundHash::~BackgroundHash() {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  added_.notify_one();
  thread_.join();
}

void BackgroundHash::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    added_.wait(lock, [this] { return !queue_.empty() || closing_; });
    if (queue_.empty()) return;
    const Piece piece = queue_.front();
    queue_.pop_front();
    const bool begin = starting_;
    starting_ = false;
    lock.unlock();
    if (begin) hash_.reset(new Sha256);
    if (hash_) hash_->update(piece.data, piece.size);
    lock.lock();
    ++done_;
    hashed_.notify_all();
  }
}

// The digest itself is begun with the first piece, on the thread: the first
// digest of a run may wait for the platform's provider (win32 opens it then),
// and the caller goes on meanwhile.
void BackgroundHash::start() {
  std::unique_lock<std::mutex> lock(mutex_);
  hashed_.wait(lock, [this] { return done_ == handed_; });
  hash_.reset();
  starting_ = true;
}

void BackgroundHash::begin_if_starting() {
  if (!starting_) return;
  starting_ = false;
  hash_.reset(new Sha256);
}

uint64_t BackgroundHash::add(const void* data, size_t size) {
  if (!started_) {
    // No thread: the piece is hashed now, and so at once given back.
    begin_if_starting();
    if (hash_) hash_->update(data, size);
    done_ = ++handed_;
    return handed_;
  }
  uint64_t number;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({data, size});
    number = ++handed_;
  }
  added_.notify_one();
  return number;
}

void BackgroundHash::wait(uint64_t piece) {
  std::unique_lock<std::mutex> lock(mutex_);
  hashed_.wait(lock, [this, piece] { return done_ >= piece; });
}

bool BackgroundHash::finish(Sha256Digest* out) {
  std::unique_lock<std::mutex> lock(mutex_);
  hashed_.wait(lock, [this] { return done_ == handed_; });
  begin_if_starting();
  std::unique_ptr<Sha256> hash = std::move(hash_);
  return hash && hash->finish(out);
}
