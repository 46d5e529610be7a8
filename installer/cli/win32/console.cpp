/*
 * Writes to standard output when the process has a handle for it; otherwise a message box shows
 * `box_text`, or `text` when that is empty.
 */
#include "installer/cli/console.h"

#include <windows.h>

#include <cstdio>

void show_text(const char* caption, const std::string& text, const std::string& box_text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) {
    std::fputs(text.c_str(), stdout);
    return;
  }
  MessageBoxA(nullptr, (box_text.empty() ? text : box_text).c_str(), caption, MB_OK | MB_ICONINFORMATION);
}
