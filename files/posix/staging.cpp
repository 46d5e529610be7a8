#include "files/staging.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "files/posix/open_directory.h"
#include "files/posix/staging_listing.h"

namespace {

uint32_t next_tag() {
  static uint32_t counter = 0;
  // A system call less per file; a forked child has its own time and the
  // names are made exclusively whatever they are.
  static const uint32_t pid = static_cast<uint32_t>(getpid());
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  uint32_t mix = static_cast<uint32_t>(ts.tv_nsec) ^ (pid << 12);
  return mix + 0x9E3779B9u * ++counter;
}

}  // namespace

std::string new_staging_name() {
  char name[32];
  std::snprintf(name, sizeof name, "~qm%08X.tmp", static_cast<unsigned>(next_tag()));
  return name;
}

FileHandle create_staging_file(const std::string& directory, std::string* path, unsigned mode,
                               StagingWitness* witness) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string staged;
    if (witness == nullptr)
      staged = directory + new_staging_name();
    else if (!witness->next_staging_path(directory, &staged))
      return NO_FILE;
    int fd = ::open(staged.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    if (fd < 0) {
      const int error = errno;
      if (witness != nullptr) witness->did_not_create(staged);
      if (error == EEXIST) continue;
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

int list_removing_stale_staging_files(const std::string& directory, void (*each)(const char* name, void* context),
                                      void* context) {
  OpenDirectory d(directory.empty() ? "." : directory.c_str());
  if (!d) return 0;
  int removed = 0;
  while (const dirent* entry = d.next()) {
    const char* name = entry->d_name;
    if (is_staging_name(name)) {
      struct stat st;
      // Only a file of that name: a directory or a link is not one of ours.
      if (::fstatat(d.fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        if (::unlinkat(d.fd(), name, 0) == 0) {
          ++removed;
          continue;
        }
      }
    }
    if (each != nullptr && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) each(name, context);
  }
  return removed;
}

int remove_stale_staging_files(const std::string& directory) {
  return list_removing_stale_staging_files(directory, nullptr, nullptr);
}
