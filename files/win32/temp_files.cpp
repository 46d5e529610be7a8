// The user's %TEMP% directory, as the system reports it, and a directory of
// each run's own inside it.
#include "files/temp_files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <windows.h>

namespace {

// The file that marks a run directory as in use: open without sharing for
// the whole run and deleted when it is closed, which the system does for a
// run that died too. While it is open, neither it nor the directory can go.
constexpr const char MARK_NAME[] = "~qmrun.lck";
constexpr const char RUN_PREFIX[] = "qm-run-";

bool is_run_name(const char* name) {
  if (std::strlen(name) != sizeof RUN_PREFIX - 1 + 8) return false;
  if (std::strncmp(name, RUN_PREFIX, sizeof RUN_PREFIX - 1) != 0) return false;
  for (const char* p = name + sizeof RUN_PREFIX - 1; *p; ++p)
    if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F'))) return false;
  return true;
}

// Removes the files in `dir` (ending in "\"); gives false when one stays.
bool empty_directory(const std::string& dir) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((dir + "*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return true;
  bool all = true;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (!DeleteFileA((dir + found.cFileName).c_str())) all = false;
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return all;
}

// A run directory whose mark can be deleted belongs to no live run.
void remove_stale_runs(const std::string& base) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((base + RUN_PREFIX + "*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !is_run_name(found.cFileName)) continue;
    const std::string dir = base + found.cFileName + "\\";
    const std::string mark = dir + MARK_NAME;
    if (!DeleteFileA(mark.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) continue;
    if (empty_directory(dir)) RemoveDirectoryA(dir.c_str());
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

DWORD next_tag() {
  static DWORD counter = 0;
  return (GetTickCount() ^ (GetCurrentProcessId() << 12)) + 0x9E3779B9u * ++counter;
}

void set_reason(char* reason, const std::string& path, const char* why) {
  if (reason != nullptr) std::snprintf(reason, RUN_DIRECTORY_REASON_SIZE, "%s: %s", path.c_str(), why);
}

}  // namespace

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

bool RunDirectory::make(char* reason) {
  remove();
  char base[MAX_PATH + 1];
  if (!get_temp_directory(base, sizeof base)) {
    set_reason(reason, "%TEMP%", "the system names no usable temporary directory");
    return false;
  }
  remove_stale_runs(base);
  for (int attempt = 0; attempt < 64; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%08lX", RUN_PREFIX, static_cast<unsigned long>(next_tag()));
    const std::string dir = std::string(base) + name + "\\";
    if (dir.size() + 1 > sizeof path_) {
      set_reason(reason, dir, "the path is too long");
      return false;
    }
    if (!CreateDirectoryA(dir.c_str(), nullptr)) {
      if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
      set_reason(reason, dir, "the directory can't be made");
      return false;
    }
    HANDLE mark = CreateFileA((dir + MARK_NAME).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // Another run may have taken the new directory for stale and removed it.
    if (mark == INVALID_HANDLE_VALUE) continue;
    std::memcpy(path_, dir.c_str(), dir.size() + 1);
    mark_ = reinterpret_cast<intptr_t>(mark);
    return true;
  }
  set_reason(reason, base, "no directory of its own could be made");
  return false;
}

void RunDirectory::remove() {
  if (mark_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(mark_));
  mark_ = -1;
  // A file still open (a fatal error ends the run with the payload open)
  // is deleted once it is closed, and the next run removes the directory.
  empty_directory(path_);
  RemoveDirectoryA(path_);
  path_[0] = '\0';
}

FileHandle create_new_file(const char* path) {
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return NO_FILE;
  return static_cast<FileHandle>(reinterpret_cast<intptr_t>(h));
}

bool delete_file(const char* path) {
  return DeleteFileA(path) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
}
