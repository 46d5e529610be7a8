#pragma once
// The debug console: a monochrome text screen beside the main display,
// switched on by DUAL_MONITOR.
#include <cstdint>

void Init_Debug_Console();
uint8_t Debug_Console_Active();
void Write_Debug_Console(const char* text);
void Clear_Debug_Console();
void Scroll_Debug_Console();
