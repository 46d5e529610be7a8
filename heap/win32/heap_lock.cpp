// The heap lock as a critical section, which the owning thread may enter
// again. It is initialised on first use (the local static makes that safe
// when two threads race to it) and never deleted, so it is usable before the
// first heap exists and after the last one is destroyed.
#include "heap/heap_lock.h"

#include <windows.h>

namespace {

CRITICAL_SECTION* heap_section() {
  static CRITICAL_SECTION section;
  static const bool ready = [] {
    InitializeCriticalSection(&section);
    return true;
  }();
  (void)ready;
  return &section;
}

}  // namespace

void heap_lock_enter() { EnterCriticalSection(heap_section()); }

void heap_lock_leave() { LeaveCriticalSection(heap_section()); }
