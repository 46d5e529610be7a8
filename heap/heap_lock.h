#pragma once
// The one lock of the heap module. It is re-entrant for the thread that holds
// it and usable at any time: before the first heap is created, while heaps
// exist and after the last one is gone, since the fallback allocators and
// Heap_Left may run in any of those states.

void heap_lock_enter();
void heap_lock_leave();
