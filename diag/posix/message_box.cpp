// Without a window system the box is its caption and text on standard error.
#include "diag/message_box.h"

#include <cstdio>

void platform_message_box(const char* caption, const char* text, unsigned) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
}
