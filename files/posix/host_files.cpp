// Host file operations on POSIX: rename(2), unlink(2), fsync(2) of the file
// and of its directory, which is how a new or renamed name is made to last.
#include "files/host_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/posix/native_path.h"

namespace {

// Loops because write(2) may take fewer bytes than asked. A return of 0 counts as failure, so the
// loop can't spin; an empty buffer succeeds without a call.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string host_path_of(const char* path) {
  std::string text = path ? path : "";
  if (text.empty() || !is_separator(text.back())) return native_path(text.c_str());
  // A directory is resolved with a one-letter name after it, as its files'
  // paths would be, and the name dropped again.
  std::string probe = native_path((text + "x").c_str());
  // native_path gives an empty text for a drive that does not exist, and pop_back on that would be
  // undefined.
  if (probe.empty()) return probe;
  // One byte is right even when the directory holds an "X" that the probe matched: "dir/X" and
  // "dir/x" both become "dir/".
  probe.pop_back();
  if (probe.empty() || probe.back() != '/') probe += '/';
  return probe;
}

char host_separator() { return '/'; }

// An existing file at `to` is replaced in one step; a move to another file system fails.
bool host_rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// A name already gone counts as removed, so a removal can be repeated.
bool host_remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool host_make_directory(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }

bool host_remove_directory(const std::string& path) {
  return ::rmdir(path.c_str()) == 0 || errno == ENOENT;
}

// The name itself is judged, so a link is OTHER whatever it points to. Any lstat failure gives
// NONE, not just a missing name.
HostKind host_kind(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return HostKind::NONE;
  if (S_ISREG(st.st_mode)) return HostKind::FILE;
  if (S_ISDIR(st.st_mode)) return HostKind::DIRECTORY;
  return HostKind::OTHER;
}

// Follows links, unlike host_kind: a link to a 5-byte file gives 5 here but OTHER there.
int64_t host_file_size(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

// After a failed read `text` keeps the bytes that came before it, so only the result tells whether
// it is whole.
bool host_read_file(const std::string& path, std::string* text) {
  text->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    text->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

namespace {

// Any kind but FILE and DIRECTORY is never own.
bool is_own(const struct stat& st, HostKind kind) {
  const bool right_kind = kind == HostKind::FILE ? S_ISREG(st.st_mode) : kind == HostKind::DIRECTORY && S_ISDIR(st.st_mode);
  return right_kind && st.st_uid == ::geteuid();
}

// A new file for this user alone, never through a link.
int create_private(const std::string& path, int flags) {
  return ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

bool host_is_own(const std::string& path, HostKind kind) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && is_own(st, kind);
}

// The checks use the open descriptor, not the path, so the file checked is the one read even if
// the name is replaced meanwhile.
OwnRead host_read_own_file(const std::string& path, size_t limit, std::string* text) {
  text->clear();
  // Not blocking on a pipe planted under the name; a link is not opened.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return OwnRead::NONE;
    return errno == ELOOP ? OwnRead::NOT_OWN : OwnRead::FAILED;
  }
  struct stat st;
  OwnRead result = OwnRead::READ;
  if (::fstat(fd, &st) != 0) {
    result = OwnRead::FAILED;
  } else if (!is_own(st, HostKind::FILE)) {
    result = OwnRead::NOT_OWN;
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    result = OwnRead::FAILED;
  } else {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      // The file may grow after fstat: with a limit of 10, a size of 8 passes above, but 12 bytes
      // read fail here.
      if (n < 0 || text->size() + static_cast<size_t>(n) > limit) {
        result = OwnRead::FAILED;
        break;
      }
      text->append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (result != OwnRead::READ) text->clear();
  return result;
}

// A failed stat also gives false.
bool host_others_may_write(const std::string& directory) {
  struct stat st;
  return ::stat(directory.empty() ? "." : directory.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool host_write_flushed(const std::string& path, const std::string& data) {
  // The old name has to go first, since create_private opens with O_EXCL and refuses an existing
  // one.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  int fd = create_private(path, O_WRONLY);
  if (fd < 0) return false;
  bool ok = write_all(fd, data.data(), data.size()) && ::fsync(fd) == 0;
  // close stands first so that it runs even when the write or fsync failed. The new name itself
  // lasts only once host_flush_directory has run on its directory.
  return ::close(fd) == 0 && ok;
}

bool host_flush_directory(const std::string& directory) {
  int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// The result of closing is lost here; a caller who needs it calls close() first.
AppendFile::~AppendFile() { close(); }

bool AppendFile::create(const std::string& path) {
  close();
  int fd = create_private(path, O_WRONLY | O_APPEND);
  handle_ = fd;
  return fd >= 0;
}

// Whatever was open before is closed, even when this open then fails and leaves the object with no
// file.
bool AppendFile::open_existing(const std::string& path) {
  close();
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !is_own(st, HostKind::FILE))) {
    ::close(fd);
    fd = -1;
  }
  handle_ = fd;
  return fd >= 0;
}

// A failed append may leave the first part of `text` in the file.
bool AppendFile::append(const std::string& text) {
  return handle_ >= 0 && write_all(static_cast<int>(handle_), text.data(), text.size());
}

// fdatasync writes the data and the size needed to read it back, but may leave out the times.
bool AppendFile::flush() { return handle_ >= 0 && ::fdatasync(static_cast<int>(handle_)) == 0; }

bool AppendFile::close() {
  if (handle_ < 0) return true;
  bool ok = ::close(static_cast<int>(handle_)) == 0;
  // Cleared even after a failed close: the number may already belong to another file, which a
  // second close would hit.
  handle_ = -1;
  return ok;
}
