// Host file operations on win32: MoveFileExA with MOVEFILE_WRITE_THROUGH,
// FlushFileBuffers for what must reach the disk. NTFS keeps its directory
// updates in its own log, so a directory needs no flush of its own.
#include "files/host_files.h"

#include <windows.h>

namespace {

HANDLE to_native(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// WriteFile may take fewer bytes than asked, so the rest is offered again until none is left. A
// call that succeeds with 0 bytes counts as failure, since the loop would otherwise never end.
// Empty data succeeds without a call.
bool write_all(HANDLE h, const char* data, size_t size) {
  while (size > 0) {
    DWORD done = 0;
    if (!WriteFile(h, data, static_cast<DWORD>(size), &done, nullptr) || done == 0) return false;
    data += done;
    size -= done;
  }
  return true;
}

}  // namespace

std::string host_path_of(const char* path) { return path ? path : ""; }

char host_separator() { return '\\'; }

bool host_rename(const std::string& from, const std::string& to) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy
  // and a delete.
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool host_remove_file(const std::string& path) {
  if (DeleteFileA(path.c_str())) return true;
  DWORD error = GetLastError();
  // What counts is that the file is gone, so a missing file or a missing parent directory is
  // success too.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Gives false when the directory is there already, and doesn't make missing parents.
bool host_make_directory(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool host_remove_directory(const std::string& path) {
  if (RemoveDirectoryA(path.c_str())) return true;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

HostKind host_kind(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return HostKind::NONE;
  // Tested before the directory bit, because a junction or directory link carries both and would
  // otherwise pass as a plain directory.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return HostKind::OTHER;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? HostKind::DIRECTORY : HostKind::FILE;
}

// Gives -1 for a directory as well as for a path whose attributes can't be read, so 0 always means
// an empty file.
int64_t host_file_size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  // The high half is widened before the shift; halves of 1 and 5 give 4294967301.
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool host_read_file(const std::string& path, std::string* text) {
  text->clear();
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  char buffer[65536];
  DWORD n = 0;
  // A successful read of 0 bytes is the end of the file, a failed one ends the loop with ok false.
  // The text then keeps what was read before the failure.
  bool ok = true;
  while ((ok = ReadFile(h, buffer, sizeof buffer, &n, nullptr) != 0) && n > 0) text->append(buffer, n);
  CloseHandle(h);
  return ok;
}

bool host_write_flushed(const std::string& path, const std::string& data) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = write_all(h, data.data(), data.size()) && FlushFileBuffers(h) != 0;
  // CloseHandle stands first so that the handle is closed even when the write or the flush failed.
  return CloseHandle(h) != 0 && ok;
}

bool host_flush_directory(const std::string&) { return true; }

AppendFile::~AppendFile() { close(); }

namespace {

intptr_t open_for_append(const std::string& path, DWORD disposition, DWORD attributes) {
  // Append access without general write access makes each write land at the end of the file.
  // Others may read meanwhile, but a second writer is refused.
  HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, disposition, attributes, nullptr);
  return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
}

}  // namespace

bool AppendFile::create(const std::string& path) {
  // Gives back the handle of an earlier file first, which would otherwise leak or block reopening
  // the same path.
  close();
  handle_ = open_for_append(path, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE);
  return handle_ != -1;
}

bool AppendFile::open_existing(const std::string& path) {
  close();
  handle_ = open_for_append(path, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  return handle_ != -1;
}

bool AppendFile::append(const std::string& text) {
  return handle_ != -1 && write_all(to_native(handle_), text.data(), text.size());
}

bool AppendFile::flush() { return handle_ != -1 && FlushFileBuffers(to_native(handle_)) != 0; }

bool AppendFile::close() {
  // Closing twice is harmless and counts as success, so the destructor can follow an explicit
  // close.
  if (handle_ == -1) return true;
  bool ok = CloseHandle(to_native(handle_)) != 0;
  handle_ = -1;
  return ok;
}
