#include "files/helper_thread_platform.h"

// A Windows process is never forked: its helpers are its own for its life.
void Forget_Helpers_After_Fork(void (*)()) {}
