/*
 * Checks the heap module through its public calls and through the raw header words those calls
 * leave in heap memory. The fixture creates heaps and, after each test, puts back the process-wide
 * settings, because the current heap, the defaults, checking, fill and the fallbacks outlive a
 * test. Fatal paths run as death tests: a presenter writes the error box to standard error, with
 * addresses turned into names, and the exit code and text are matched there. A derived fixture
 * starts from a known row of blocks, whose headers its tests then overwrite to see which call
 * reports the damage and how.
 */
#include "heap/heap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "diag/fatal.h"
#include "diag/message_box.h"
#include "files/byte_order.h"

using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Addresses in error messages differ from run to run, and a death test may
// run in a fresh process, so the box shows them by name: an address within a
// named range reads as "name+offset".
struct NamedRange {
  std::string name;
  // Two ranges that differ only in their upper address bits cannot be told apart here.
  uint32_t start;  // lower 32 bits, as a %08X shows them
  uint32_t size;
};
// Searched from the back, so where two ranges cover one address, as when a later heap reuses
// memory, the newer name wins.
std::vector<NamedRange> named_ranges;

void name_range(const std::string& name, const void* start, uint32_t size) {
  named_ranges.push_back({name, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(start)), size});
}

// The cast is needed because isxdigit is undefined for a negative char.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Replaces each run of 8 to 16 hexadecimal digits (with or without "0x")
// that falls in a named range.
std::string with_named_addresses(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    // The prefix is skipped only when a digit follows it. Otherwise the "0" itself is read as a
    // run of one digit and copied unchanged.
    if (text.compare(i, 2, "0x") == 0 && i + 2 < text.size() && is_hex(text[i + 2])) i += 2;
    size_t digits = i;
    while (i < text.size() && is_hex(text[i])) ++i;
    size_t count = i - digits;
    // Copying one character here guarantees progress; without it the loop would stay on this
    // character forever.
    if (count == 0) {
      out += text[i++];
      continue;
    }
    std::string token = text.substr(start, i - start);
    // A run in the middle of a word is no address: in "test12345678" the digits follow a letter,
    // so they stay as they are.
    bool word_start = start == 0 || !std::isalnum(static_cast<unsigned char>(text[start - 1]));
    if (word_start && count >= 8 && count <= 16) {
      // The cast keeps the lower 32 bits, so a 16-digit pointer and an 8-digit one to the same
      // place both match the stored start.
      uint32_t value = static_cast<uint32_t>(std::strtoull(text.substr(digits, count).c_str(), nullptr, 16));
      for (auto r = named_ranges.rbegin(); r != named_ranges.rend(); ++r) {
        // One unsigned comparison checks both ends. With start 0x1000 and size 256, 0x0FFC wraps
        // to 0xFFFFFFFC and is rejected, while 0x1100, just past the end, still reads as "+256".
        if (value - r->start <= r->size) {
          token = r->name + "+" + std::to_string(value - r->start);
          break;
        }
      }
    }
    out += token;
  }
  return out;
}

// The error box of a death test goes to standard error, followed by the
// error byte as the box saw it.
void box_to_stderr(const char* caption, const char* text, unsigned) {
  // The flags at the end let a test tell an error raised as a heap check (flags 3) from a plain
  // fatal one (flags 1).
  std::fprintf(stderr, "[%s] %s [flags %u]\n", caption, with_named_addresses(text).c_str(),
               static_cast<unsigned>(Error_Flags));
  std::fflush(stderr);
}

std::string hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// The offset counts from the start of the heap's memory. A header holds the body size in bytes
// with bit 0 set while the block is in use, so 17 means a used body of 16.
uint32_t word(const Heap* heap, uint32_t at) { return get_le32(heap->memory + at); }

// Writes behind the module's back, which is how the damage tests spoil a header.
void set_word(Heap* heap, uint32_t at, uint32_t value) { put_le32(heap->memory + at, value); }

// For a pointer from Get_Memory this is the offset of the body; its header lies 4 bytes lower.
uint32_t offset(const Heap* heap, const void* p) {
  return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - heap->memory);
}

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override { set_message_box_presenter(box_to_stderr); }

  // The heaps go first, while heaps_ still owns their records, since the chain runs through those
  // records. A heap that a test has already destroyed may be destroyed again here without effect.
  void TearDown() override {
    for (auto& heap : heaps_) Destroy_Heap(heap.get());
    Set_Current_Heap(nullptr);
    Set_Default_Placement(0);
    Set_Default_Failure(HEAP_FATAL);
    Set_Heap_Checking(1);
    Set_Heap_Fill(0);
    Set_Heap_Fill_Pattern(0x80808080u);
    Set_Heap_Fallback(nullptr, nullptr);
    Error_Flags = 0;
    set_message_box_presenter(nullptr);
    named_ranges.clear();
  }

  // The new heap becomes the current one, so a Get_Memory that follows draws from it until another
  // heap is made or selected.
  Heap* make(int32_t size, const char* name = "test") {
    heaps_.push_back(std::make_unique<Heap>());
    Heap* heap = heaps_.back().get();
    Create_Heap(size, heap, name);
    // Name and size are read back from the record, because creation replaces a null name and
    // rounds the size.
    name_range(heap->name, heap->memory, static_cast<uint32_t>(heap->size));
    return heap;
  }

  // Each record has its own allocation: the chain and the tests hold raw record addresses, which
  // must stay put when the vector grows.
  std::vector<std::unique_ptr<Heap>> heaps_;
};

using HeapDeathTest = HeapTest;

TEST_F(HeapTest, FreshHeapIsOneFreeBlockBeforeTheEndMarker) {
  Heap* h = make(4096);
  EXPECT_EQ(h->size, 4096);
  EXPECT_STREQ(h->name, "test");
  // 4096 less 4 for this header and 4 for the end marker, which sits at 4092.
  EXPECT_EQ(word(h, 0), 4088u);
  EXPECT_EQ(word(h, 4092), HEAP_END_MARK);
  EXPECT_EQ(h->rover, h->memory);
  EXPECT_EQ(h->fail_flags, 1);
  EXPECT_EQ(h->place_flags, 0);
  EXPECT_EQ(h->track_peak, 0);
  EXPECT_EQ(h->peak_use, 0u);
  EXPECT_EQ(Get_Current_Heap(), h);
  EXPECT_EQ(Heap_Left(h), 4088u);
  // A null heap argument means the current heap.
  EXPECT_EQ(Heap_Left(nullptr), 4088u);
  EXPECT_EQ(Heap_Left(ALL_HEAPS), 4088u);
}

TEST_F(HeapTest, UnevenAndTinySizesAreRoundedUpToWholeWords) {
  // Sizes go up to a multiple of 4 but not below 8, the room for one header and the end marker. So
  // 1 becomes 8 with an empty body, and 9 becomes 12 with a body of 4.
  const struct {
    int32_t asked, made;
  } cases[] = {{1, 8}, {7, 8}, {8, 8}, {9, 12}, {4095, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    Heap* h = make(c.asked);
    EXPECT_EQ(h->size, c.made);
    EXPECT_EQ(word(h, c.made - 4), HEAP_END_MARK);
    EXPECT_EQ(Heap_Left(h), static_cast<uint32_t>(c.made - 8));
  }
}

TEST_F(HeapTest, LargestHeapIsAccepted) {
  // The single free body is 0x1FFFFF8 bytes, so even the largest size a header can hold here stays
  // clear of HEAP_BAD_BITS.
  Heap* h = make(0x2000000);
  EXPECT_EQ(Heap_Left(h), 0x2000000u - 8);
}

TEST_F(HeapDeathTest, CreationLimitsEndTheProgramWithoutMarkingAHeapCheck) {
  // Each creation below runs in the death test's child process, so this local record is not linked
  // into the chain of the parent.
  Heap h{};
  EXPECT_EXIT(Create_Heap(0x2000001, &h, "big"), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Can't create heap 'big': too large (33554433).  Max size 33554432. [flags 1]"));
  EXPECT_EXIT(Create_Heap(0, &h, "none"), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Create heap (none) can't leave memory (0) anymore (negative size). [flags 1]"));
  EXPECT_EXIT(Create_Heap(-12, &h, nullptr), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Create heap ((unnamed)) can't leave memory (-12) anymore (negative size)."));
}

TEST_F(HeapDeathTest, UnnamedHeapIsNamedSoInLaterMessages) {
  Heap* h = make(64, nullptr);
  EXPECT_STREQ(h->name, "(unnamed)");
  // A heap of 64 has a body of 56, the count the message gives as left.
  EXPECT_EXIT(Get_Memory(100), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Error allocating 100 bytes (56 left) in heap (unnamed)"));
}

TEST_F(HeapTest, ChainLinksNewestFirstAndRecreationDoesNotLinkTwice) {
  Heap* a = make(64, "a");
  Heap* b = make(64, "b");
  Heap* c = make(64, "c");
  EXPECT_EQ(c->prev, nullptr);
  EXPECT_EQ(c->next, b);
  EXPECT_EQ(b->prev, c);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(a->prev, b);
  EXPECT_EQ(a->next, nullptr);

  Get_Memory(8);  // from c
  // Saved now because recreation overwrites the field. As the old memory is still allocated, the
  // new one must lie elsewhere.
  uint8_t* old_memory = b->memory;
  Create_Heap(128, b, "b2");
  EXPECT_EQ(Get_Current_Heap(), b);
  EXPECT_NE(b->memory, old_memory);
  EXPECT_EQ(c->next, b);
  EXPECT_EQ(b->prev, c);
  EXPECT_EQ(b->next, a);
  // The memory b held before is the caller's to release; had recreation
  // released it, this would be a double free.
  std::free(old_memory);
  // For the whole chain the result is the largest free body, not a sum: b has 120, a has 56 and c
  // has 44 after its block of 8.
  EXPECT_EQ(Heap_Left(ALL_HEAPS), 120u);

  Destroy_Heap(b);
  EXPECT_EQ(c->next, a);
  EXPECT_EQ(a->prev, c);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_EQ(b->prev, nullptr);
  // No other heap is promoted when the current one goes, although a and c are still linked.
  EXPECT_EQ(Get_Current_Heap(), nullptr);
}

TEST_F(HeapDeathTest, DestroyingTheCurrentHeapLeavesNoneCurrent) {
  Heap* a = make(64, "a");
  Heap* b = make(64, "b");
  Destroy_Heap(b);
  EXPECT_EQ(Get_Current_Heap(), nullptr);
  EXPECT_EQ(Heap_Left(nullptr), 0u);
  // The chain still holds a, but with none current a request does not fall through to it.
  EXPECT_EQ(Heap_Left(ALL_HEAPS), 56u);
  EXPECT_EXIT(Get_Memory(4), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Get_Memory called with no heap. [flags 3]"));
  // A second destruction, or of null, leaves the rest of the chain alone.
  Destroy_Heap(b);
  Destroy_Heap(nullptr);
  EXPECT_EQ(a->prev, nullptr);
  EXPECT_EQ(Heap_Left(ALL_HEAPS), 56u);
  Destroy_Heap(a);
  EXPECT_EQ(Heap_Left(ALL_HEAPS), 0u);
}

TEST_F(HeapTest, FallbacksServeWhenThereIsNoHeapEvenBeforeTheFirstAndAfterTheLast) {
  // Lambdas without captures are needed to convert to plain function pointers, so their records
  // are static. They are cleared first in case the test is repeated in one process.
  static std::vector<uint32_t> asked;
  static std::vector<void*> given;
  static char spare[16];
  asked.clear();
  given.clear();
  Set_Heap_Fallback([](uint32_t n) -> void* { asked.push_back(n); return spare; },
                    [](void* p) { given.push_back(p); });
  AllocFallback alloc = nullptr;
  FreeFallback free = nullptr;
  // Either output may be null when just the other is wanted.
  Get_Heap_Fallback(&alloc, nullptr);
  Get_Heap_Fallback(nullptr, &free);
  EXPECT_NE(alloc, nullptr);
  EXPECT_NE(free, nullptr);

  EXPECT_EQ(Get_Memory(5), spare);  // the count as asked, not rounded
  // The release fallback gets the pointer exactly as given, even one that is not the start of what
  // the allocator returned.
  Free_Memory(spare + 4);
  EXPECT_EQ(Heap_Left(ALL_HEAPS), 0u);

  Heap* h = make(64);
  int outside[4];
  // With a heap present, a pointer outside it still reaches the release fallback; without a
  // fallback the same call is fatal.
  Free_Memory(&outside[1]);  // in no heap
  Destroy_Heap(h);
  EXPECT_EQ(Get_Memory(7), spare);
  Free_Memory(spare);
  EXPECT_EQ(asked, (std::vector<uint32_t>{5, 7}));
  EXPECT_EQ(given, (std::vector<void*>{spare + 4, &outside[1], spare}));
}

TEST_F(HeapTest, PerHeapAccessorsFollowTheirHeapArgument) {
  // With no current heap, a null argument reaches no record: setters and getters alike give 0.
  EXPECT_EQ(Set_Heap_Failure(nullptr, 3), 0);
  EXPECT_EQ(Get_Heap_Failure(nullptr), 0);
  EXPECT_EQ(Set_Heap_Placement(nullptr, 5), 0);
  EXPECT_EQ(Get_Heap_Placement(nullptr), 0);
  EXPECT_EQ(Set_Heap_Peak_Tracking(nullptr, 1), 0);
  EXPECT_EQ(Get_Heap_Peak(nullptr), 0u);
  EXPECT_EQ(Get_Heap_Peak(ALL_HEAPS), 0u);

  Heap* a = make(256, "a");
  Heap* b = make(256, "b");
  EXPECT_EQ(Set_Heap_Failure(nullptr, 0x83), 1);  // the whole byte is stored
  EXPECT_EQ(Get_Heap_Failure(b), 0x83);
  EXPECT_EQ(Set_Heap_Placement(a, 0x0D), 0);
  EXPECT_EQ(Get_Heap_Placement(a), 0x0D);
  // ALL_HEAPS is not a broadcast for these setters. They return 0 and leave a and b as they were,
  // as the reads below show.
  EXPECT_EQ(Set_Heap_Failure(ALL_HEAPS, 0), 0);
  EXPECT_EQ(Set_Heap_Placement(ALL_HEAPS, 0), 0);
  EXPECT_EQ(Set_Heap_Peak_Tracking(ALL_HEAPS, 1), 0);
  EXPECT_EQ(Get_Heap_Failure(ALL_HEAPS), 0);
  EXPECT_EQ(Get_Heap_Placement(ALL_HEAPS), 0);
  EXPECT_EQ(Get_Heap_Failure(b), 0x83);
  EXPECT_EQ(Get_Heap_Placement(a), 0x0D);
  EXPECT_EQ(a->track_peak, 0);

  // Each setter returns the value it replaces, so a caller can restore it later.
  EXPECT_EQ(Set_Default_Placement(2), 0);
  EXPECT_EQ(Set_Default_Placement(0), 2);
  EXPECT_EQ(Set_Default_Failure(0), 1);
  EXPECT_EQ(Set_Default_Failure(1), 0);
  EXPECT_EQ(Set_Current_Heap(a), b);
  EXPECT_EQ(Set_Current_Heap(nullptr), a);
  // The result is 0 although b still holds 0x83, because null stands for the current heap and
  // there is none.
  EXPECT_EQ(Set_Heap_Failure(nullptr, 1), 0);
}

TEST_F(HeapTest, PeakIsSizeLessLargestFreeBlockAfterEachAllocation) {
  Heap* a = make(1024, "a");
  EXPECT_EQ(Set_Heap_Peak_Tracking(a, 1), 0);
  void* p = Get_Memory(100);
  EXPECT_EQ(Get_Heap_Peak(a), 112u);  // 1024 - (1016 - 100 - 4)
  Free_Memory(p);
  // The peak does not fall when memory is released: this smaller request leaves the earlier 112
  // standing.
  Get_Memory(20);
  EXPECT_EQ(Get_Heap_Peak(a), 112u);
  // A block carved from the top counts as well.
  Set_Heap_Placement(a, 0x0D);
  Get_Memory(400);
  // The blocks of 20 and 400 take 24 and 404 with their headers. That leaves 588 of the 1016, so
  // the peak is 436.
  EXPECT_EQ(Get_Heap_Peak(nullptr), 1024u - (1016u - 24 - 404));

  Heap* b = make(256, "b");
  Set_Heap_Peak_Tracking(b, 1);
  Get_Memory(8);
  EXPECT_EQ(Get_Heap_Peak(b), 20u);
  // Peaks are added up over the chain, here 436 + 20, whereas Heap_Left takes the largest value.
  EXPECT_EQ(Get_Heap_Peak(ALL_HEAPS), Get_Heap_Peak(a) + 20u);
}

TEST_F(HeapTest, SwitchingCheckingOffPutsEveryRoverBack) {
  Heap* a = make(256, "a");
  Get_Memory(16);
  Heap* b = make(256, "b");
  Get_Memory(16);
  EXPECT_EQ(b->rover, b->memory + 20);
  // Both rovers return to the bottom, not just that of the current heap. A rover frozen at 20
  // would stand above the block at 0 if that were released while checking is off.
  EXPECT_EQ(Set_Heap_Checking(0), 1);
  EXPECT_EQ(a->rover, a->memory);
  EXPECT_EQ(b->rover, b->memory);

  // Unchecked: no rover moves and a second release passes silently.
  void* p = Get_Memory(16);
  EXPECT_EQ(offset(b, p), 24u);
  EXPECT_EQ(b->rover, b->memory);
  Free_Memory(p);
  Free_Memory(p);
  // The second release clears a bit that is already clear, so the header still reads as a free
  // body of 16.
  EXPECT_EQ(word(b, 20), 16u);

  EXPECT_EQ(Set_Heap_Checking(0x81), 0);
  EXPECT_EQ(b->rover, b->memory);
  // Only bit 0 of the 0x81 given before was kept, unlike the failure byte, which is stored whole.
  EXPECT_EQ(Set_Heap_Checking(1), 0x01);
}

TEST_F(HeapTest, FillCoversOnlyTheFreeSpaceOfHeapsFormattedWhileOn) {
  Heap* before = make(64, "before");
  // Gives the body, bytes 4 to 59 of the 64, known contents, so that a fill reaching this older
  // heap would show.
  std::memset(before->memory + 4, 0x11, 56);
  EXPECT_EQ(Set_Heap_Fill(1), 0);
  Heap* filled = make(64, "filled");
  for (uint32_t i = 4; i < 60; ++i) ASSERT_EQ(filled->memory[i], 0x80) << i;
  EXPECT_EQ(word(filled, 0), 56u);
  EXPECT_EQ(word(filled, 60), HEAP_END_MARK);
  for (uint32_t i = 4; i < 60; ++i) ASSERT_EQ(before->memory[i], 0x11) << i;

  EXPECT_EQ(Set_Heap_Fill_Pattern(0x44332211u), 0x80808080u);
  Heap* pattern = make(16, "pattern");
  // The pattern is laid down as a little-endian word, so its lowest byte, 0x11, comes first in
  // memory.
  EXPECT_EQ(word(pattern, 4), 0x44332211u);
  EXPECT_EQ(pattern->memory[4], 0x11);

  // Blocks are not filled when they are handed out or returned.
  auto* p = static_cast<uint8_t*>(Get_Memory(8));
  std::memset(p, 0x55, 8);
  Free_Memory(p);
  // The same block comes back with its old bytes, which shows that neither the release nor the new
  // request wrote to the body.
  EXPECT_EQ(Get_Memory(8), p);
  EXPECT_EQ(p[0], 0x55);
  EXPECT_EQ(Set_Heap_Fill(0), 1);
}

TEST_F(HeapTest, FirstBlocksOfAFreshHeap) {
  Heap* h = make(256);
  void* p = Get_Memory(1);
  EXPECT_EQ(p, h->memory + 4);
  // One byte rounds up to 4, plus the in-use bit. The next header follows at 8, and its body is
  // 248 - 4 - 4 = 240.
  EXPECT_EQ(word(h, 0), 5u);
  EXPECT_EQ(word(h, 8), 256u - 16);
  EXPECT_EQ(h->rover, h->memory + 8);

  // An empty body: the pointer is the address of the next block's header.
  void* empty = Get_Memory(0);
  EXPECT_EQ(empty, h->memory + 12);
  EXPECT_EQ(word(h, 8), 1u);
  EXPECT_EQ(word(h, 12), 256u - 20);
}

TEST_F(HeapTest, ExactFitTakesTheWholeBlockAndFourLessLeavesAnEmptyOne) {
  // The own failure byte without HEAP_FATAL makes a failed request return null instead of ending
  // the process.
  Set_Heap_Failure(make(256), HEAP_OWN_FAILURE);
  Heap* h = Get_Current_Heap();
  EXPECT_EQ(Get_Memory(245), h->memory + 4);  // rounds to 248, the whole body
  EXPECT_EQ(word(h, 0), 249u);
  // With no free block left, the rover rests on the end marker.
  EXPECT_EQ(h->rover, h->memory + 252);
  EXPECT_EQ(Heap_Left(h), 0u);
  EXPECT_EQ(Get_Memory(0), nullptr);

  Heap* g = make(256);
  // 4 bytes remain of the 248, just enough for a header with an empty body at 248.
  Get_Memory(244);
  EXPECT_EQ(word(g, 0), 245u);
  EXPECT_EQ(word(g, 248), 0u);
  // Zero here does not mean exhausted: the empty block can still serve a request for 0 bytes,
  // unlike the full heap above.
  EXPECT_EQ(Heap_Left(g), 0u);
  EXPECT_EQ(Get_Memory(0), g->memory + 252);
  EXPECT_EQ(word(g, 248), 1u);
}

TEST_F(HeapTest, TopPlacementCarvesBelowTheEndMarkerAndLeavesTheRover) {
  Heap* h = make(1024);
  // 0x0D combines HEAP_OWN_PLACEMENT, HEAP_FROM_TOP and HEAP_LAST_FIT.
  Set_Heap_Placement(h, 0x0D);
  void* p = Get_Memory(100);
  EXPECT_EQ(p, h->memory + 1024 - 4 - 100);
  // The free block keeps its header at the bottom and shrinks from its upper end, which is why the
  // rover need not move. The carved header lies at 916 and its body runs from 920 to the marker at
  // 1020.
  EXPECT_EQ(word(h, 0), 1016u - 104);
  EXPECT_EQ(word(h, 4 + 912), 101u);
  EXPECT_EQ(h->rover, h->memory);

  // The heap's own placement counts only with HEAP_OWN_PLACEMENT; otherwise
  // the default applies.
  Heap* g = make(1024);
  Set_Default_Placement(HEAP_FROM_TOP | HEAP_LAST_FIT);
  EXPECT_EQ(Get_Memory(100), g->memory + 920);
  // The own placement now counts, and its mode bits are zero, so this is first fit from the bottom
  // despite the default.
  Set_Heap_Placement(g, HEAP_OWN_PLACEMENT);
  EXPECT_EQ(Get_Memory(100), g->memory + 4);
}

TEST_F(HeapTest, FreedNeighboursMergeOnlyWhenAWalkPasses) {
  Heap* h = make(120);
  void* a = Get_Memory(16);
  void* b = Get_Memory(32);
  Get_Memory(8);
  Free_Memory(a);
  Free_Memory(b);
  EXPECT_EQ(word(h, 0), 16u);
  EXPECT_EQ(word(h, 20), 32u);
  // Releasing leaves the two headers as they were; this walk joins them into 16 + 4 + 32 = 52. The
  // free space at the top holds just 44, so without the merge the answer would be 44.
  EXPECT_EQ(Heap_Left(h), 52u);
  EXPECT_EQ(word(h, 0), 52u);

  // Get_Memory merges on its way too, before it takes.
  Heap* g = make(120);
  a = Get_Memory(16);
  b = Get_Memory(32);
  Get_Memory(8);
  Free_Memory(a);
  Free_Memory(b);
  // Neither hole could hold 40 alone. The merged 52 gives up 40 plus a header and leaves 8.
  EXPECT_EQ(Get_Memory(40), g->memory + 4);
  EXPECT_EQ(word(g, 0), 41u);
  EXPECT_EQ(word(g, 44), 8u);

  // From the top, first fit merges the whole free run before it carves.
  Heap* t = make(120);
  a = Get_Memory(16);
  b = Get_Memory(16);
  Get_Memory(8);
  Free_Memory(a);
  Free_Memory(b);
  Set_Heap_Placement(t, HEAP_OWN_PLACEMENT | HEAP_FROM_TOP);
  // The run merges to 36 and the block is cut from its upper end, leaving 36 - 12 = 24. The free
  // space above the used block is higher still, but first fit stops at the first run that holds
  // the request.
  EXPECT_EQ(Get_Memory(8), t->memory + 4 + 36 - 8);
  EXPECT_EQ(word(t, 0), 24u);
}

TEST_F(HeapTest, RoverFollowsTheFirstFreeBlock) {
  Heap* h = make(256);
  Get_Memory(16);
  void* b = Get_Memory(16);
  void* c = Get_Memory(16);
  EXPECT_EQ(h->rover, h->memory + 60);
  Free_Memory(b);
  EXPECT_EQ(h->rover, h->memory + 20);
  Free_Memory(c);
  // This release is above the rover, so the rover stays on the lower free block.
  EXPECT_EQ(h->rover, h->memory + 20);
  EXPECT_EQ(Get_Memory(16), b);
  // The first free block was taken, so the rover moves on to the next free header, at 20 + 4 + 16.
  EXPECT_EQ(h->rover, h->memory + 40);

  // Taking a later free block while an earlier one stays free leaves it.
  Heap* g = make(256);
  void* small = Get_Memory(8);
  Get_Memory(8);
  Free_Memory(small);
  EXPECT_EQ(g->rover, g->memory);
  // The hole of 8 at the bottom is too small, so the block comes from the space behind the two
  // used ones, whose header is at 24.
  EXPECT_EQ(Get_Memory(32), g->memory + 28);
  EXPECT_EQ(g->rover, g->memory);
}

TEST_F(HeapTest, PlacementModesChooseAmongFreeBlocks) {
  // Free blocks of 16, 40, 24 and 40 bytes, kept apart by used ones.
  const uint32_t holes[] = {16, 40, 24, 40};
  const struct {
    uint8_t placement;
    int hole;
  } cases[] = {
      {HEAP_FIRST_FIT, 1}, {HEAP_LAST_FIT, 3}, {HEAP_BEST_FIT, 2}, {HEAP_LARGEST_FIT, 1},
      {HEAP_FROM_TOP | HEAP_FIRST_FIT, 1}, {HEAP_FROM_TOP | HEAP_LAST_FIT, 3},
      {HEAP_FROM_TOP | HEAP_BEST_FIT, 2}, {HEAP_FROM_TOP | HEAP_LARGEST_FIT, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.placement));
    Heap* h = make(256);
    void* hole_body[4];
    for (int i = 0; i < 4; ++i) {
      hole_body[i] = Get_Memory(holes[i]);
      Get_Memory(4);
    }
    // Takes up the rest of the heap, so that the tail cannot compete with the holes.
    Get_Memory(Heap_Left(h));
    for (void* p : hole_body) Free_Memory(p);
    EXPECT_EQ(h->rover, h->memory);

    Set_Heap_Placement(h, HEAP_OWN_PLACEMENT | c.placement);
    auto* p = static_cast<uint8_t*>(Get_Memory(20));
    auto* chosen = static_cast<uint8_t*>(hole_body[c.hole]);
    uint32_t chosen_size = holes[c.hole];
    if (c.placement & HEAP_FROM_TOP) {
      EXPECT_EQ(p, chosen + chosen_size - 20);
      // What stays below the carved block is the hole less 20 and a header: 16 from a hole of 40,
      // and an empty body from the hole of 24.
      EXPECT_EQ(word(h, offset(h, chosen) - 4), chosen_size - 24);
    } else {
      EXPECT_EQ(p, chosen);
    }
    EXPECT_EQ(word(h, offset(h, p) - 4), 21u);
    // None of these took the first free block, so the rover stays.
    EXPECT_EQ(h->rover, h->memory);
  }
}

TEST_F(HeapTest, LargestFitSettlesForAnEmptyBodyWhenThatIsAllThereIs) {
  Heap* h = make(256);
  Set_Heap_Placement(h, HEAP_OWN_PLACEMENT | HEAP_LARGEST_FIT);
  // Leaves a single free block with an empty body at 248. A search that accepted only sizes above
  // zero would miss it.
  Get_Memory(244);
  EXPECT_EQ(Get_Memory(0), h->memory + 252);
}

TEST_F(HeapTest, ReleasesThatDoNothing) {
  Heap* h = make(64);
  Free_Memory(nullptr);
  void* p = Get_Memory(8);
  // While an error is being reported, releases are ignored: the block stays in use, and even an
  // address of 1 raises nothing.
  Error_Flags = 2;
  Free_Memory(p);
  Free_Memory(reinterpret_cast<void*>(1));
  EXPECT_EQ(word(h, 0), 9u);
  Error_Flags = 0;
  Free_Memory(p);
  EXPECT_EQ(word(h, 0), 8u);
}

TEST_F(HeapDeathTest, BadReleasesEndTheProgramAsAHeapCheck) {
  Heap* h = make(256);
  auto* p = static_cast<uint8_t*>(Get_Memory(16));
  Get_Memory(16);
  for (uintptr_t bad = 1; bad <= 3; ++bad) {
    EXPECT_EXIT(Free_Memory(reinterpret_cast<void*>(bad)), ExitedWithCode(EXIT_FATAL),
                HasSubstr("Freeing up a bad memory address. [flags 3]"));
  }
  // The address is inside the heap and aligned, but no block starts there, so the walk through the
  // headers does not meet it.
  EXPECT_EXIT(Free_Memory(p + 4), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Freeing up a memory block in heap test that's not in the chain. [flags 3]"));
  int outside[4];
  name_range("outside", outside, sizeof outside);
  // The message gives the header's address, 4 below the pointer. Passing element 1 keeps that
  // address inside the named array.
  EXPECT_EXIT(Free_Memory(&outside[1]), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Freeing up a memory block that's not in a heap (outside+0). [flags 3]"));
  // Done in the parent, so the child forked or rerun for the next check starts with the block
  // already free.
  Free_Memory(p);
  EXPECT_EXIT(Free_Memory(p), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Freeing up a block at test+0 in heap test that's already free (size 16 00000010) [flags 3]"));
  Destroy_Heap(h);
  EXPECT_EXIT(Free_Memory(&outside[1]), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Free_Memory called with no heaps allocated. [flags 3]"));
}

TEST_F(HeapDeathTest, ExhaustionIsFatalOnlyWhenTheFailureByteSaysSo) {
  Heap* h = make(64);
  Get_Memory(8);  // leaves a free body of 44
  // The message counts the rounded size: 45 becomes 48.
  EXPECT_EXIT(Get_Memory(45), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Error allocating 48 bytes (44 left) in heap test [flags 3]"));
  // This size cannot be rounded up without wrapping to 0, so it is reported as asked.
  EXPECT_EXIT(Get_Memory(0xFFFFFFFFu), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Error allocating 4294967295 bytes (44 left) in heap test"));

  // The heap's own byte counts only with HEAP_OWN_FAILURE.
  Set_Heap_Failure(h, HEAP_OWN_FAILURE);
  // 0xFFFFFFFC is already a multiple of 4 but wraps to 0 once a header is added; the two above it
  // wrap while being rounded. A wrapped size would look like a tiny request and succeed.
  for (uint32_t too_big : {45u, 0xFFFFFFFCu, 0xFFFFFFFDu, 0xFFFFFFFFu}) {
    EXPECT_EQ(Get_Memory(too_big), nullptr) << too_big;
  }
  EXPECT_EQ(Heap_Left(h), 44u);
  // Without HEAP_OWN_FAILURE the default byte decides, and it must be cleared too before the
  // request may return null.
  Set_Heap_Failure(h, 0);
  Set_Default_Failure(0);
  EXPECT_EQ(Get_Memory(45), nullptr);
  Set_Heap_Failure(h, HEAP_OWN_FAILURE | HEAP_FATAL);
  EXPECT_EXIT(Get_Memory(45), ExitedWithCode(EXIT_FATAL), HasSubstr("Error allocating 48 bytes"));
}

TEST_F(HeapTest, ThreadsShareOneHeap) {
  // Four threads hold at most 24 blocks each of up to 216 bytes plus a header, about 21 KB in
  // total, so no request can run out and end the process.
  Heap* h = make(1 << 20);
  std::atomic<int> overwritten{0};
  std::vector<std::thread> threads;
  for (uint8_t t = 1; t <= 4; ++t) {
    threads.emplace_back([t, h, &overwritten] {
      uint32_t state = t;
      std::vector<uint8_t*> mine;
      for (int i = 0; i < 3000; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top four bits are below 9 in 9 of 16 cases, so the set of blocks tends to grow until
        // the limit of 24 forces a release.
        if (mine.empty() || (mine.size() < 24 && (state >> 28) < 9)) {
          auto* p = static_cast<uint8_t*>(Get_Memory(16 + (state >> 20) % 200));
          std::memset(p, t, 16);
          mine.push_back(p);
        } else {
          size_t pick = (state >> 16) % mine.size();
          if (std::memchr(mine[pick], t ^ 0xFF, 16) || mine[pick][15] != t) ++overwritten;
          Free_Memory(mine[pick]);
          // The last entry fills the gap, so removal needs no shifting; order within the list does
          // not matter.
          mine[pick] = mine.back();
          mine.pop_back();
        }
        // Heap_Left merges free neighbours while it walks, so it changes headers amid the other
        // threads' requests.
        if (i % 64 == 0) Heap_Left(h);
      }
      for (uint8_t* p : mine) Free_Memory(p);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(overwritten.load(), 0);
  // With every block released, the final walk joins the whole heap into one body again.
  EXPECT_EQ(Heap_Left(h), (1u << 20) - 8);
}

TEST_F(HeapTest, StrdupCopiesIntoTheCurrentHeap) {
  Heap* h = make(64);
  char* copy = Heap_Strdup("quill");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "quill");
  // Five letters and the terminator make 6 bytes, rounded to 8, plus the in-use bit.
  EXPECT_EQ(word(h, offset(h, copy) - 4), 9u);
  EXPECT_EQ(Heap_Strdup(nullptr), nullptr);
  Set_Heap_Failure(h, HEAP_OWN_FAILURE);
  EXPECT_EQ(Heap_Strdup(std::string(60, 'x').c_str()), nullptr);
}

// Three used blocks of 16 bytes at offsets 0, 20 and 40 and the rest free,
// with the rover back at the bottom after the first is released.
class DamagedHeapTest : public HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    h = make(256);
    a = static_cast<uint8_t*>(Get_Memory(16));
    b = static_cast<uint8_t*>(Get_Memory(16));
    c = static_cast<uint8_t*>(Get_Memory(16));
    // Now the header at 0 reads 16, those at 20 and 40 read 17, and the free one at 60 reads 188.
    // The rover at 0 makes later walks pass over b.
    Free_Memory(a);
  }
  // Spells a header's address the way the presenter prints it, so block(20) is "test+20".
  static std::string block(uint32_t at) { return "test+" + std::to_string(at); }

  Heap* h = nullptr;
  uint8_t *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(DamagedHeapTest, EachWalkNamesTheDamagedBlockAndItsValue) {
  // Each value has at least one bit of HEAP_BAD_BITS set: bit 25, bit 1, bit 31, and bits 25 to 31
  // together.
  const uint32_t values[] = {0x02000011u, 0x00000013u, 0x80000010u, 0xFE000000u};
  for (uint32_t value : values) {
    SCOPED_TRACE(hex8(value));
    set_word(h, 20, value);
    // The free body of 16 at the bottom is too small for 32, so the search has to go on to the
    // damaged header.
    EXPECT_EXIT(Get_Memory(32), ExitedWithCode(EXIT_FATAL),
                AllOf(HasSubstr("Get_Memory:  invalid memory block header in heap 'test'."),
                      HasSubstr("Block: " + block(20) + " content: " + hex8(value) + "  Caller: "),
                      HasSubstr("[flags 3]")));
    EXPECT_EXIT(Heap_Left(h), ExitedWithCode(EXIT_FATAL),
                AllOf(HasSubstr("Heap_Left:  invalid memory block header in heap 'test'."),
                      HasSubstr("Internal memory corrupted (" + block(20) + " " + hex8(value) + ")."),
                      HasSubstr("[flags 3]")));
    // The walk cannot get past b, so c is reported as not found; releasing b itself, below,
    // reaches the header and names it.
    EXPECT_EXIT(Free_Memory(c), ExitedWithCode(EXIT_FATAL),
                HasSubstr("Freeing up a memory block in heap test that's not in the chain."));
    EXPECT_EXIT(Free_Memory(b), ExitedWithCode(EXIT_FATAL),
                AllOf(HasSubstr("Free_Memory:  invalid memory block header in heap 'test'."),
                      HasSubstr("Internal memory corrupted (" + block(20) + " " + hex8(value) + ").")));
  }
}

TEST_F(DamagedHeapTest, ABodyThatRunsPastTheEndIsCaughtBeforeItIsFollowed) {
  // No bit of HEAP_BAD_BITS is set, so only a comparison with the space left can catch this value.
  set_word(h, 20, 0x01FFFFFDu);  // in use, a body far beyond the heap
  EXPECT_EXIT(Get_Memory(32), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Block: " + block(20) + " content: 01FFFFFD  Caller: "));
  EXPECT_EXIT(Heap_Left(h), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Internal memory corrupted (" + block(20) + " 01FFFFFD)."));
  EXPECT_EXIT(Free_Memory(c), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Free_Memory:  invalid memory block header in heap 'test'."));
  // Ending exactly at the heap's end leaves no room for the end marker.
  set_word(h, 20, 256 - 24 + 1);
  EXPECT_EXIT(Heap_Left(h), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Internal memory corrupted (" + block(20) + " " + hex8(256 - 24 + 1) + ")."));
  // A free block absorbing a neighbour that runs too far is not merged.
  set_word(h, 20, 256 - 24);
  EXPECT_EXIT(Heap_Left(h), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Internal memory corrupted (" + block(0) + " 00000010)."));
}

TEST_F(DamagedHeapTest, AnEarlyEndMarker) {
  set_word(h, 60, HEAP_END_MARK);  // the free block after c
  // Last fit has to look at the whole heap. First fit would be content with the free 16 bytes at
  // the bottom and not meet the marker.
  Set_Heap_Placement(h, HEAP_OWN_PLACEMENT | HEAP_LAST_FIT);
  // The bytes left run from the false marker at 60 to the real one at 252.
  EXPECT_EXIT(Get_Memory(8), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Get_Memory:  heap 'test' terminated short (bytes left = 192) [flags 3]"));
  EXPECT_EXIT(Heap_Left(h), ExitedWithCode(EXIT_FATAL),
              HasSubstr("Internal memory corrupted (" + block(60) + " FFFFFFFF)."));
}

TEST_F(DamagedHeapTest, WhileAnErrorIsReportedHeapLeftStopsAtTheDamage) {
  set_word(h, 20, 0x02000011u);
  Error_Flags = 2;
  // The answer is the largest free body met before the damage, the 16 at the bottom, instead of a
  // second error.
  EXPECT_EQ(Heap_Left(h), 16u);
  // A count that runs out is still fatal.
  set_word(h, 20, 0x01FFFFFDu);
  EXPECT_EXIT(Heap_Left(h), ExitedWithCode(EXIT_FATAL), HasSubstr("Internal memory corrupted"));
}

// The Caller of the invalid-header message lies in the code that called
// Get_Memory; the child checks that against the address of a small function
// that makes the call and reports what it found.
uintptr_t requester_start;

// It must not be inlined, or the return address would lie in the calling test and not in this
// function.
__attribute__((noinline)) void* request_from_here(uint32_t size) {
  void* p = Get_Memory(size);
  __asm__ volatile("" ::: "memory");  // keeps the call from becoming a jump
  return p;
}

void check_caller(const char*, const char* text, unsigned) {
  const char* at = std::strstr(text, "Caller: ");
  // Eight characters skip the label itself. Text without the label yields 0, which counts as
  // elsewhere.
  unsigned long long value = at ? std::strtoull(at + 8, nullptr, 16) : 0;
  uint32_t caller = static_cast<uint32_t>(value);
  uint32_t start = static_cast<uint32_t>(requester_start);
  // The return address comes after the call instruction, hence strictly above the start; 0x200
  // bytes is ample for a function this short.
  bool inside = caller > start && caller - start < 0x200;
  std::fprintf(stderr, "caller %s\n", inside ? "inside the requester" : "elsewhere");
  std::fflush(stderr);
}

TEST_F(DamagedHeapTest, CallerNamesTheRequestingCode) {
  set_word(h, 20, 0x02000011u);
  requester_start = reinterpret_cast<uintptr_t>(&request_from_here);
  set_message_box_presenter(check_caller);
  EXPECT_EXIT(request_from_here(32), ExitedWithCode(EXIT_FATAL), HasSubstr("caller inside the requester"));
}

// While the error box is up, another thread must be able to use the heaps.
void check_lock_free(const char*, const char*, unsigned) {
  // The launch policy forces a new thread. A deferred call would run on this one, which the
  // re-entrant lock would let in even if it were still held.
  auto done = std::async(std::launch::async, [] { return Heap_Left(ALL_HEAPS); });
  // The wait is bounded, so a lock still held gives a message and an exit instead of a hang.
  bool free = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  std::fprintf(stderr, "lock %s\n", free ? "free" : "held");
  std::fflush(stderr);
  if (!free) std::_Exit(EXIT_FATAL);  // the waiting thread cannot be joined
}

TEST_F(DamagedHeapTest, EveryLevelOfTheLockIsLeftBeforeTheReport) {
  set_word(h, 0, 0x02000011u);
  set_message_box_presenter(check_lock_free);
  // Heap_Left run by a failing Get_Memory finds the damage below the rover.
  h->rover = h->memory + 60;
  EXPECT_EXIT(Get_Memory(1000), ExitedWithCode(EXIT_FATAL), HasSubstr("lock free"));
  // A fallback called under the lock that makes a bad release.
  Destroy_Heap(h);
  Set_Heap_Fallback(
      [](uint32_t) -> void* {
        Free_Memory(reinterpret_cast<void*>(2));
        return nullptr;
      },
      nullptr);
  EXPECT_EXIT(Get_Memory(8), ExitedWithCode(EXIT_FATAL), HasSubstr("lock free"));
}

// While the box of one heap error is up, a second thread runs into the same
// damage. Its report is an error raised during another: the process ends at
// once, with no second box.
void second_thread_meets_the_damage(const char*, const char* text, unsigned) {
  static int boxes = 0;
  // A second box exits with EXIT_FATAL, a different code from the one expected, so it fails the
  // test by its code as well as by its text.
  if (++boxes > 1) {
    std::fprintf(stderr, "second box: %s\n", text);
    std::fflush(stderr);
    std::_Exit(EXIT_FATAL);
  }
  // The join does not return when all is well, since the other thread's error ends the process;
  // the line after it would betray that the process had lived on.
  std::thread([] { Get_Memory(32); }).join();
  std::fprintf(stderr, "first box closed\n");
  std::fflush(stderr);
}

TEST_F(DamagedHeapTest, AHeapErrorDuringAnotherEndsAtOnce) {
  set_word(h, 20, 0x02000011u);
  set_message_box_presenter(second_thread_meets_the_damage);
  EXPECT_EXIT(Get_Memory(32), ExitedWithCode(EXIT_FATAL_REENTERED),
              AllOf(Not(HasSubstr("second box")), Not(HasSubstr("first box closed"))));
}

}  // namespace
