/*
 * Shows both boxes through MessageBoxA; style passes unchanged because MessageBoxStyle uses the
 * Windows flag values.
 */
#include "diag/message_box.h"

#include <windows.h>

void platform_message_box(const char* caption, const char* text, unsigned style) {
  MessageBoxA(nullptr, text, caption, style);
}

bool platform_retry_box(const char* caption, const char* text) {
  return MessageBoxA(nullptr, text, caption, MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
}
