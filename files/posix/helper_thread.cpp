/*
 * Has pthread_atfork run the callback in the child only.
 */
#include <pthread.h>

#include "files/helper_thread_platform.h"

void Forget_Helpers_After_Fork(void (*forget)()) { (void)pthread_atfork(nullptr, nullptr, forget); }
