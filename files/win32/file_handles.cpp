// Win32 backend of the file layer: one call of the file API per operation.
#include "files/file_handles.h"

#include <windows.h>

static HANDLE to_native(FileHandle h) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(h));
}

static FileHandle from_native(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) return NO_FILE;
  return static_cast<FileHandle>(reinterpret_cast<intptr_t>(h));
}

FileHandle Open_File(const char* name) {
  return from_native(CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle Create_File(const char* name) {
  return from_native(CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_ARCHIVE, nullptr));
}

uint32_t Read_File(FileHandle handle, void* buffer, uint32_t count) {
  DWORD done = 0;
  if (!ReadFile(to_native(handle), buffer, count, &done, nullptr)) return 0;
  return done;
}

// A 32-bit process may not find room to map a payload of a gigabyte whole;
// reads serve here.
const uint8_t* Map_File_For_Reading(FileHandle, uint32_t*) { return nullptr; }

void Unmap_File(const uint8_t*, uint32_t) {}

void Release_Mapped(const uint8_t*, uint32_t, uint32_t) {}
void Release_Mapped_Memory(const uint8_t*, const uint8_t*) {}

uint32_t Read_File_At(FileHandle handle, uint32_t offset, void* buffer, uint32_t count) {
  // A read at an offset on a handle opened for plain reads moves the file
  // pointer past what it read; it is put back, so that both targets leave
  // the position alone.
  const HANDLE h = to_native(handle);
  LONG high = 0;
  const DWORD position = SetFilePointer(h, 0, &high, FILE_CURRENT);
  if (position == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return 0;
  OVERLAPPED at = {};
  at.Offset = offset;
  DWORD done = 0;
  const bool read = ReadFile(h, buffer, count, &done, &at) != 0 || GetLastError() == ERROR_HANDLE_EOF;
  LONG back = high;
  if (SetFilePointer(h, static_cast<LONG>(position), &back, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR)
    return 0;
  return read ? done : 0;
}

uint32_t Write_File(FileHandle handle, const void* buffer, uint32_t count) {
  DWORD done = 0;
  if (!WriteFile(to_native(handle), buffer, count, &done, nullptr)) return 0;
  return done;
}

// The system's own copy takes whole files only; the caller reads and writes.
uint32_t Copy_File_Range(FileHandle, uint32_t, FileHandle, uint32_t) { return 0; }

int Close_File(FileHandle handle) {
  return CloseHandle(to_native(handle)) ? 1 : 0;
}

uint32_t Seek_File(FileHandle handle, int32_t position, int origin) {
  static const DWORD method[3] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  if (origin < 0 || origin > 2) return 0xFFFFFFFFu;
  return SetFilePointer(to_native(handle), position, nullptr, method[origin]);
}

uint32_t Tell_File(FileHandle handle) {
  return SetFilePointer(to_native(handle), 0, nullptr, FILE_CURRENT);
}
