/*
 * Routes message boxes and the retry question through two replaceable function pointers. Both
 * setters turn null into the platform's function, so neither pointer is ever null and the calls go
 * through unchecked.
 */
#include "diag/message_box.h"

#include <utility>

namespace {
// Constant-initialised, so a presenter installed from another file's static
// initialiser is never overwritten afterwards.
MessageBoxPresenter g_presenter = platform_message_box;
RetryPresenter g_retry = platform_retry_box;
}  // namespace

MessageBoxPresenter set_message_box_presenter(MessageBoxPresenter presenter) {
  return std::exchange(g_presenter, presenter != nullptr ? presenter : platform_message_box);
}

void show_message_box(const char* caption, const char* text, unsigned style) {
  g_presenter(caption, text, style);
}

RetryPresenter set_retry_presenter(RetryPresenter presenter) {
  // Kept before the overwrite, so the caller can put it back later.
  RetryPresenter before = g_retry;
  g_retry = presenter != nullptr ? presenter : platform_retry_box;
  return before;
}

bool ask_retry(const char* caption, const char* text) { return g_retry(caption, text); }
