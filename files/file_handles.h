#pragma once
// Thin wrappers over the platform's file calls. Each operation is one call of
// the platform's file interface: no buffering, no retries, no messages.
#include <cstdint>

// The platform's handle of an open file, held in 32 bits; -1 is no file.
using FileHandle = int32_t;
constexpr FileHandle NO_FILE = -1;

// Origin codes of Seek_File.
enum : int { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

// Every result says whether the call did what was asked; a caller that has
// no use for one says so with a cast. files/file_guards.h closes handles and
// puts positions back on every path.
[[nodiscard]] FileHandle Open_File(const char* name);
[[nodiscard]] FileHandle Create_File(const char* name);
[[nodiscard]] uint32_t Read_File(FileHandle handle, void* buffer, uint32_t count);
// Reads up to `count` bytes from `offset` bytes into the file, neither using
// nor moving the handle's position, so that a file read at many places needs
// no seek before each read nor one to put the position back after it. Short
// only at the end of the file; 0 on failure.
[[nodiscard]] uint32_t Read_File_At(FileHandle handle, uint32_t offset, void* buffer, uint32_t count);
// The whole of a file opened for reading, mapped read-only, so that a file
// read at many small places costs no call of the system per read; `size`
// gets its length. Null where the platform does not map files here (a
// 32-bit process has no room to map a large one whole) or the map fails:
// the caller reads with Read_File_At then. The bytes must not change while
// mapped: only for a file of the program's own.
[[nodiscard]] const uint8_t* Map_File_For_Reading(FileHandle handle, uint32_t* size);
void Unmap_File(const uint8_t* view, uint32_t size);
// Lets go of the mapped bytes from `from` to `to` that were read, so that
// they stop counting as the process's memory; read again, they are mapped
// anew.
void Release_Mapped(const uint8_t* view, uint32_t from, uint32_t to);
// The same for the whole pages between `from` and `to` of any memory that
// maps a file (the program's own image included), wherever they start.
void Release_Mapped_Memory(const uint8_t* from, const uint8_t* to);
[[nodiscard]] uint32_t Write_File(FileHandle handle, const void* buffer, uint32_t count);
// Copies up to `count` bytes from `offset` bytes into `from` to `to` at its
// position (which moves past them), inside the system where the platform
// can, so that the bytes never pass through a buffer of the caller's; `from`'s
// position is left alone. Gives the bytes copied: fewer than `count` (0 on
// Windows) where the platform can't, and the caller copies the rest itself.
[[nodiscard]] uint32_t Copy_File_Range(FileHandle from, uint32_t offset, FileHandle to, uint32_t count);
[[nodiscard]] int Close_File(FileHandle handle);
[[nodiscard]] uint32_t Seek_File(FileHandle handle, int32_t position, int origin);
[[nodiscard]] uint32_t Tell_File(FileHandle handle);
