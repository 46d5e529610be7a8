/*
 * Tests streams for a terminal and diverts or restores them at descriptor level, beneath stdio's
 * buffer.
 */
#include <unistd.h>

#include "installer/ui/terminal_front_end.h"

bool stream_is_terminal(FILE* stream) { return stream && isatty(fileno(stream)) == 1; }
int copy_descriptor(FILE* stream) { return dup(fileno(stream)); }
// dup2 returns the target descriptor, which may be 0, so only a negative result means failure.
bool redirect_descriptor(FILE* stream, int descriptor) { return dup2(descriptor, fileno(stream)) >= 0; }
int stream_descriptor(FILE* stream) { return fileno(stream); }
void close_descriptor(int descriptor) { close(descriptor); }
