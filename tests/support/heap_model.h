#pragma once
// A reference model of one heap, for the randomized tests and the fuzzer.
//
// The model keeps the heap's blocks as a plain list and applies the search,
// split and merge rules to that list directly. HeapExercise runs each step
// on a real heap and on the model side by side; every step answers with an
// empty text when both agree, or with a description of the first difference.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "heap/heap.h"

class HeapExercise {
 public:
  // Creates a heap of `size` bytes (a multiple of 4, at least 8) and makes it
  // current. Its exhaustion gives null, so a sequence can run into it freely.
  explicit HeapExercise(int32_t size);
  ~HeapExercise();
  HeapExercise(const HeapExercise&) = delete;
  HeapExercise& operator=(const HeapExercise&) = delete;

  // Requests `bytes` with the placement mode and HEAP_FROM_TOP bit of
  // `placement`, set as the heap's own placement.
  std::string allocate(uint32_t bytes, uint8_t placement);
  // Releases one live block, chosen by `index` modulo their number, after
  // checking that nothing has written over its body. Nothing when none live.
  std::string release(size_t index);
  void set_checking(bool on);
  void set_peak_tracking(bool on);
  // Heap_Left against the model; both merge every free run.
  std::string check_left();
  // Every header of the heap, the end marker, the rover and the peak against
  // the model, without merging anything.
  std::string check_walk() const;

  size_t live_blocks() const { return live_.size(); }
  const Heap& heap() const { return heap_; }

 private:
  struct Block {
    uint32_t at;    // offset of the header from the heap's memory
    uint32_t body;
    bool used;
  };
  struct Live {
    uint32_t at;
    uint32_t body;
    uint8_t tag;    // the byte its body was filled with
  };

  // Returns the body offset the heap should hand out, or -1 for none.
  int64_t model_allocate(uint32_t bytes, uint8_t placement);
  int64_t model_take(size_t index, uint32_t request, bool from_top, uint32_t number);
  void model_release(uint32_t at);
  uint32_t model_left();
  void model_note_peak();
  size_t index_at(uint32_t at) const;

  Heap heap_{};
  std::vector<Block> blocks_;
  std::vector<Live> live_;
  uint32_t rover_ = 0;
  bool checking_ = true;
  bool track_peak_ = false;
  uint32_t peak_ = 0;
  uint8_t next_tag_ = 1;
};
