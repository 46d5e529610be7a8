#pragma once
// The debug console: a monochrome text screen beside the main display,
// switched on by DUAL_MONITOR.
#include <cstdint>

void Init_Debug_Console();
uint8_t Debug_Console_Active();
void Write_Debug_Console(const char* text);
void Clear_Debug_Console();
void Scroll_Debug_Console();

// The console's process-wide record.
struct DebugConsole {
  uint8_t state = 2;  // 2 = not yet probed, 0 = inactive, 1 = active
  int32_t columns = 80;
  int32_t rows = 25;
  int32_t cursor_column = 0;
  int32_t cursor_row = 0;
  uint8_t mode_index = 0;
};

const DebugConsole& debug_console_record();
// The cells of the screen (character, attribute), or null while inactive.
const uint8_t* debug_console_cells();
// Puts the console back to its unprobed state and lets go of the adapter, so
// that the next use reads DUAL_MONITOR again. Meant for test programs, which
// try several modes in one process.
void reset_debug_console();
