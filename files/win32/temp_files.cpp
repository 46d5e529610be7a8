// The user's %TEMP% directory, as the system reports it.
#include "files/temp_files.h"

#include <cstring>
#include <windows.h>

bool get_temp_directory(char* buffer, size_t size) {
  if (size > 0) buffer[0] = '\0';
  char path[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof path, path);
  if (n == 0 || n >= MAX_PATH) return false;
  if (path[n - 1] != '\\' && path[n - 1] != '/') {
    path[n++] = '\\';
    path[n] = '\0';
  }
  if (n + 1 > size) return false;
  std::memcpy(buffer, path, n + 1);
  return true;
}

bool delete_file(const char* path) {
  return DeleteFileA(path) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
}
