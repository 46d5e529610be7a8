/*
 * Predicts what the heap will do and compares. Each allocate or release changes blocks_, the
 * model's address-ordered list, and makes the same call on heap_; live_ remembers the bodies
 * handed out and their fill bytes. Free neighbours are not merged on release but later, by a
 * search or by model_left, so the model must merge at the same moments as the heap or check_walk
 * reports differing headers.
 */
#include "tests/support/heap_model.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Read apart from files/byte_order.h on purpose: the model checks the heap's
// layout as the heap writes it through those helpers.
uint32_t load32(const uint8_t* p) {
  // Each byte is widened before the shift; p[3] << 24 on a promoted int could run into the sign
  // bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

}  // namespace

HeapExercise::HeapExercise(int32_t size) {
  Create_Heap(size, &heap_, "model");
  Set_Heap_Failure(&heap_, HEAP_OWN_FAILURE);
  Set_Heap_Checking(1);
  // A new heap is one free block between its 4-byte header and the 4-byte end marker: size 64
  // gives a body of 56 at offset 0 and the marker at 60.
  blocks_.push_back(Block{0, static_cast<uint32_t>(size) - 8, false});
}

HeapExercise::~HeapExercise() {
  Destroy_Heap(&heap_);
  // This setting takes no heap argument, so it is put back to 1 for whatever heap is used next.
  Set_Heap_Checking(1);
}

// Gives blocks_.size() when no header lies at the offset, as when the rover stands on the end
// marker; a search from there finds nothing.
size_t HeapExercise::index_at(uint32_t at) const {
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (blocks_[i].at == at) return i;
  }
  return blocks_.size();
}

// Splits when the body can hold the request and another header, even if the rest is then 0 bytes;
// otherwise the whole block is used. With a body of 56 at offset 0 and a request of 8, the rest is
// 44: from the bottom the used block stays at 0 and a free one starts at 12; from the top the free
// block keeps 44 bytes, the used header goes to 48 and 52 is returned.
int64_t HeapExercise::model_take(size_t index, uint32_t request, bool from_top, uint32_t number) {
  Block& b = blocks_[index];
  uint32_t at = b.at;
  uint32_t body = b.body;
  if (body >= request + 4) {
    uint32_t rest = body - request - 4;
    if (from_top) {
      b.body = rest;
      uint32_t new_at = at + 4 + rest;
      blocks_.insert(blocks_.begin() + index + 1, Block{new_at, request, true});
      model_note_peak();
      return new_at + 4;
    }
    b.body = request;
    b.used = true;
    blocks_.insert(blocks_.begin() + index + 1, Block{at + 4 + request, rest, false});
  } else {
    b.used = true;
  }
  // Number 1 is the first free block from the rover, so once it is used nothing free lies below
  // its end. A split from the top returns earlier and leaves the rover, because the lower part is
  // still free.
  if (number == 1 && checking_) rover_ = at + 4 + request;
  model_note_peak();
  return at + 4;
}

int64_t HeapExercise::model_allocate(uint32_t bytes, uint8_t placement) {
  // Rounding 0xFFFFFFFD up to a multiple of 4 wraps to 0, which would fit anywhere. Such a request
  // is refused, but the search still runs, because it merges the free runs it passes.
  const bool can_fit = bytes <= 0xFFFFFFFCu;
  const uint32_t request = (bytes + 3) & ~3u;
  const uint32_t mode = placement & 3;
  const bool from_top = (placement & HEAP_FROM_TOP) != 0;
  uint32_t best = mode == HEAP_BEST_FIT ? 0xFFFFFFFFu : 0;
  bool recorded = false;
  size_t recorded_index = 0;
  uint32_t recorded_number = 0;
  uint32_t seen = 0;
  for (size_t i = index_at(rover_); i < blocks_.size(); ++i) {
    if (blocks_[i].used) continue;
    // Counts free runs, not the blocks merged into them, so a block keeps its number while it
    // grows.
    uint32_t number = ++seen;
    for (;;) {
      uint32_t body = blocks_[i].body;
      bool next_free = i + 1 < blocks_.size() && !blocks_[i + 1].used;
      if (can_fit && body >= request) {
        bool take_now = false;
        switch (mode) {
          case HEAP_FIRST_FIT:
            // From the top, a run is merged to its end first, so that the piece is cut from the
            // real top of the run.
            take_now = !(from_top && next_free);
            break;
          case HEAP_LAST_FIT:
            recorded = true;
            recorded_index = i;
            recorded_number = number;
            break;
          case HEAP_BEST_FIT:
            // The size is noted before the block grows. With a request of 8 and free neighbours of
            // 12 and 24, best stays 12 although the merged body becomes 40, so a later block of 16
            // does not replace it. Equal sizes keep the earlier block.
            if (body < best) {
              best = body;
              recorded = true;
              recorded_index = i;
              recorded_number = number;
            }
            break;
          default:
            // The test of recorded lets a body of 0 bytes win for a request of 0, since 0 is not
            // above the starting best.
            if (!recorded || body > best) {
              best = body;
              recorded = true;
              recorded_index = i;
              recorded_number = number;
            }
            break;
        }
        if (take_now) return model_take(i, request, from_top, number);
      }
      if (!next_free) break;
      blocks_[i].body += 4 + blocks_[i + 1].body;
      // Only blocks after i are erased, so recorded_index, which is never above i, stays valid.
      blocks_.erase(blocks_.begin() + i + 1);
    }
  }
  if (mode != HEAP_FIRST_FIT && recorded) {
    return model_take(recorded_index, request, from_top, recorded_number);
  }
  return -1;
}

void HeapExercise::model_release(uint32_t at) {
  size_t i = index_at(at);
  blocks_[i].used = false;
  if (checking_ && at < rover_) rover_ = at;
}

// Merges every free run as it looks for the largest body, so calling it changes the layout that
// later searches see.
uint32_t HeapExercise::model_left() {
  uint32_t largest = 0;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (blocks_[i].used) continue;
    while (i + 1 < blocks_.size() && !blocks_[i + 1].used) {
      blocks_[i].body += 4 + blocks_[i + 1].body;
      blocks_.erase(blocks_.begin() + i + 1);
    }
    if (blocks_[i].body > largest) largest = blocks_[i].body;
  }
  return largest;
}

void HeapExercise::model_note_peak() {
  if (!track_peak_) return;
  // Use is the heap size less the largest free body, so headers and smaller free blocks count as
  // used. Taking this figure also merges free runs, which is why it happens only while tracking is
  // on.
  uint32_t use = static_cast<uint32_t>(heap_.size) - model_left();
  if (use > peak_) peak_ = use;
}

std::string HeapExercise::allocate(uint32_t bytes, uint8_t placement) {
  placement = static_cast<uint8_t>((placement & 7) | HEAP_OWN_PLACEMENT);
  Set_Heap_Placement(&heap_, placement);
  int64_t expected = model_allocate(bytes, placement);
  uint8_t* got = static_cast<uint8_t*>(Get_Memory(bytes));
  std::string what = "Get_Memory(" + std::to_string(bytes) + ") with placement " +
                     std::to_string(placement) + ": ";
  if (expected < 0) {
    if (got) return what + "gave offset " + std::to_string(got - heap_.memory) + ", expected null";
    return "";
  }
  if (!got) return what + "gave null, expected offset " + std::to_string(expected);
  if (got - heap_.memory != expected) {
    return what + "gave offset " + std::to_string(got - heap_.memory) + ", expected " +
           std::to_string(expected);
  }
  uint32_t at = static_cast<uint32_t>(expected) - 4;
  // The body can be larger than the bytes asked for, and all of it is filled, so release can check
  // the padding too.
  uint32_t body = blocks_[index_at(at)].body;
  uint8_t tag = next_tag_++;
  // The tag wraps from 255 to 1, so no body is filled with zeros.
  if (next_tag_ == 0) next_tag_ = 1;
  std::memset(got, tag, body);
  live_.push_back(Live{at, body, tag});
  return "";
}

std::string HeapExercise::release(size_t index) {
  if (live_.empty()) return "";
  index %= live_.size();
  Live block = live_[index];
  // The last entry fills the gap, so the order of live_ changes. The entry is gone before the
  // check; a damaged body is reported once and its block stays used in both heap and model.
  live_[index] = live_.back();
  live_.pop_back();
  const uint8_t* body = heap_.memory + block.at + 4;
  for (uint32_t i = 0; i < block.body; ++i) {
    if (body[i] != block.tag) {
      return "body of the block at " + std::to_string(block.at) + " overwritten at byte " +
             std::to_string(i);
    }
  }
  model_release(block.at);
  Free_Memory(heap_.memory + block.at + 4);
  return "";
}

void HeapExercise::set_checking(bool on) {
  Set_Heap_Checking(on ? 1 : 0);
  checking_ = on;
  // Without checking the model searches from the first block again.
  if (!on) rover_ = 0;
}

void HeapExercise::set_peak_tracking(bool on) {
  Set_Heap_Peak_Tracking(&heap_, on ? 1 : 0);
  track_peak_ = on;
}

std::string HeapExercise::check_left() {
  uint32_t expected = model_left();
  uint32_t got = Heap_Left(&heap_);
  if (got != expected) {
    return "Heap_Left gave " + std::to_string(got) + ", expected " + std::to_string(expected);
  }
  return "";
}

std::string HeapExercise::check_walk() const {
  const uint8_t* memory = heap_.memory;
  uint32_t at = 0;
  for (const Block& b : blocks_) {
    if (b.at != at) return "model lost its layout at offset " + std::to_string(at);
    uint32_t header = load32(memory + at);
    // Bodies are multiples of 4, so the low bit is free to mark use: a used body of 8 reads
    // 00000009.
    uint32_t expected = b.body + (b.used ? 1 : 0);
    if (header != expected) {
      return "header at " + std::to_string(at) + " reads " + hex(header) + ", expected " +
             hex(expected);
    }
    at += 4 + b.body;
  }
  if (at != static_cast<uint32_t>(heap_.size) - 4) {
    return "blocks end at " + std::to_string(at) + ", not at the end marker";
  }
  if (load32(memory + at) != HEAP_END_MARK) return "end marker reads " + hex(load32(memory + at));
  if (heap_.rover != memory + rover_) {
    return "rover at " + std::to_string(heap_.rover - memory) + ", expected " +
           std::to_string(rover_);
  }
  for (const Block& b : blocks_) {
    if (b.at >= rover_) break;
    if (!b.used) return "free block at " + std::to_string(b.at) + " below the rover";
  }
  if (heap_.peak_use != peak_) {
    return "peak use " + std::to_string(heap_.peak_use) + ", expected " + std::to_string(peak_);
  }
  return "";
}
