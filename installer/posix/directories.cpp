#include "installer/directories.h"

#include <cerrno>
#include <sys/stat.h>

#include "files/posix/native_path.h"

DirectoryState ensure_directory(const char* path) {
  const std::string dir = native_path(path);
  if (dir.empty()) return DirectoryState::failed;
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? DirectoryState::existed : DirectoryState::failed;
  // The game's other directories are the player's to read and list; the
  // umask narrows this as it narrows theirs.
  if (::mkdir(dir.c_str(), 0755) == 0) return DirectoryState::created;
  return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? DirectoryState::existed
                                                                               : DirectoryState::failed;
}
