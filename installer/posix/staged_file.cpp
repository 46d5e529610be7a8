// Staged replacement on POSIX: a new file in the destination's directory,
// renamed over the destination, which is atomic within one file system.
#include "installer/staged_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "files/posix/native_path.h"

namespace {

uint32_t next_tag() {
  static uint32_t counter = 0;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  uint32_t mix = static_cast<uint32_t>(ts.tv_nsec) ^ (static_cast<uint32_t>(getpid()) << 12);
  return mix + 0x9E3779B9u * ++counter;
}

}  // namespace

StagedFile::~StagedFile() { discard(); }

FileHandle StagedFile::open(const char* destination) {
  discard();
  std::string target = native_path(destination);
  if (target.empty() || target.back() == '/') return NO_FILE;

  // A game file that is a link is replaced where it points, as writing
  // through the link would have done.
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) == nullptr) return NO_FILE;
    target = resolved;
  }
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists) {
    // Only a regular file we may write is replaced. A file without any write
    // bit is read-only for everyone, root included, as the read-only
    // attribute is on Windows (and as Wine shows such a file).
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
      return NO_FILE;
  }

  std::string dir = target.substr(0, target.rfind('/') + 1);
  for (int attempt = 0; attempt < 64; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "~qm%08X.tmp", static_cast<unsigned>(next_tag()));
    std::string staged = dir + name;
    int fd = ::open(staged.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return NO_FILE;
    }
    if (exists && ::fchmod(fd, st.st_mode & 07777) != 0) {
      ::close(fd);
      ::unlink(staged.c_str());
      return NO_FILE;
    }
    handle_ = fd;
    staged_ = staged;
    target_ = target;
    return handle_;
  }
  return NO_FILE;
}

bool StagedFile::commit() {
  if (handle_ == NO_FILE) return false;
  // A failed close can be the first news of a failed write.
  bool ok = ::close(handle_) == 0;
  handle_ = NO_FILE;
  if (ok) ok = ::rename(staged_.c_str(), target_.c_str()) == 0;
  if (!ok) ::unlink(staged_.c_str());
  staged_.clear();
  target_.clear();
  return ok;
}

void StagedFile::discard() {
  if (handle_ != NO_FILE) {
    ::close(handle_);
    handle_ = NO_FILE;
  }
  if (!staged_.empty()) ::unlink(staged_.c_str());
  staged_.clear();
  target_.clear();
}
