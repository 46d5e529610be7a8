#include "diag/message_box.h"

#include <utility>

namespace {
// Constant-initialised, so a presenter installed from another file's static
// initialiser is never overwritten afterwards.
MessageBoxPresenter g_presenter = platform_message_box;
}  // namespace

MessageBoxPresenter set_message_box_presenter(MessageBoxPresenter presenter) {
  return std::exchange(g_presenter, presenter != nullptr ? presenter : platform_message_box);
}

void show_message_box(const char* caption, const char* text, unsigned style) {
  g_presenter(caption, text, style);
}
