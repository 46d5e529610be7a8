#include "files/staging.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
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

FileHandle create_unnamed_staging_file(const std::string& directory, unsigned mode) {
  const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode & 07777);
  return fd < 0 ? NO_FILE : fd;
}

namespace {

// Gives the unnamed file `handle` the name `name` in `directory` (a handle,
// or AT_FDCWD) and closes the handle.
bool link_unnamed(int handle, int directory, const char* name) {
  // Linking a handle asks for a privilege on kernels before 6.10; the
  // handle's name under /proc does not.
  bool placed = ::linkat(handle, "", directory, name, AT_EMPTY_PATH) == 0;
  if (!placed && errno != EEXIST) {
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", handle);
    placed = ::linkat(AT_FDCWD, self, directory, name, AT_SYMLINK_FOLLOW) == 0;
  }
  // The bytes were written before; a close that fails now says nothing of them.
  ::close(handle);
  return placed;
}

}  // namespace

bool place_unnamed(FileHandle handle, const std::string& target) {
  return handle != NO_FILE && link_unnamed(handle, AT_FDCWD, target.c_str());
}

UnnamedStagingPlace::~UnnamedStagingPlace() {
  if (handle_ >= 0) ::close(handle_);
}

bool UnnamedStagingPlace::hold(const std::string& directory) {
  if (handle_ >= 0 && directory == directory_) return true;
  if (handle_ >= 0) ::close(handle_);
  handle_ = ::open(directory.empty() ? "." : directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  directory_ = directory;
  return handle_ >= 0;
}

FileHandle UnnamedStagingPlace::create(const std::string& directory, unsigned mode) {
  if (!hold(directory)) return create_unnamed_staging_file(directory, mode);
  const int fd = ::openat(handle_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode & 07777);
  return fd < 0 ? NO_FILE : fd;
}

bool UnnamedStagingPlace::place(FileHandle handle, const std::string& target) {
  if (handle == NO_FILE) return false;
  const size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  if (!hold(directory)) return place_unnamed(handle, target);
  return link_unnamed(handle, handle_, target.c_str() + (slash == std::string::npos ? 0 : slash + 1));
}

size_t unnamed_staging_room() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // What the rest of the run opens (the payload, directories, the hash
  // thread, the journal) is kept clear of by a wide margin.
  constexpr rlim_t KEPT_FREE = 512;
  if (limit.rlim_cur == RLIM_INFINITY) return 1u << 20;
  return limit.rlim_cur > 2 * KEPT_FREE ? static_cast<size_t>(limit.rlim_cur - KEPT_FREE) : 0;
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
