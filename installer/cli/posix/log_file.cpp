/*
 * Finds or makes this user's log directory and opens log files in it or at a named path. Both ways
 * of opening get a descriptor first and pass it to stream_of, which makes it a stdio stream.
 * Checks on existing things are made on the open descriptor, not the path, so what was checked is
 * what gets used.
 */
#include "installer/cli/log_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

const char* platform_name() {
  // Static, so the returned pointer stays good after the call.
  static std::string name;
  if (name.empty()) {
    struct utsname u;
    name = ::uname(&u) == 0 ? std::string("linux ") + u.machine : "linux";
  }
  return name.c_str();
}

namespace {

// A directory of this user, made with mode 0700 when missing: a link or
// someone else's directory in its place is refused.
bool own_directory(const std::string& dir, bool make) {
  // EEXIST is no failure here: what already stands there is judged below.
  if (make && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  ::close(fd);
  return ok;
}

// Takes over `fd`: it belongs to the stream afterwards, or is closed when no stream can be made.
std::FILE* stream_of(int fd) {
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (fd >= 0 && file == nullptr) ::close(fd);
  return file;
}

}  // namespace

const char* log_directory_description() {
  return "$XDG_STATE_HOME/quillmoor-patch/ (by default ~/.local/state/quillmoor-patch/)";
}

std::string log_directory() {
  std::string base;
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative value is passed over, as if the variable were unset.
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return "";
    base = std::string(home) + "/.local/state";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The directories above ours are made as needed; only ours must be ours.
  for (size_t slash = base.find('/', 1); ; slash = base.find('/', slash + 1)) {
    // For "/a/b" the first round makes "/a"; then no slash is left, substr takes the whole string,
    // and "/a/b" is made last.
    std::string part = base.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return "";
    if (slash == std::string::npos) break;
  }
  std::string dir = base + "/quillmoor-patch";
  if (!own_directory(dir, true)) return "";
  return dir + "/";
}

std::FILE* create_new_log(const std::string& path, bool* exists) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  *exists = fd < 0 && errno == EEXIST;
  return stream_of(fd);
}

std::FILE* open_named_log(const std::string& path, std::string* why) {
  // O_TRUNC is left out so that a refused file keeps its contents; ftruncate empties it after the
  // checks. O_NONBLOCK keeps the open from waiting on a pipe without a reader, and is cleared
  // again for the accepted file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = errno == ELOOP ? "it is a link" : std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "it is not a plain file";
  } else if (st.st_nlink > 1) {
    // A second name of another file: writing here would change that one.
    *why = "it is a link";
  } else if (st.st_uid != ::geteuid()) {
    *why = "it belongs to another user";
  } else if (::ftruncate(fd, 0) != 0) {
    *why = std::strerror(errno);
  } else {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return stream_of(fd);
  }
  ::close(fd);
  return nullptr;
}
