// The lock is the first byte of a file in the directory, "~qmlock.lck",
// locked with LockFileEx. The linux program locks the same byte of the
// same file as well as the directory, and Wine keeps a Windows program's
// byte-range locks as the host's own record locks, so that the two
// programs exclude each other on one game. The lock goes with the handle,
// which the system closes for a run that died too. The holder removes the
// file before it lets go; whoever locked a file that was removed meanwhile
// tries again on the new one. A file that is a reparse point is not
// locked through.
#include "files/directory_lock.h"

#include <string>
#include <windows.h>

namespace {

constexpr const char LOCK_NAME[] = "~qmlock.lck";
constexpr int ATTEMPTS = 16;

struct Held {
  HANDLE file;
};

// The file a handle is open on, and whether that is a plain file.
bool identify(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileInformationByHandle(h, info) && (info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
         (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Whether `path` still names the file `held` is.
bool still_named(const std::string& path, const BY_HANDLE_FILE_INFORMATION& held) {
  HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION named;
  const bool same = identify(h, &named) && named.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
                    named.nFileIndexHigh == held.nFileIndexHigh && named.nFileIndexLow == held.nFileIndexLow;
  CloseHandle(h);
  return same;
}

}  // namespace

DirectoryLock::Result DirectoryLock::acquire(const char* directory) {
  release();
  std::string path = directory ? directory : "";
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += LOCK_NAME;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    // Shared for deleting, so that its holder can remove it while others
    // have it open; never removed by one that does not hold it.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_SHARING_VIOLATION) return BUSY;
      // A file its holder is removing can't be opened until it is gone.
      if (error == ERROR_ACCESS_DENIED && attempt + 1 < ATTEMPTS) {
        Sleep(10);
        continue;
      }
      return FAILED;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!identify(h, &info)) {
      CloseHandle(h);
      return FAILED;
    }
    OVERLAPPED first{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first)) {
      const DWORD error = GetLastError();
      CloseHandle(h);
      return error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION ? BUSY : FAILED;
    }
    if (still_named(path, info)) {
      handle_ = reinterpret_cast<intptr_t>(new Held{h});
      return LOCKED;
    }
    CloseHandle(h);
  }
  return BUSY;
}

void DirectoryLock::release() {
  if (handle_ == -1) return;
  Held* held = reinterpret_cast<Held*>(handle_);
  // Through the handle: the file it holds, whatever the name is by now.
  FILE_DISPOSITION_INFO gone{};
  gone.DeleteFile = TRUE;
  SetFileInformationByHandle(held->file, FileDispositionInfo, &gone, sizeof gone);
  CloseHandle(held->file);
  delete held;
  handle_ = -1;
}
