#include "diag/message_box.h"

#include <windows.h>

void platform_message_box(const char* caption, const char* text, unsigned style) {
  MessageBoxA(nullptr, text, caption, style);
}
