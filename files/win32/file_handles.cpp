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

uint32_t Write_File(FileHandle handle, const void* buffer, uint32_t count) {
  DWORD done = 0;
  if (!WriteFile(to_native(handle), buffer, count, &done, nullptr)) return 0;
  return done;
}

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
