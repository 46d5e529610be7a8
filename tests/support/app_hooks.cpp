// The application hooks that test programs supply in place of the installer's.
#include <cstdio>

#include "diag/fatal.h"
#include "diag/message_box.h"

// Leaves a mark on standard error so that death tests can see that the hook
// ran before the box.
void Prepare_Error_Box(int value) {
  std::fprintf(stderr, "Prepare_Error_Box(%d)\n", value);
  std::fflush(stderr);
}

namespace {

// A test program must never wait for someone to close a real box: every box
// is its caption and text on standard error, where death tests match them.
void stderr_box(const char* caption, const char* text, unsigned style) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
}

// Nobody answers a test's question either: it is shown the same way, and
// the answer is Cancel.
bool stderr_retry_box(const char* caption, const char* text) {
  stderr_box(caption, text, MB_STYLE_EXCLAMATION);
  return false;
}

const bool installed = (set_message_box_presenter(stderr_box), set_retry_presenter(stderr_retry_box), true);

}  // namespace
