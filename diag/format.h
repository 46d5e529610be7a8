#pragma once
// The library's own printf-style formatter and its two outlets.
#include <cstdarg>
#include <cstddef>
#include "files/file_handles.h"

// Size of every buffer diagnostic text is formatted into.
constexpr size_t MESSAGE_BUFFER_SIZE = 2048;
constexpr size_t PRINT_FILE_BUFFER_SIZE = 512;

// Unbounded forms: the caller provides room for the whole result.
int VFormat_String(char* output, const char* format, va_list args);
int Format_String(char* output, const char* format, ...);

// Bounded forms: never write more than `size` bytes (terminating NUL included);
// text that does not fit is cut. Return the number of characters written.
int vformat_string_n(char* output, size_t size, const char* format, va_list args);
int format_string_n(char* output, size_t size, const char* format, ...);

void Printf_Debug_Console(const char* format, ...);
void VPrintf_Debug_Console(const char* format, va_list args);

FileHandle Set_Print_File(FileHandle handle);
int Print_To_File(const char* format, ...);
int VPrint_To_File(const char* format, va_list args);
