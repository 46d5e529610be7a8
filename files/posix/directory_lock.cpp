// The lock is flock on the directory itself: nothing is written into it,
// and the lock goes with the last descriptor, when the process ends.
#include "files/directory_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "files/posix/native_path.h"

DirectoryLock::Result DirectoryLock::acquire(const char* directory) {
  release();
  std::string text = directory ? directory : "";
  // Resolved as a directory of the drive: with a name after it, dropped again.
  const bool separated = !text.empty() && (text.back() == '\\' || text.back() == '/');
  std::string native = native_path((text + (separated || text.empty() ? "" : "\\") + "x").c_str());
  if (native.empty()) return FAILED;
  native.pop_back();
  if (native.empty()) native = ".";
  int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FAILED;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? BUSY : FAILED;
  }
  handle_ = fd;
  return LOCKED;
}

void DirectoryLock::release() {
  if (handle_ == -1) return;
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}
