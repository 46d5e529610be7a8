#pragma once
// Writing a file on a thread of its own, so that whoever makes the bytes (a
// decoder) makes the next ones while the last ones are written. The bytes
// wait in a few pieces of a fixed size; a producer that gets ahead waits for
// one to come free, so what is held stays the same whatever the file's size.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "files/file_handles.h"
#include "files/helper_thread.h"

class BackgroundWriter {
 public:
  // Writes to `handle`, which stays the caller's to close, in pieces of
  // `piece_size` bytes, at most `pieces` of them held at a time.
  BackgroundWriter(FileHandle handle, uint32_t piece_size, uint32_t pieces);
  // Writes what was handed over, as finish() does.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // False when the pieces or the thread could not be had; nothing is written
  // then.
  bool ready() const { return started_; }

  // Takes a copy of the bytes, to be written after those handed over
  // before. False once a write has failed: later bytes could only land in
  // the wrong place.
  [[nodiscard]] bool write(const void* data, uint32_t count);

  // Lends a piece of `piece_size` bytes to be filled in place, which saves
  // the copy write() makes; null once a write has failed. It comes back
  // through give().
  uint8_t* take();
  // Hands back a piece from take(), with `count` bytes at `offset` in it to
  // be written after those handed over before (none: it is only returned).
  // False once a write has failed; the piece is the writer's again either
  // way.
  [[nodiscard]] bool give(uint8_t* piece, uint32_t offset, uint32_t count);

  // Writes what is held and ends the thread. True when every byte handed
  // over is in the file; later calls give the same answer.
  [[nodiscard]] bool finish();

 private:
  struct Piece {
    uint8_t* data;
    uint32_t size;
    uint32_t offset;  // of the bytes to write, in data
  };
  void run();
  // Hands the piece being filled to the thread; needs the lock.
  void submit_current();

  const FileHandle handle_;
  const uint32_t piece_size_;
  std::vector<std::unique_ptr<uint8_t[]>> memory_;
  std::mutex mutex_;
  std::condition_variable filled_;  // the thread waits for pieces
  std::condition_variable freed_;   // the producer waits for room
  std::vector<uint8_t*> free_;
  std::deque<Piece> full_;
  Piece current_ = {nullptr, 0, 0};
  bool closing_ = false;
  bool failed_ = false;
  bool started_ = false;
  HelperThread thread_;
};
