// The temporary directory: one of this user alone, and inside it a fresh
// directory for each run, so that no one else can plant or read the files
// and two runs at once never meet.
#include "files/temp_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/posix/native_path.h"

namespace {

// $TMPDIR, or /tmp when it is missing or relative; without a trailing "/"
// unless it is the root.
std::string temp_base() {
  const char* base = std::getenv("TMPDIR");
  if (base == nullptr || base[0] != '/') base = "/tmp";
  std::string dir(base);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string user_tag() { return "quillmoor-" + std::to_string(static_cast<unsigned long>(geteuid())); }

// $TMPDIR/quillmoor-<uid>.
std::string private_directory_path() {
  std::string dir = temp_base();
  if (dir != "/") dir += '/';
  return dir + user_tag();
}

// Why `dir` is not this user's private directory, or null when it is one
// (made now when it was missing). Nothing about an existing one is changed:
// tightening the mode of a directory that others could reach would not take
// back what they put there.
const char* private_directory_fault(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
  struct stat st;
  // lstat, so that a link in its place is seen as a link and not followed.
  if (::lstat(dir.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "it is not a directory";
  if (st.st_uid != geteuid()) return "it belongs to another user";
  if ((st.st_mode & 077) != 0) return "its group or other users may use it";
  return nullptr;
}

constexpr const char RUN_PREFIX[] = "run-";
constexpr size_t RUN_NAME_LENGTH = sizeof RUN_PREFIX - 1 + 6;  // mkdtemp's six letters

bool is_run_name(const char* name) {
  return std::strlen(name) == RUN_NAME_LENGTH && std::strncmp(name, RUN_PREFIX, sizeof RUN_PREFIX - 1) == 0;
}

// Removes what the directory open as `fd` holds: files, and directories
// that are empty. The descriptor stays open.
void empty_directory(int fd) {
  int copy = ::dup(fd);
  if (copy < 0) return;
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    return;
  }
  while (const dirent* entry = ::readdir(d)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (::unlinkat(fd, entry->d_name, 0) != 0) ::unlinkat(fd, entry->d_name, AT_REMOVEDIR);
  }
  ::closedir(d);
}

// At most this many directories of dead runs are removed by one run, so
// that a temporary directory crowded with them does not hold up the start;
// the next runs take the rest.
constexpr int STALE_REMOVAL_LIMIT = 16;

// Removes the directories in the directory open as `base_fd` that `ours`
// names, that are real directories (a link is not followed) of this user,
// and that no live run marks: those of runs that died, with what they hold.
void remove_unmarked_directories(int base_fd, bool (*ours)(const char* name)) {
  DIR* d = ::fdopendir(::dup(base_fd));
  if (d == nullptr) return;
  int removed = 0;
  while (removed < STALE_REMOVAL_LIMIT) {
    const dirent* entry = ::readdir(d);
    if (entry == nullptr) break;
    if (!ours(entry->d_name)) continue;
    int fd = ::openat(base_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      empty_directory(fd);
      if (::unlinkat(base_fd, entry->d_name, AT_REMOVEDIR) == 0) ++removed;
    }
    ::close(fd);
  }
  ::closedir(d);
}

// The run directories in the per-user directory `base`.
void remove_stale_runs(const std::string& base) {
  const int base_fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (base_fd < 0) return;
  remove_unmarked_directories(base_fd, is_run_name);
  ::close(base_fd);
}

// "quillmoor-<uid>-" and mkdtemp's six letters: a run directory made beside
// the per-user directory.
bool is_fallback_name(const char* name) {
  const std::string tag = user_tag() + "-";
  return std::strlen(name) == tag.size() + 6 && std::strncmp(name, tag.c_str(), tag.size()) == 0;
}

// The run directories made beside the per-user directory, in the temporary
// directory that every user may write: only this user's own are touched.
void remove_stale_fallbacks(const std::string& base) {
  const int base_fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base_fd < 0) return;
  remove_unmarked_directories(base_fd, is_fallback_name);
  ::close(base_fd);
}

void set_reason(char* reason, const std::string& path, const char* why) {
  if (reason != nullptr) std::snprintf(reason, RUN_DIRECTORY_REASON_SIZE, "%s: %s", path.c_str(), why);
}

}  // namespace

bool get_temp_directory(char* buffer, size_t size) {
  if (size > 0) buffer[0] = '\0';
  std::string dir = private_directory_path();
  if (private_directory_fault(dir) != nullptr) return false;
  dir += '/';
  if (dir.size() + 1 > size) return false;
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return true;
}

bool RunDirectory::make(char* reason) {
  remove();
  const std::string shared = private_directory_path();
  std::string pattern;
  // Runs that died in either place, beside the per-user directory or in it,
  // left theirs.
  remove_stale_fallbacks(temp_base());
  if (private_directory_fault(shared) == nullptr) {
    remove_stale_runs(shared);
    pattern = shared + "/" + RUN_PREFIX + "XXXXXX";
  } else {
    // Someone else may reach that one: a directory of this run alone beside
    // it serves as well, and mkdtemp makes it fresh with mode 0700.
    std::string base = temp_base();
    pattern = (base == "/" ? "/" : base + "/") + user_tag() + "-XXXXXX";
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string made = pattern;
    if (::mkdtemp(&made[0]) == nullptr) {
      set_reason(reason, pattern, std::strerror(errno));
      return false;
    }
    // The mark is a lock on the directory itself. Between mkdtemp and the
    // lock another run may have taken it for stale and removed it; a
    // directory that is gone has no links left, and another is made.
    int fd = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      made += '/';
      if (made.size() + 1 > sizeof path_) {
        ::close(fd);
        ::rmdir(made.c_str());
        set_reason(reason, made, "the path is too long");
        return false;
      }
      std::memcpy(path_, made.c_str(), made.size() + 1);
      mark_ = fd;
      return true;
    }
    if (fd >= 0) ::close(fd);
  }
  set_reason(reason, pattern, "no directory of its own could be kept");
  return false;
}

void RunDirectory::remove() {
  if (mark_ < 0) return;
  const int fd = static_cast<int>(mark_);
  empty_directory(fd);
  ::rmdir(path_);
  ::close(fd);
  mark_ = -1;
  path_[0] = '\0';
}

FileHandle create_new_file(const char* path) {
  std::string p = native_path(path);
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  return fd < 0 ? NO_FILE : fd;
}

bool delete_file(const char* path) {
  std::string p = native_path(path);
  return ::unlink(p.c_str()) == 0 || errno == ENOENT;
}
