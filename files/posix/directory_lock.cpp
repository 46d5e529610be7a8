// The lock is flock on the directory itself, which every run on linux
// takes, and a lock on a file in it, "~qmlock.lck", which the win32
// program takes too: Wine keeps a Windows program's byte-range locks as
// the host's own record locks, so that a lock on the file's first byte
// here and one there exclude each other. The file's lock is an open file
// description's own (F_OFD_SETLK), held by this descriptor alone and let
// go with it when the process ends. The holder removes the file before
// it lets go, so that nothing is left in the game directory; whoever
// locked a file that was removed meanwhile tries again on the new one.
#include "files/directory_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/posix/native_path.h"

namespace {

constexpr const char LOCK_NAME[] = "~qmlock.lck";

// A handle holds the directory and the lock file's descriptor.
struct Held {
  int directory;
  int file;  // -1 where the directory can't take the file
};

// Locks the lock file in `directory`: LOCKED, BUSY, or FAILED with `file`
// -1 where the directory takes no new file (read-only: nothing can be
// written there by anyone, and the directory's own lock is enough).
DirectoryLock::Result lock_file(int directory, int* file) {
  *file = -1;
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Another user's file of that name can be read only: a read lock
    // excludes the win32 program's as well, and linux runs exclude each
    // other through the directory.
    bool writable = true;
    int fd = ::openat(directory, LOCK_NAME, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EACCES) {
      writable = false;
      fd = ::openat(directory, LOCK_NAME, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return errno == EROFS || errno == EACCES ? DirectoryLock::LOCKED : DirectoryLock::FAILED;
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return DirectoryLock::FAILED;
    }
    struct flock range {};
    range.l_type = writable ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
      const bool busy = errno == EAGAIN || errno == EACCES;
      ::close(fd);
      return busy ? DirectoryLock::BUSY : DirectoryLock::FAILED;
    }
    // Still the file of that name: its holder did not remove it between
    // our open and our lock.
    struct stat named;
    if (::fstatat(directory, LOCK_NAME, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      *file = fd;
      return DirectoryLock::LOCKED;
    }
    ::close(fd);
  }
  return DirectoryLock::BUSY;
}

}  // namespace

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
  int file = -1;
  const Result locked = lock_file(fd, &file);
  if (locked != LOCKED) {
    ::close(fd);
    return locked;
  }
  handle_ = reinterpret_cast<intptr_t>(new Held{fd, file});
  return LOCKED;
}

void DirectoryLock::release() {
  if (handle_ == -1) return;
  Held* held = reinterpret_cast<Held*>(handle_);
  if (held->file >= 0) {
    ::unlinkat(held->directory, LOCK_NAME, 0);
    ::close(held->file);
  }
  ::close(held->directory);
  delete held;
  handle_ = -1;
}
