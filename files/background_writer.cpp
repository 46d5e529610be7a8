/*
 * The caller's thread fills pieces and queues them on full_, while run(), on the helper thread,
 * writes them out and puts them back on free_. One mutex guards both lists, current_ and the
 * closing_ and failed_ flags, but it is dropped during the copy in write() and the call of
 * Write_File, so the two sides can work at once. No piece is allocated after the constructor, and
 * failed_ is never cleared once set.
 */
#include "files/background_writer.h"

#include <cstring>
#include <new>
#include <system_error>

BackgroundWriter::BackgroundWriter(FileHandle handle, uint32_t piece_size, uint32_t pieces)
    : handle_(handle), piece_size_(piece_size) {
  if (piece_size == 0 || pieces == 0) return;
  for (uint32_t i = 0; i < pieces; ++i) {
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[piece_size]);
    // started_ is still false here, so a partial set of pieces leaves a writer that refuses
    // write() and take(); memory_ frees the ones already had.
    if (!piece) return;
    free_.push_back(piece.get());
    memory_.push_back(std::move(piece));
  }
  try {
    thread_ = HelperThread([this] { run(); });
    started_ = true;
  } catch (const std::system_error&) {
    // Not ready: the caller hears of it through ready() and write().
  }
}

BackgroundWriter::~BackgroundWriter() { (void)finish(); }

void BackgroundWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    filled_.wait(lock, [this] { return !full_.empty() || closing_; });
    // closing_ ends the loop only once full_ is empty, so what was queued before finish() is still
    // taken up.
    if (full_.empty()) return;
    Piece piece = full_.front();
    full_.pop_front();
    // After a failure the remaining pieces skip the write but still go back to free_; otherwise a
    // producer waiting in write() would never wake.
    const bool skip = failed_;
    lock.unlock();
    const bool ok = skip || Write_File(handle_, piece.data + piece.offset, piece.size) == piece.size;
    lock.lock();
    if (!ok) failed_ = true;
    free_.push_back(piece.data);
    freed_.notify_one();
  }
}

void BackgroundWriter::submit_current() {
  if (current_.data == nullptr) return;
  if (current_.size > 0) {
    full_.push_back(current_);
    filled_.notify_one();
  } else {
    free_.push_back(current_.data);
  }
  current_ = {nullptr, 0, 0};
}

bool BackgroundWriter::write(const void* data, uint32_t count) {
  if (!ready()) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::unique_lock<std::mutex> lock(mutex_);
  while (count > 0) {
    if (failed_ || closing_) return false;
    if (current_.data == nullptr) {
      freed_.wait(lock, [this] { return !free_.empty(); });
      current_ = {free_.back(), 0, 0};
      free_.pop_back();
    }
    // The copy is made without the lock; only this thread touches the piece
    // being filled.
    const uint32_t room = piece_size_ - current_.size;
    // With pieces of 16 bytes, a write of 20 copies 16, queues that piece and puts 4 in the next,
    // which stays in current_ until later bytes, give() or finish() send it on.
    const uint32_t n = count < room ? count : room;
    lock.unlock();
    std::memcpy(current_.data + current_.size, bytes, n);
    lock.lock();
    current_.size += n;
    bytes += n;
    count -= n;
    if (current_.size == piece_size_) submit_current();
  }
  return !failed_;
}

uint8_t* BackgroundWriter::take() {
  if (!ready()) return nullptr;
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [this] { return !free_.empty() || failed_; });
  if (failed_ || closing_) return nullptr;
  uint8_t* piece = free_.back();
  free_.pop_back();
  return piece;
}

bool BackgroundWriter::give(uint8_t* piece, uint32_t offset, uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // What write() was filling goes first, to keep the bytes in order.
  submit_current();
  if (count > 0 && !failed_ && !closing_) {
    full_.push_back({piece, count, offset});
    filled_.notify_one();
  } else {
    free_.push_back(piece);
    freed_.notify_one();
  }
  return !failed_ && !(closing_ && count > 0);
}

bool BackgroundWriter::finish() {
  if (!ready()) return false;
  if (!thread_.joinable()) return !failed_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    submit_current();
    closing_ = true;
    filled_.notify_one();
  }
  // The lock is released before the join because run() needs it to take the last pieces and see
  // closing_. After the join no other thread touches failed_.
  thread_.join();
  return !failed_;
}
