/*
 * Creates a single directory level when nothing has that name yet; a missing parent gives failed.
 */
#include "installer/directories.h"

#include <windows.h>

DirectoryState ensure_directory(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? DirectoryState::existed : DirectoryState::failed;
  if (CreateDirectoryA(path, nullptr)) return DirectoryState::created;
  // Another process may have created it since the first look, which still counts as existed.
  const DWORD again = GetFileAttributesA(path);
  return again != INVALID_FILE_ATTRIBUTES && (again & FILE_ATTRIBUTE_DIRECTORY) ? DirectoryState::existed
                                                                               : DirectoryState::failed;
}
