/*
 * Finds the directory for logs and opens a log, either as a new file or at a path that was named.
 * Both ways get a Win32 handle first, so that exclusive creation and the checks apply to the open
 * file itself and not to a name that could change meanwhile. stream_of then turns the handle into
 * the C stream that is returned, and closing that stream closes the file.
 */
#include "installer/cli/log_file.h"

#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

const char* platform_name() { return "win32"; }

const char* log_directory_description() { return "%TEMP%"; }

std::string log_directory() {
  char buffer[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof buffer, buffer);
  // When the buffer is too small the call returns the size it needs, so 0 and a large n both mean
  // there is no usable path.
  if (n == 0 || n >= sizeof buffer) return "";
  std::string dir(buffer, n);
  if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir;
}

namespace {

// Text mode: the log reads with CR LF line ends, as Windows' editors expect.
std::FILE* stream_of(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  // On success the descriptor owns the handle, so after this only _close or fclose may release it,
  // not CloseHandle.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_TEXT);
  if (fd < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "w");
  if (stream == nullptr) _close(fd);
  return stream;
}

// The owner of an open file is this user, or the owner this user's new files
// get (the Administrators group for an administrator).
bool owned_by_this_user(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return false;
  bool mine = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    char user[256], default_owner[256];
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, user, sizeof user, &size))
      mine = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid) != 0;
    if (!mine && GetTokenInformation(token, TokenOwner, default_owner, sizeof default_owner, &size))
      mine = EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(default_owner)->Owner) != 0;
    CloseHandle(token);
  }
  // The owner SID points into this descriptor, so it is freed only after both comparisons.
  LocalFree(descriptor);
  return mine;
}

}  // namespace

std::FILE* create_new_log(const std::string& path, bool* exists) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // Read at once, before another call can replace it. Through `exists` the caller can tell a taken
  // name from other failures.
  const DWORD error = GetLastError();
  *exists = file == INVALID_HANDLE_VALUE && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
  return stream_of(file);
}

std::FILE* open_named_log(const std::string& path, std::string* why) {
  // The link itself is opened, not what it points to, so that it can be seen
  // and refused.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = "it can't be opened for writing";
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // OPEN_ALWAYS keeps the contents of an existing file, and emptying it is the last step, so a
  // refused file stays as it was. The file pointer is still at 0 there, which makes SetEndOfFile
  // cut everything. A link count above 1 means a hard link, which the reparse attribute doesn't
  // show.
  if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *why = "it is not a plain file";
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || info.nNumberOfLinks > 1) {
    *why = "it is a link";
  } else if (!owned_by_this_user(file)) {
    *why = "it belongs to another user";
  } else if (!SetEndOfFile(file)) {
    *why = "it can't be emptied";
  } else {
    return stream_of(file);
  }
  CloseHandle(file);
  return nullptr;
}
