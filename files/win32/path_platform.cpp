// Win32 backend of the platform path services: the C runtime's split, build
// and current-directory calls and the system's find-first-file and drive list.
#include "files/path_platform.h"

#include <direct.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/path_utils.h"

void platform_split_path(const char* path, char* drive, char* directory, char* name,
                         char* extension) {
  // Every working buffer can hold the whole path, so the unbounded runtime
  // call cannot overrun one whatever the path is; its parts are then held to
  // the same limit on every runtime.
  std::string in(path ? path : "");
  std::vector<char> d(in.size() + 3), dir(in.size() + 1), n(in.size() + 1), e(in.size() + 1);
  _splitpath(in.c_str(), d.data(), dir.data(), n.data(), e.data());
  bool refused = std::strlen(dir.data()) > SPLIT_PART_LIMIT ||
                 std::strlen(n.data()) > SPLIT_PART_LIMIT ||
                 std::strlen(e.data()) > SPLIT_PART_LIMIT || std::strlen(d.data()) > 2;
  if (refused) d[0] = dir[0] = n[0] = e[0] = '\0';
  if (drive) copy_string_n(drive, PATH_BUFFER_SIZE, d.data());
  if (directory) copy_string_n(directory, PATH_BUFFER_SIZE, dir.data());
  if (name) copy_string_n(name, PATH_BUFFER_SIZE, n.data());
  if (extension) copy_string_n(extension, PATH_BUFFER_SIZE, e.data());
}

size_t platform_make_path(char* output, size_t size, const char* drive, const char* directory,
                          const char* name, const char* extension) {
  // Each part is cut to a path's length first, so the joined text stays well
  // inside the working buffer whatever the caller passed.
  char d[PATH_BUFFER_SIZE], dir[PATH_BUFFER_SIZE], n[PATH_BUFFER_SIZE], e[PATH_BUFFER_SIZE];
  copy_string_n(d, sizeof d, drive);
  copy_string_n(dir, sizeof dir, directory);
  copy_string_n(n, sizeof n, name);
  copy_string_n(e, sizeof e, extension);
  char joined[4 * PATH_BUFFER_SIZE + 8];
  _makepath(joined, d, dir, n, e);
  copy_string_n(output, size, joined);
  return size ? std::strlen(output) : 0;
}

bool platform_get_current_directory(char* output, size_t size, int* error) {
  if (_getcwd(output, static_cast<int>(size)) == nullptr) {
    if (error) *error = errno;
    return false;
  }
  return true;
}

bool platform_set_current_drive(int number) {
  if (number < 1 || number > 26) return false;
  return _chdrive(number) == 0;
}

bool platform_set_current_directory(const char* directory) {
  return _chdir(directory) == 0;
}

bool platform_find_first_file(const char* pattern, char* name, size_t size) {
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(pattern, &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  copy_string_n(name, size, data.cFileName);
  return true;
}

size_t platform_logical_drive_strings(char* output, size_t size) {
  if (size < 2) return 0;
  DWORD n = GetLogicalDriveStringsA(static_cast<DWORD>(size - 1), output);
  if (n == 0 || n >= size - 1) {
    output[0] = output[1] = '\0';
    return 0;
  }
  return n;
}

bool platform_is_cd_drive(const char* root) {
  return GetDriveTypeA(root) == DRIVE_CDROM;
}

bool resolve_existing_case(const char* path, char* output, size_t size) {
  // Each component is looked up with find-first-file, which reports the name
  // as stored; the drive letter and the separators are kept as given.
  if (path == nullptr || size == 0) return false;
  size_t n = std::strlen(path);
  if (n + 1 > size) return false;
  std::memcpy(output, path, n + 1);
  size_t start = 0;
  if (n >= 2 && path[1] == ':') start = 2;
  if (n >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
    // A network path: the server and share are not looked up.
    int seps = 0;
    for (start = 2; start < n && seps < 2; ++start)
      if (path[start] == '\\' || path[start] == '/') ++seps;
  }
  for (size_t i = start; i <= n; ++i) {
    if (i < n && output[i] != '\\' && output[i] != '/') continue;
    size_t begin = i;
    while (begin > start && output[begin - 1] != '\\' && output[begin - 1] != '/') --begin;
    size_t length = i - begin;
    bool dots = (length == 1 && output[begin] == '.') ||
                (length == 2 && output[begin] == '.' && output[begin + 1] == '.');
    if (length == 0 || dots || std::memchr(output + begin, '*', length) ||
        std::memchr(output + begin, '?', length))
      continue;
    char saved = output[i];
    output[i] = '\0';
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(output, &data);
    output[i] = saved;
    if (h == INVALID_HANDLE_VALUE) break;
    FindClose(h);
    // A short (8.3) name may report a long one of another length; keep the
    // text as given then rather than shift the rest of the path.
    if (std::strlen(data.cFileName) == length) std::memcpy(output + begin, data.cFileName, length);
  }
  return true;
}

// The system reaches network and rooted paths itself.
bool platform_path_on_a_drive(const char*) { return true; }

// Windows lists nothing to match a name: there is nothing to keep.
KeptListings::KeptListings() {}
KeptListings::~KeptListings() {}
