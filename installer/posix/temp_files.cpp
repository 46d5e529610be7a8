// The run's temporary directory: one of this user alone, so that the fixed
// names of the temporary files can't be planted or read by anyone else.
#include "installer/temp_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/posix/native_path.h"

bool get_temp_directory(char* buffer, size_t size) {
  if (size > 0) buffer[0] = '\0';
  const char* base = std::getenv("TMPDIR");
  if (base == nullptr || base[0] != '/') base = "/tmp";
  std::string dir(base);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir != "/") dir += '/';
  dir += "quillmoor-" + std::to_string(static_cast<unsigned long>(geteuid()));

  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // Opened without following a link, so what is checked is what is used; a
  // directory of ours can't be swapped for another in a sticky /tmp.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  if (!ok) return false;

  dir += '/';
  if (dir.size() + 1 > size) return false;
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return true;
}

bool delete_file(const char* path) {
  std::string p = native_path(path);
  return ::unlink(p.c_str()) == 0 || errno == ENOENT;
}
