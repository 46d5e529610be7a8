#pragma once
// Developer traces: the debug console when active, else the system's debugger
// output and a debug-output viewer.
void Debug_Trace(const char* format, ...);
