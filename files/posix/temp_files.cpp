// The temporary directory: one of this user alone, so that the fixed names of
// the temporary files can't be planted or read by anyone else.
#include "files/temp_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/posix/native_path.h"

namespace {

// $TMPDIR/quillmoor-<uid>; a relative or missing $TMPDIR means /tmp.
std::string private_directory_path() {
  const char* base = std::getenv("TMPDIR");
  if (base == nullptr || base[0] != '/') base = "/tmp";
  std::string dir(base);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir != "/") dir += '/';
  return dir + "quillmoor-" + std::to_string(static_cast<unsigned long>(geteuid()));
}

// Makes `dir` when it is missing and tells whether it is this user's alone.
// Nothing about an existing one is changed: tightening the mode of a
// directory that others could reach would not take back what they put there.
bool make_private_directory(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // lstat, so that a link in its place is seen as a link and not followed.
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

bool get_temp_directory(char* buffer, size_t size) {
  if (size > 0) buffer[0] = '\0';
  std::string dir = private_directory_path();
  if (!make_private_directory(dir)) return false;
  dir += '/';
  if (dir.size() + 1 > size) return false;
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return true;
}

bool delete_file(const char* path) {
  std::string p = native_path(path);
  return ::unlink(p.c_str()) == 0 || errno == ENOENT;
}
