#include <unistd.h>

#include "installer/ui/terminal_front_end.h"

bool stream_is_terminal(FILE* stream) { return stream && isatty(fileno(stream)) == 1; }
