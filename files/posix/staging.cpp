#include "files/staging.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

uint32_t next_tag() {
  static uint32_t counter = 0;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  uint32_t mix = static_cast<uint32_t>(ts.tv_nsec) ^ (static_cast<uint32_t>(getpid()) << 12);
  return mix + 0x9E3779B9u * ++counter;
}

}  // namespace

FileHandle create_staging_file(const std::string& directory, std::string* path, unsigned mode) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "~qm%08X.tmp", static_cast<unsigned>(next_tag()));
    std::string staged = directory + name;
    int fd = ::open(staged.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return NO_FILE;
    }
    *path = staged;
    return fd;
  }
  return NO_FILE;
}

bool replace_with_staged(const std::string& staged, const std::string& target) {
  if (::rename(staged.c_str(), target.c_str()) == 0) return true;
  ::unlink(staged.c_str());
  return false;
}

int remove_stale_staging_files(const std::string& directory) {
  const std::string dir = directory.empty() ? "." : directory;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  const int fd = ::dirfd(d);
  while (const dirent* entry = ::readdir(d)) {
    if (!is_staging_name(entry->d_name)) continue;
    struct stat st;
    // Only a file of that name: a directory or a link is not one of ours.
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}
