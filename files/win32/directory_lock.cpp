// The lock is a file in the directory, open without sharing and deleted when
// it is closed, which the system does for a run that died too. A second
// opener is refused with a sharing violation while the first holds it.
#include "files/directory_lock.h"

#include <string>
#include <windows.h>

namespace {
constexpr const char LOCK_NAME[] = "~qmlock.lck";
}

DirectoryLock::Result DirectoryLock::acquire(const char* directory) {
  release();
  std::string path = directory ? directory : "";
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += LOCK_NAME;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_SHARING_VIOLATION ? BUSY : FAILED;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  return LOCKED;
}

void DirectoryLock::release() {
  if (handle_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}
