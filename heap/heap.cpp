// Named heaps and their blocks.
//
// A heap's memory is a gapless run of blocks, each a 32-bit little-endian
// header followed by its body, closed by the end marker in the last word.
// A header is the body size (a multiple of 4) plus 1 while the block is in
// use. Free blocks are kept in no list: walks find them, and merge free
// neighbours as they pass. Every walk checks each header it reads against
// the bytes that are left, so damage is reported where it is met instead of
// being followed into memory that is not the heap's.
#include "heap/heap.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "diag/fatal.h"
#include "files/byte_order.h"
#include "heap/debugger.h"
#include "heap/heap_lock.h"

namespace {

Heap* Heap_Chain = nullptr;
Heap* Current_Heap = nullptr;
uint8_t Default_Placement = 0;
uint8_t Default_Failure = HEAP_FATAL;
uint8_t Heap_Checking = 1;
uint8_t Heap_Fill = 0;
uint32_t Heap_Fill_Pattern = 0x80808080u;
AllocFallback Alloc_Fallback = nullptr;
FreeFallback Free_Fallback = nullptr;

// How many times this thread has entered Heap_Lock and not yet left it. An
// error path gives back every level before it reports, also those taken by
// an outer call (a fallback that calls back into the heaps, or Heap_Left run
// by Get_Memory): the report may show a box for as long as the user takes,
// and no other thread should be kept waiting on the heaps meanwhile.
thread_local unsigned lock_depth = 0;

const char UNNAMED[] = "(unnamed)";
constexpr uint32_t PLACE_MODE_MASK = 0x03;
constexpr uint32_t LARGEST_REQUEST = 0xFFFFFFFCu;  // the largest that rounds within 32 bits

void lock_heaps() {
  heap_lock_enter();
  ++lock_depth;
}

void unlock_heaps() {
  --lock_depth;
  heap_lock_leave();
}

void unlock_heaps_fully() {
  while (lock_depth > 0) unlock_heaps();
}

bool is_bad(uint32_t header) { return (header & HEAP_BAD_BITS) != 0; }

// Every block error goes this way: give back the lock, stop in a debugger if
// one is attached, and mark the error as a heap check's before the fatal
// path takes over. The mark is added to the byte, not stored over it: while
// another error is being reported (another thread met the same damage while
// its box is up), the fatal path must still see that and end at once
// instead of showing a second box.
template <typename... Args>
[[noreturn]] void block_error(const char* format, Args... args) {
  unlock_heaps_fully();
  break_if_debugger_attached();
  Error_Flags |= 2;
  Fatal_Error(format, args...);
}

// The header word at an offset, or 0 when the offset leaves no room for one,
// so that a report about a damaged walk never reads outside the heap.
uint32_t header_at(const Heap* heap, uint32_t at) {
  uint32_t size = static_cast<uint32_t>(heap->size);
  return at <= size - 4 ? get_le32(heap->memory + at) : 0;
}

[[noreturn]] void get_memory_invalid(const Heap* heap, uint32_t at, void* caller) {
  block_error("Get_Memory:  invalid memory block header in heap '%s'.\r\n"
              "Block: %p content: %08lX  Caller: %p",
              heap->name, static_cast<void*>(heap->memory + at), header_at(heap, at), caller);
}

[[noreturn]] void heap_left_invalid(const Heap* heap, uint32_t at) {
  block_error("Heap_Left:  invalid memory block header in heap '%s'.\r\n"
              "Internal memory corrupted (%p %08lX).",
              heap->name, static_cast<void*>(heap->memory + at), header_at(heap, at));
}

[[noreturn]] void free_memory_invalid(const Heap* heap, uint32_t at) {
  block_error("Free_Memory:  invalid memory block header in heap '%s'.\r\n"
              "Internal memory corrupted (%p %08lX).",
              heap->name, static_cast<void*>(heap->memory + at), header_at(heap, at));
}

bool checking_on() { return __atomic_load_n(&Heap_Checking, __ATOMIC_RELAXED) != 0; }

bool in_chain(const Heap* heap) {
  for (Heap* h = Heap_Chain; h; h = h->next) {
    if (h == heap) return true;
  }
  return false;
}

// The heap a per-heap accessor works on: null stands for the current heap;
// ALL_HEAPS and an absent current heap give none.
Heap* single_heap(Heap* heap) {
  if (heap == ALL_HEAPS) return nullptr;
  return heap ? heap : Current_Heap;
}

void Format_Heap(Heap* heap) {
  uint8_t* memory = heap->memory;
  uint32_t size = static_cast<uint32_t>(heap->size);
  heap->rover = memory;
  put_le32(memory, size - 8);
  put_le32(memory + size - 4, HEAP_END_MARK);
  if (__atomic_load_n(&Heap_Fill, __ATOMIC_RELAXED)) {
    uint32_t pattern = __atomic_load_n(&Heap_Fill_Pattern, __ATOMIC_RELAXED);
    for (uint32_t at = 4; at < size - 4; at += 4) put_le32(memory + at, pattern);
  }
}

// Walks one heap under the lock for Heap_Left, merging free neighbours, and
// raises the largest free body seen to `largest`.
void measure_heap(const Heap* heap, uint32_t& largest) {
  uint8_t* memory = heap->memory;
  uint32_t at = 0;
  uint32_t left = static_cast<uint32_t>(heap->size);
  for (;;) {
    if (left < 4) heap_left_invalid(heap, at);
    left -= 4;
    uint32_t header = get_le32(memory + at);
    if (is_bad(header)) {
      // While an error is being reported the heap may be the damaged one;
      // the walk then stops at the damage instead of reporting again.
      if (Error_Flags != 0) return;
      if (header == HEAP_END_MARK && left == 0) return;
      heap_left_invalid(heap, at);
    }
    uint32_t body = header & ~1u;
    // A body must leave room at least for the end marker behind it.
    if (body >= left) heap_left_invalid(heap, at);
    left -= body;
    if ((header & 1) == 0) {
      if (body > largest) largest = body;
      for (;;) {
        uint32_t next_at = at + 4 + body;
        uint32_t next = get_le32(memory + next_at);
        if (next & 1) break;
        left -= 4;
        if (is_bad(next)) {
          if (Error_Flags != 0) return;
          heap_left_invalid(heap, next_at);
        }
        if (next >= left) heap_left_invalid(heap, at);
        left -= next;
        body += 4 + next;
        put_le32(memory + at, body);
        if (body > largest) largest = body;
      }
    }
    at += 4 + body;
  }
}

// Peak use is the heap's size less its largest free block, as seen right
// after an allocation.
void note_peak(Heap* heap) {
  if (!heap->track_peak) return;
  uint32_t use = static_cast<uint32_t>(heap->size) - Heap_Left(heap);
  if (use > heap->peak_use) heap->peak_use = use;
}

// Hands out `request` bytes of the free block at `at`, which holds at least
// that many, and leaves the lock. `number` says which free block of the
// search it was; only taking the first one lets the rover move past it.
void* take_block(Heap* heap, uint32_t at, uint32_t request, bool from_top, uint32_t number) {
  uint8_t* memory = heap->memory;
  uint32_t body = get_le32(memory + at);
  if (body >= request + 4) {
    uint32_t rest = body - request - 4;
    if (from_top) {
      // The low part stays free where it is, so the rover does not move.
      put_le32(memory + at, rest);
      uint32_t new_at = at + 4 + rest;
      put_le32(memory + new_at, request + 1);
      note_peak(heap);
      unlock_heaps();
      return memory + new_at + 4;
    }
    put_le32(memory + at, request + 1);
    put_le32(memory + at + 4 + request, rest);
  } else {
    put_le32(memory + at, request + 1);
  }
  if (number == 1 && checking_on()) {
    __atomic_store_n(&heap->rover, memory + at + 4 + request, __ATOMIC_SEQ_CST);
  }
  note_peak(heap);
  unlock_heaps();
  return memory + at + 4;
}

// The placement a request in `heap` follows: the heap's own, else the
// default.
struct Placement {
  uint32_t mode;
  bool from_top;
};

Placement placement_of(const Heap* heap) {
  uint8_t place = heap->place_flags;
  if ((place & HEAP_OWN_PLACEMENT) == 0) place = Default_Placement;
  return {place & PLACE_MODE_MASK, (place & HEAP_FROM_TOP) != 0};
}

// A request with no current heap goes to the fallback, under the lock.
void* fallback_memory(uint32_t size) {
  AllocFallback fallback = Alloc_Fallback;
  if (!fallback) block_error("Get_Memory called with no heap.");
  lock_heaps();
  void* result = fallback(size);
  unlock_heaps();
  return result;
}

// One walk of a heap from its rover up for a free block of `request` bytes,
// merging free neighbours as it passes. First fit takes a block as soon as
// one fits; the other modes record their choice and take it at the end.
class FreeBlockSearch {
 public:
  FreeBlockSearch(Heap* heap, uint32_t request, bool can_fit, Placement place, void* caller)
      : heap_(heap),
        memory_(heap->memory),
        request_(request),
        can_fit_(can_fit),
        place_(place),
        caller_(caller),
        at_(static_cast<uint32_t>(heap->rover - heap->memory)),
        left_(static_cast<uint32_t>(heap->size) - at_),
        best_(place.mode == HEAP_BEST_FIT ? 0xFFFFFFFFu : 0) {}

  // The block first fit took (the lock is then left), else null.
  void* walk() {
    uint32_t header = 0;
    while (read_header(header)) {
      uint32_t body = header & ~1u;
      if ((header & 1) == 0) {
        if (void* taken = weigh_free_run(body, ++free_seen_)) return taken;
      }
      at_ += 4 + body;
    }
    return nullptr;
  }

  // The block the other modes chose, taken; null when none was.
  void* take_recorded() {
    if (place_.mode == HEAP_FIRST_FIT || recorded_number_ == 0) return nullptr;
    return take_block(heap_, recorded_at_, request_, place_.from_top, recorded_number_);
  }

 private:
  // Reads the header at the walk's place and takes the block off the bytes
  // that are left. False at the end marker; damage ends the program.
  bool read_header(uint32_t& header) {
    if (left_ < 4) get_memory_invalid(heap_, at_, caller_);
    left_ -= 4;
    header = get_le32(memory_ + at_);
    // Met once per walk, at its end: kept off the path of the blocks.
    if (__builtin_expect(is_bad(header), 0)) {
      if (header != HEAP_END_MARK) get_memory_invalid(heap_, at_, caller_);
      if (left_ == 0) return false;
      block_error("Get_Memory:  heap '%s' terminated short (bytes left = %d)", heap_->name,
                  static_cast<int32_t>(left_));
    }
    if ((header & ~1u) >= left_) get_memory_invalid(heap_, at_, caller_);
    left_ -= header & ~1u;
    return true;
  }

  // Weighs the free block at the walk's place at every size it grows to as
  // the free blocks behind it are merged in; `body` ends as the merged size.
  void* weigh_free_run(uint32_t& body, uint32_t number) {
    for (;;) {
      if (can_fit_ && body >= request_) {
        if (place_.mode == HEAP_FIRST_FIT) {
          // From the top, a free run is used whole: merge it before taking.
          bool next_free = (get_le32(memory_ + at_ + 4 + body) & 1) == 0;
          if (!(place_.from_top && next_free))
            return take_block(heap_, at_, request_, place_.from_top, number);
        } else {
          record(body, number);
        }
      }
      if (!merge_next(body)) return nullptr;
    }
  }

  void record(uint32_t body, uint32_t number) {
    if (place_.mode == HEAP_LAST_FIT) {
      keep(number);
    } else if (place_.mode == HEAP_BEST_FIT) {
      // A recorded block that grows by merging keeps its recorded size as
      // the running best; ties keep the block met first.
      if (body < best_) {
        best_ = body;
        keep(number);
      }
    } else if (recorded_number_ == 0 || body > best_) {
      // The largest fitting block; ties keep the block met first.
      best_ = body;
      keep(number);
    }
  }

  void keep(uint32_t number) {
    recorded_at_ = at_;
    recorded_number_ = number;
  }

  // Merges the block behind the free block of `body` bytes into it when that
  // one is free too.
  bool merge_next(uint32_t& body) {
    uint32_t next_at = at_ + 4 + body;
    uint32_t next = get_le32(memory_ + next_at);
    if (next & 1) return false;
    left_ -= 4;
    if (is_bad(next)) get_memory_invalid(heap_, next_at, caller_);
    if (next >= left_) get_memory_invalid(heap_, at_, caller_);
    left_ -= next;
    body += 4 + next;
    put_le32(memory_ + at_, body);
    return true;
  }

  Heap* heap_;
  uint8_t* memory_;
  const uint32_t request_;
  const bool can_fit_;
  const Placement place_;
  void* const caller_;
  uint32_t at_;
  uint32_t left_;
  uint32_t best_;
  uint32_t free_seen_ = 0;
  uint32_t recorded_at_ = 0;
  uint32_t recorded_number_ = 0;  // counts from 1; 0 while nothing is recorded
};

// No block fits: null when the heap's failure setting allows it, else the
// end of the program.
void* out_of_memory(Heap* heap, uint32_t request) {
  uint8_t failure = heap->fail_flags;
  if ((failure & HEAP_OWN_FAILURE) == 0) failure = Default_Failure;
  if ((failure & HEAP_FATAL) == 0) {
    unlock_heaps();
    return nullptr;
  }
  uint32_t largest = Heap_Left(heap);
  block_error("Error allocating %lu bytes (%lu left) in heap %s", request, largest, heap->name);
}

// A release while there are no heaps at all goes to the fallback.
void release_without_heaps(void* pointer) {
  FreeFallback fallback = Free_Fallback;
  if (!fallback) block_error("Free_Memory called with no heaps allocated.");
  lock_heaps();
  fallback(pointer);
  unlock_heaps();
}

// A block in none of the heaps goes to the fallback; the lock is held.
void release_foreign(void* pointer, uintptr_t header_address) {
  FreeFallback fallback = Free_Fallback;
  if (!fallback) {
    // Addresses shown with %08X are 32-bit values; a 64-bit build shows
    // the lower half.
    block_error("Freeing up a memory block that's not in a heap (%08X).",
                static_cast<uint32_t>(header_address));
  }
  fallback(pointer);
  unlock_heaps();
}

// The heap of the chain whose memory holds the header address, if any.
Heap* heap_holding(uintptr_t header_address) {
  for (Heap* heap = Heap_Chain; heap; heap = heap->next) {
    uintptr_t start = reinterpret_cast<uintptr_t>(heap->memory);
    if (header_address >= start && header_address - start < static_cast<uint32_t>(heap->size))
      return heap;
  }
  return nullptr;
}

// Lowers the rover to `want` unless another release has already put it
// lower still.
void lower_rover(Heap* heap, uint8_t* want) {
  uint8_t* displaced = __atomic_exchange_n(&heap->rover, want, __ATOMIC_SEQ_CST);
  while (displaced < want) {
    want = displaced;
    displaced = __atomic_exchange_n(&heap->rover, want, __ATOMIC_SEQ_CST);
  }
}

// Walks the heap from its bottom to the block at `target`, checking every
// header on the way, and marks that block free.
void release_checked(Heap* heap, uint32_t target, uintptr_t header_address) {
  uint8_t* memory = heap->memory;
  uint32_t at = 0;
  uint32_t left = static_cast<uint32_t>(heap->size);
  for (;;) {
    if (left < 4) free_memory_invalid(heap, at);
    left -= 4;
    uint32_t header = get_le32(memory + at);
    if (at == target) {
      if (is_bad(header)) free_memory_invalid(heap, at);
      if ((header & 1) == 0) {
        block_error("Freeing up a block at %08X in heap %s that's already free (size %d %08X)",
                    static_cast<uint32_t>(header_address), heap->name, static_cast<int32_t>(header),
                    header);
      }
      lower_rover(heap, memory + at);
      put_le32(memory + at, header & ~1u);
      return;
    }
    if (is_bad(header)) {
      block_error("Freeing up a memory block in heap %s that's not in the chain.", heap->name);
    }
    uint32_t body = header & ~1u;
    if (body >= left) free_memory_invalid(heap, at);
    left -= body;
    at += 4 + body;
  }
}

}  // namespace

void Create_Heap(int32_t size, Heap* heap, const char* name) {
  if (!name) name = UNNAMED;
  if (size <= 0) {
    Fatal_Error("Create heap (%s) can't leave memory (%d) anymore (negative size).", name, size);
  }
  if (size > HEAP_MAX_SIZE) {
    Fatal_Error("Can't create heap '%s': too large (%u).  Max size %u.", name,
                static_cast<uint32_t>(size), static_cast<uint32_t>(HEAP_MAX_SIZE));
  }
  // The layout needs whole words and room for the first header and the end
  // marker, so smaller or uneven sizes are rounded up. The limit above is a
  // multiple of 4, so rounding never takes a size past it.
  int32_t layout_size = size < 8 ? 8 : (size + 3) & ~3;
  heap->name = name;
  heap->size = layout_size;
  heap->memory = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(layout_size)));
  if (!heap->memory) {
    Fatal_Error("Not enough memory to allocate heap %s (size %ld)", name, size);
  }
  heap->fail_flags = HEAP_FATAL;
  heap->place_flags = 0;
  heap->track_peak = 0;
  heap->peak_use = 0;
  Format_Heap(heap);
  Current_Heap = heap;
  if (in_chain(heap)) return;
  heap->prev = nullptr;
  heap->next = Heap_Chain;
  if (Heap_Chain) Heap_Chain->prev = heap;
  Heap_Chain = heap;
}

void Destroy_Heap(Heap* heap) {
  // A record that is not in the chain (never created, or destroyed already)
  // owns no memory and links to nothing; unlinking it would cut the chain.
  if (!heap || !in_chain(heap)) return;
  if (Current_Heap == heap) Current_Heap = nullptr;
  if (heap->prev) {
    heap->prev->next = heap->next;
  } else {
    Heap_Chain = heap->next;
  }
  if (heap->next) heap->next->prev = heap->prev;
  heap->prev = nullptr;
  heap->next = nullptr;
  std::free(heap->memory);
  heap->memory = nullptr;
  heap->rover = nullptr;
}

Heap* Set_Current_Heap(Heap* heap) {
  return std::exchange(Current_Heap, heap);
}

Heap* Get_Current_Heap() { return Current_Heap; }

uint8_t Set_Default_Placement(uint8_t flags) {
  return std::exchange(Default_Placement, flags);
}

uint8_t Set_Default_Failure(uint8_t flags) {
  return std::exchange(Default_Failure, flags);
}

uint8_t Set_Heap_Failure(Heap* heap, uint8_t flags) {
  Heap* h = single_heap(heap);
  if (!h) return 0;
  return std::exchange(h->fail_flags, flags);
}

uint8_t Get_Heap_Failure(Heap* heap) {
  Heap* h = single_heap(heap);
  return h ? h->fail_flags : 0;
}

uint8_t Set_Heap_Placement(Heap* heap, uint8_t flags) {
  Heap* h = single_heap(heap);
  if (!h) return 0;
  return std::exchange(h->place_flags, flags);
}

uint8_t Get_Heap_Placement(Heap* heap) {
  Heap* h = single_heap(heap);
  return h ? h->place_flags : 0;
}

uint8_t Set_Heap_Peak_Tracking(Heap* heap, uint8_t on) {
  Heap* h = single_heap(heap);
  if (!h) return 0;
  return std::exchange(h->track_peak, on);
}

uint32_t Get_Heap_Peak(Heap* heap) {
  if (heap == ALL_HEAPS) {
    uint32_t sum = 0;
    for (Heap* h = Heap_Chain; h; h = h->next) sum += h->peak_use;
    return sum;
  }
  Heap* h = single_heap(heap);
  return h ? h->peak_use : 0;
}

void Set_Heap_Fallback(AllocFallback alloc, FreeFallback free) {
  Alloc_Fallback = alloc;
  Free_Fallback = free;
}

void Get_Heap_Fallback(AllocFallback* alloc, FreeFallback* free) {
  if (alloc) *alloc = Alloc_Fallback;
  if (free) *free = Free_Fallback;
}

uint8_t Set_Heap_Checking(uint8_t on) {
  uint8_t previous = __atomic_exchange_n(&Heap_Checking, on, __ATOMIC_SEQ_CST);
  if (on == 0 && Heap_Chain) {
    // Unchecked releases do not lower the rover, so every search must start
    // from the bottom while checking is off.
    lock_heaps();
    for (Heap* h = Heap_Chain; h; h = h->next) {
      __atomic_store_n(&h->rover, h->memory, __ATOMIC_SEQ_CST);
    }
    unlock_heaps();
  }
  return previous & 0x7F;
}

uint8_t Set_Heap_Fill(uint8_t on) { return __atomic_exchange_n(&Heap_Fill, on, __ATOMIC_SEQ_CST); }

uint32_t Set_Heap_Fill_Pattern(uint32_t pattern) {
  return __atomic_exchange_n(&Heap_Fill_Pattern, pattern, __ATOMIC_SEQ_CST);
}

// Not inlined, so that the return address names the requesting code.
__attribute__((noinline)) void* Get_Memory(uint32_t size) {
  void* caller = __builtin_return_address(0);
  Heap* heap = Current_Heap;
  if (!heap) return fallback_memory(size);

  lock_heaps();
  const bool can_fit = size <= LARGEST_REQUEST;
  // A request that cannot be rounded is reported as asked for.
  const uint32_t request = can_fit ? (size + 3) & ~3u : size;
  FreeBlockSearch search(heap, request, can_fit, placement_of(heap), caller);
  if (void* block = search.walk()) return block;
  if (void* block = search.take_recorded()) return block;
  return out_of_memory(heap, request);
}

void Free_Memory(void* pointer) {
  // While an error is being reported nothing is released or checked.
  if (Error_Flags != 0) return;
  if (!pointer) return;
  uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
  if (address < 4) block_error("Freeing up a bad memory address.");
  uintptr_t header_address = address - 4;

  if (!Heap_Chain) {
    release_without_heaps(pointer);
    return;
  }

  lock_heaps();
  Heap* heap = heap_holding(header_address);
  if (!heap) {
    release_foreign(pointer, header_address);
    return;
  }

  uint8_t* memory = heap->memory;
  const uint32_t target = static_cast<uint32_t>(header_address - reinterpret_cast<uintptr_t>(memory));
  if (checking_on()) {
    release_checked(heap, target, header_address);
  } else {
    // Bit 0 of the header word lives in its first byte; touching only that
    // byte keeps an unchecked release inside the heap even for a pointer
    // near its end.
    memory[target] &= 0xFE;
  }
  unlock_heaps();
}

uint32_t Heap_Left(Heap* heap) {
  lock_heaps();
  uint32_t largest = 0;
  if (heap == ALL_HEAPS) {
    for (Heap* h = Heap_Chain; h; h = h->next) measure_heap(h, largest);
  } else {
    if (!heap) heap = Current_Heap;
    if (heap) measure_heap(heap, largest);
  }
  unlock_heaps();
  return largest;
}

char* Heap_Strdup(const char* text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text);
  // A text too long to count in 32 bits asks for more than any heap holds.
  uint32_t count = length < 0xFFFFFFFFu ? static_cast<uint32_t>(length) + 1 : 0xFFFFFFFFu;
  char* copy = static_cast<char*>(Get_Memory(count));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length + 1);
  return copy;
}
