/*
 * Thin wrappers over the C runtime's descriptor calls; only the terminal test accepts a null
 * stream.
 */
#include <io.h>

#include "installer/ui/terminal_front_end.h"

bool stream_is_terminal(FILE* stream) { return stream && _isatty(_fileno(stream)) != 0; }
int copy_descriptor(FILE* stream) { return _dup(_fileno(stream)); }
// _dup2 returns 0 on success here, not the new descriptor.
bool redirect_descriptor(FILE* stream, int descriptor) { return _dup2(descriptor, _fileno(stream)) == 0; }
int stream_descriptor(FILE* stream) { return _fileno(stream); }
void close_descriptor(int descriptor) { _close(descriptor); }
