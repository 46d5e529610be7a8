// Without a window system the box is its caption and text on standard error.
#include "diag/message_box.h"

#include <cstdio>
#include <unistd.h>

void platform_message_box(const char* caption, const char* text, unsigned) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
}

bool platform_retry_box(const char* caption, const char* text) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  if (!::isatty(STDIN_FILENO)) {
    std::fflush(stderr);
    return false;
  }
  std::fputs("Retry or Cancel? [R/c] ", stderr);
  std::fflush(stderr);
  char line[64];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return false;
  return line[0] == '\n' || line[0] == 'r' || line[0] == 'R';
}
