// Drives a heap and its reference model with sequences of requests, releases,
// measurements and switches read from the input, and stops at the first
// step where the two disagree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/heap_model.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t word16() {
    uint32_t low = byte();
    return low | static_cast<uint32_t>(byte()) << 8;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void check(const std::string& fault, size_t step) {
  if (fault.empty()) return;
  std::fprintf(stderr, "step %zu: %s\n", step, fault.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  // Heaps from 64 bytes to 8 KiB, so that sequences run into exhaustion.
  int32_t heap_size = 64 + 64 * (in.byte() % 128);
  HeapExercise exercise(heap_size);
  bool checking = true;
  bool tracking = false;
  for (size_t step = 0; !in.empty() && step < 4096; ++step) {
    uint8_t op = in.byte();
    switch (op % 8) {
      case 0:
      case 1:
      case 2:
      case 3: {
        uint8_t placement = op >> 3;
        uint32_t bytes = in.word16() % 2048;
        // Now and then a request that cannot be rounded within 32 bits.
        if ((op & 0xF0) == 0xF0) bytes = 0xFFFFFFF0u | (bytes & 0xF);
        check(exercise.allocate(bytes, placement), step);
        break;
      }
      case 4:
      case 5:
        check(exercise.release(in.byte()), step);
        break;
      case 6:
        check(exercise.check_left(), step);
        break;
      default:
        if (op & 0x80) {
          tracking = !tracking;
          exercise.set_peak_tracking(tracking);
        } else {
          checking = !checking;
          exercise.set_checking(checking);
        }
        break;
    }
    check(exercise.check_walk(), step);
  }
  check(exercise.check_left(), size);
  check(exercise.check_walk(), size);
  return 0;
}
