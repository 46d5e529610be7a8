#include <io.h>

#include "installer/ui/terminal_front_end.h"

bool stream_is_terminal(FILE* stream) { return stream && _isatty(_fileno(stream)) != 0; }
