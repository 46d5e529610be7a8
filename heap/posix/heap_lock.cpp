// The heap lock as a recursive pthread mutex. It is made on first use and
// never torn down, so a late Free_Memory from an exit handler still finds it.
#include "heap/heap_lock.h"

#include <pthread.h>

namespace {

pthread_mutex_t heap_mutex;
pthread_once_t heap_mutex_once = PTHREAD_ONCE_INIT;

void make_heap_mutex() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&heap_mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

}  // namespace

void heap_lock_enter() {
  pthread_once(&heap_mutex_once, make_heap_mutex);
  pthread_mutex_lock(&heap_mutex);
}

void heap_lock_leave() { pthread_mutex_unlock(&heap_mutex); }
