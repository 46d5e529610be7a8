// Host file operations on win32: MoveFileExA with MOVEFILE_WRITE_THROUGH,
// FlushFileBuffers for what must reach the disk. NTFS keeps its directory
// updates in its own log, so a directory needs no flush of its own.
#include "files/host_files.h"

#include <windows.h>
#include <sddl.h>

namespace {

HANDLE to_native(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// WriteFile may take less than it was given, so the rest is offered again from where it stopped. A
// write that succeeds with no bytes counts as failure, or the loop would never end.
bool write_all(HANDLE h, const char* data, size_t size) {
  while (size > 0) {
    DWORD done = 0;
    if (!WriteFile(h, data, static_cast<DWORD>(size), &done, nullptr) || done == 0) return false;
    data += done;
    size -= done;
  }
  return true;
}

// What this user alone may use: a list that names only the process's user,
// given to what is made, and inherited by what is made in a directory.
class PrivateSecurity {
 public:
  // Each step that fails leaves the descriptor null, which get() passes on as no attributes at
  // all.
  PrivateSecurity() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    // The call puts the TOKEN_USER and the SID it points to into this one buffer; a SID takes at
    // most 68 bytes, so both fit.
    char buffer[256];
    DWORD size = 0;
    char* sid = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
      // "D:P" is an access list that takes no entries from the parent directory. Its single entry
      // allows (A) full file access (FA) to the user's SID, and OICI hands it on to files and
      // directories made inside.
      const std::string sddl = std::string("D:P(A;OICI;FA;;;") + sid + ")";
      LocalFree(sid);
      if (ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                               nullptr)) {
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
      }
    }
    CloseHandle(token);
  }
  ~PrivateSecurity() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  // The object owns the descriptor, and a copy would free it a second time.
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;
  // Null, for what a new file gets, where the list could not be made.
  SECURITY_ATTRIBUTES* get() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// A new file for this user alone; a name already there, a link included,
// fails it.
HANDLE create_private(const std::string& path, DWORD access) {
  // The attributes point into this object, so it has to live until CreateFileA has returned.
  PrivateSecurity security;
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ, security.get(), CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE,
                     nullptr);
}

// A handle's file is a plain file on a disk, not a reparse point.
bool is_own_file(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

}  // namespace

std::string host_path_of(const char* path) { return path ? path : ""; }

char host_separator() { return '\\'; }

// An existing target is replaced, and the call returns only once the move is on the disk. Copying
// is not allowed for, so a move to another volume fails.
bool host_rename(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// True means that nothing of that name is left, so a file that was missing already counts as
// removed.
bool host_remove_file(const std::string& path) {
  if (DeleteFileA(path.c_str())) return true;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool host_make_directory(const std::string& path) {
  PrivateSecurity security;
  return CreateDirectoryA(path.c_str(), security.get()) != 0;
}

// A directory that still holds something is not removed and gives false; one that is missing gives
// true.
bool host_remove_directory(const std::string& path) {
  if (RemoveDirectoryA(path.c_str())) return true;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

HostKind host_kind(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return HostKind::NONE;
  // This comes before the directory test because a junction carries both attributes and must not
  // pass for a plain directory.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return HostKind::OTHER;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? HostKind::DIRECTORY : HostKind::FILE;
}

int64_t host_file_size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool host_read_file(const std::string& path, std::string* text) {
  text->clear();
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  char buffer[65536];
  DWORD n = 0;
  // A read at the end of the file succeeds with no bytes, which ends the loop with `ok` still
  // true. A failed read ends it with false, and `text` keeps what was read before.
  bool ok = true;
  while ((ok = ReadFile(h, buffer, sizeof buffer, &n, nullptr) != 0) && n > 0) text->append(buffer, n);
  CloseHandle(h);
  return ok;
}

// Only the kind is compared here; a reparse point is OTHER, so it matches neither FILE nor
// DIRECTORY.
bool host_is_own(const std::string& path, HostKind kind) { return host_kind(path) == kind; }

OwnRead host_read_own_file(const std::string& path, size_t limit, std::string* text) {
  text->clear();
  // With this flag a link is opened itself instead of its target, so that the check below can see
  // and refuse it.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? OwnRead::NONE : OwnRead::FAILED;
  }
  // The check is made on the open handle, so the file that was checked is the one that is read,
  // even if the name changes meanwhile.
  OwnRead result = is_own_file(h) ? OwnRead::READ : OwnRead::NOT_OWN;
  char buffer[65536];
  DWORD n = 0;
  while (result == OwnRead::READ) {
    // The limit is tested before appending, so `text` never grows past it. With a limit of 10, a
    // file of 10 bytes is read and one of 11 fails.
    if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr) || text->size() + n > limit) {
      result = OwnRead::FAILED;
    } else if (n == 0) {
      break;
    } else {
      text->append(buffer, n);
    }
  }
  CloseHandle(h);
  if (result != OwnRead::READ) text->clear();
  return result;
}

bool host_others_may_write(const std::string&) { return false; }

bool host_write_flushed(const std::string& path, const std::string& data) {
  // create_private takes only a name that is free, so the old file has to go first. If a later
  // step fails, the old contents are lost already.
  if (!host_remove_file(path)) return false;
  HANDLE h = create_private(path, GENERIC_WRITE);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = write_all(h, data.data(), data.size()) && FlushFileBuffers(h) != 0;
  // CloseHandle stands first so that the handle is closed even when writing or flushing failed.
  return CloseHandle(h) != 0 && ok;
}

bool host_flush_directory(const std::string&) { return true; }

AppendFile::~AppendFile() { close(); }

namespace {

intptr_t open_for_append(const std::string& path, DWORD disposition, DWORD attributes) {
  // Append access without general write access makes each write land at the end of the file.
  // Others may read it meanwhile, but can't open it for writing.
  HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, disposition, attributes, nullptr);
  return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
}

}  // namespace

bool AppendFile::create(const std::string& path) {
  close();
  HANDLE h = create_private(path, FILE_APPEND_DATA);
  handle_ = h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
  return handle_ != -1;
}

bool AppendFile::open_existing(const std::string& path) {
  close();
  handle_ = open_for_append(path, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  // close() sets the handle back to -1, so a link or a directory ends in false below.
  if (handle_ != -1 && !is_own_file(to_native(handle_))) close();
  return handle_ != -1;
}

bool AppendFile::append(const std::string& text) {
  return handle_ != -1 && write_all(to_native(handle_), text.data(), text.size());
}

// append() only hands the text to the system; this is what waits for it to reach the disk.
bool AppendFile::flush() { return handle_ != -1 && FlushFileBuffers(to_native(handle_)) != 0; }

bool AppendFile::close() {
  if (handle_ == -1) return true;
  bool ok = CloseHandle(to_native(handle_)) != 0;
  // The handle is forgotten even when closing failed, so a second close, or the destructor, never
  // closes it again.
  handle_ = -1;
  return ok;
}
