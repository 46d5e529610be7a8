#pragma once
// An open-addressed table of 32-bit references (an entry index, an offset:
// whatever its owner can hash), probed linearly. It holds only the
// references, four bytes a slot, so that a table over tens of thousands of
// names costs little beside the names themselves; the owner hashes (with
// folded_hash for names) and compares.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

class SlotTable {
 public:
  // Empties the table and makes room for `count` references at no more than
  // half load. False when there is no memory for it; the table is empty then.
  bool reset(size_t count) {
    size_t size = 1;
    while (size < count * 2) size <<= 1;
    slots_.reset(new (std::nothrow) uint32_t[size]());
    mask_ = slots_ ? size - 1 : 0;
    return slots_ != nullptr;
  }

  // How many references fit before the load passes one half.
  size_t room() const { return slots_ ? (mask_ + 1) / 2 : 0; }

  // Calls visit(reference) for each reference in the chain of `hash`, in the
  // order they were put, until one call gives true. Gives whether one did.
  template <class Visit>
  bool probe(uint32_t hash, Visit&& visit) const {
    if (!slots_) return false;
    for (size_t i = hash & mask_; slots_[i] != 0; i = (i + 1) & mask_)
      if (visit(slots_[i] - 1)) return true;
    return false;
  }

  // Puts a reference below 0xFFFFFFFF at the end of the chain of `hash`;
  // the caller keeps within room().
  void put(uint32_t hash, uint32_t reference) {
    size_t i = hash & mask_;
    while (slots_[i] != 0) i = (i + 1) & mask_;
    slots_[i] = reference + 1;
  }

 private:
  std::unique_ptr<uint32_t[]> slots_;  // reference + 1, 0 for a free slot
  size_t mask_ = 0;
};
