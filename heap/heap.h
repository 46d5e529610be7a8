#pragma once
// Named heaps: each one large piece of memory carved into blocks with a
// checked 32-bit header.
#include <cstdint>

struct Heap {
  Heap* next;            // the heap linked before this one, or none
  Heap* prev;            // the heap linked after this one, or none
  uint8_t* memory;
  int32_t size;
  const char* name;      // held by pointer, not copied
  uint8_t fail_flags;
  uint8_t place_flags;
  uint8_t track_peak;
  uint32_t peak_use;
  uint8_t* rover;
};

// Failure flags.
constexpr uint8_t HEAP_FATAL = 0x01;
constexpr uint8_t HEAP_OWN_FAILURE = 0x02;
// Placement flags.
constexpr uint8_t HEAP_FIRST_FIT = 0;
constexpr uint8_t HEAP_LAST_FIT = 1;
constexpr uint8_t HEAP_BEST_FIT = 2;
constexpr uint8_t HEAP_LARGEST_FIT = 3;
constexpr uint8_t HEAP_FROM_TOP = 0x04;
constexpr uint8_t HEAP_OWN_PLACEMENT = 0x08;

constexpr uint32_t HEAP_END_MARK = 0xFFFFFFFFu;
constexpr uint32_t HEAP_BAD_BITS = 0xFE000002u;
constexpr int32_t HEAP_MAX_SIZE = 0x2000000;

// The heap argument value that stands for every heap of the chain.
#define ALL_HEAPS (reinterpret_cast<Heap*>(~static_cast<uintptr_t>(0)))

using AllocFallback = void* (*)(uint32_t size);
using FreeFallback = void (*)(void* pointer);

void Create_Heap(int32_t size, Heap* heap, const char* name);
void Destroy_Heap(Heap* heap);
Heap* Set_Current_Heap(Heap* heap);
Heap* Get_Current_Heap();
uint8_t Set_Default_Placement(uint8_t flags);
uint8_t Set_Default_Failure(uint8_t flags);
uint8_t Set_Heap_Failure(Heap* heap, uint8_t flags);
uint8_t Get_Heap_Failure(Heap* heap);
uint8_t Set_Heap_Placement(Heap* heap, uint8_t flags);
uint8_t Get_Heap_Placement(Heap* heap);
uint8_t Set_Heap_Peak_Tracking(Heap* heap, uint8_t on);
uint32_t Get_Heap_Peak(Heap* heap);
void Set_Heap_Fallback(AllocFallback alloc, FreeFallback free);
void Get_Heap_Fallback(AllocFallback* alloc, FreeFallback* free);
uint8_t Set_Heap_Checking(uint8_t on);
uint8_t Set_Heap_Fill(uint8_t on);
uint32_t Set_Heap_Fill_Pattern(uint32_t pattern);

// Heap blocks. A body is aligned to 4 bytes only: wider fields in it are read
// and written through byte helpers, never through a cast pointer.
void* Get_Memory(uint32_t size);
void Free_Memory(void* pointer);
uint32_t Heap_Left(Heap* heap);
char* Heap_Strdup(const char* text);
