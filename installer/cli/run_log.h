#pragma once
// The log of one run: what a player sends when asking for help. It holds the
// program's version and platform, what the run found (the registry value,
// the game directory), one line per member with what was done, the checks'
// results, the summary and the exit code. No log is ever written over an
// earlier one.
#include <string>

// Opens the log: exactly `explicit_path` when it is not empty (refused when it
// is a link or another user's file), else a new file in log_directory() named
// by the date and a run number, created exclusively. The first lines name the
// program, its platform and `command_line`. Gives false with the reason in
// `error`. A log already open stays as it is.
bool Open_Run_Log(const std::string& explicit_path, const std::string& command_line, std::string* error);

// Whether a log is open, whether it is the one --log named, and where it is
// (empty while none is).
bool Run_Log_Open();
bool Run_Log_Named();
const std::string& Run_Log_Path();

// One printf-style line of the log; nothing while no log is open.
void Log_Line(const char* format, ...);

// The last line, "exit code N", and the end of the log.
void Close_Run_Log(int exit_code);

// "The log of this run is PATH." for texts a person reads; empty when no log
// was opened.
std::string Run_Log_Notice();
