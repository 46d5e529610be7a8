#pragma once
// Thin wrappers over the platform's file calls. Each operation is one call of
// the platform's file interface: no buffering, no retries, no messages.
#include <cstdint>

// The platform's handle of an open file, held in 32 bits; -1 is no file.
using FileHandle = int32_t;
constexpr FileHandle NO_FILE = -1;

// Origin codes of Seek_File.
enum : int { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

FileHandle Open_File(const char* name);
FileHandle Create_File(const char* name);
uint32_t Read_File(FileHandle handle, void* buffer, uint32_t count);
uint32_t Write_File(FileHandle handle, const void* buffer, uint32_t count);
int Close_File(FileHandle handle);
uint32_t Seek_File(FileHandle handle, int32_t position, int origin);
uint32_t Tell_File(FileHandle handle);
