// The same rules the staged replacement of a file goes by: a new file needs a
// directory we may write in; an existing one must be a regular file with a
// write bit that we may write, in a directory we may write in.
#include "installer/cli/destination_probe.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/posix/native_path.h"

namespace {
std::string directory_of(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }
bool writable_directory(const std::string& dir) { return ::access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) == 0; }
}  // namespace

DestinationOutcome probe_destination(const char* path) {
  const std::string target = native_path(path);
  if (target.empty()) return DestinationOutcome::NO_DIRECTORY;
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return DestinationOutcome::NOT_WRITABLE;
    const std::string dir = directory_of(target);
    if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return DestinationOutcome::NO_DIRECTORY;
    return writable_directory(dir) ? DestinationOutcome::CREATE : DestinationOutcome::NOT_WRITABLE;
  }
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
    return DestinationOutcome::NOT_WRITABLE;
  char resolved[PATH_MAX];
  if (::realpath(target.c_str(), resolved) == nullptr) return DestinationOutcome::NOT_WRITABLE;
  return writable_directory(directory_of(resolved)) ? DestinationOutcome::REPLACE : DestinationOutcome::NOT_WRITABLE;
}
