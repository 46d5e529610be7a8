// The held directories on POSIX: O_PATH descriptors, each opened with
// openat from the one above with O_NOFOLLOW | O_DIRECTORY, so that a link
// in its place is refused; every step is the *at call on them.
#include "files/held_directory.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "files/staging.h"

struct HeldDirectory::Held {
  int root = -1;
  bool root_tried = false;
  // Below the root, by their paths relative to it without a final "/".
  std::map<std::string, int> below;

  ~Held() {
    for (auto& d : below) ::close(d.second);
    if (root >= 0) ::close(root);
  }

  // The handle of `relative` ("" for the root), opened once; -1 with errno
  // set when it can't be held.
  int open(const std::string& root_path, const std::string& relative) {
    if (relative.empty()) {
      if (!root_tried) {
        root_tried = true;
        root = ::open(root_path.empty() ? "." : root_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      }
      if (root < 0) errno = ENOENT;
      return root;
    }
    const auto found = below.find(relative);
    if (found != below.end()) return found->second;
    const size_t slash = relative.rfind('/');
    const int parent = open(root_path, slash == std::string::npos ? std::string() : relative.substr(0, slash));
    if (parent < 0) return -1;
    const char* name = relative.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    const int fd = ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) below.emplace(relative, fd);
    return fd;
  }

  // A directory removed is let go of, with everything held below it.
  void forget(const std::string& relative) {
    for (auto it = below.begin(); it != below.end();) {
      const bool inside = it->first == relative || it->first.compare(0, relative.size() + 1, relative + "/") == 0;
      if (inside) {
        ::close(it->second);
        it = below.erase(it);
      } else {
        ++it;
      }
    }
  }
};

namespace {

// Splits a path below the root into its directory (relative, "" for the
// root) and its last name; false for a path elsewhere or without a name.
bool split(const std::string& root, const std::string& path, std::string* directory, std::string* name) {
  if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return false;
  std::string relative = path.substr(root.size());
  while (!relative.empty() && relative.back() == '/') relative.pop_back();
  if (relative.empty() || relative[0] == '/') return false;
  const size_t slash = relative.rfind('/');
  *directory = slash == std::string::npos ? std::string() : relative.substr(0, slash);
  *name = relative.substr(slash == std::string::npos ? 0 : slash + 1);
  return !name->empty() && *name != "." && *name != "..";
}

}  // namespace

HeldDirectory::HeldDirectory(const std::string& root) : root_(root), held_(new Held) {}

HeldDirectory::~HeldDirectory() = default;

bool HeldDirectory::rename(const std::string& from, const std::string& to) {
  std::string from_directory, from_name, to_directory, to_name;
  if (!split(root_, from, &from_directory, &from_name) || !split(root_, to, &to_directory, &to_name)) return false;
  const int a = held_->open(root_, from_directory);
  const int b = a < 0 ? -1 : held_->open(root_, to_directory);
  return b >= 0 && ::renameat(a, from_name.c_str(), b, to_name.c_str()) == 0;
}

bool HeldDirectory::remove_file(const std::string& path) {
  std::string directory, name;
  if (!split(root_, path, &directory, &name)) return false;
  const int d = held_->open(root_, directory);
  if (d < 0) return errno == ENOENT;
  return ::unlinkat(d, name.c_str(), 0) == 0 || errno == ENOENT;
}

bool HeldDirectory::remove_directory(const std::string& path) {
  std::string directory, name;
  if (!split(root_, path, &directory, &name)) return false;
  const int d = held_->open(root_, directory);
  if (d < 0) return errno == ENOENT;
  const std::string relative = directory.empty() ? name : directory + "/" + name;
  held_->forget(relative);
  return ::unlinkat(d, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

HostKind HeldDirectory::kind(const std::string& path) {
  std::string directory, name;
  if (!split(root_, path, &directory, &name)) return HostKind::OTHER;
  const int d = held_->open(root_, directory);
  if (d < 0) return errno == ENOENT ? HostKind::NONE : HostKind::OTHER;
  struct stat st;
  if (::fstatat(d, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return HostKind::NONE;
  if (S_ISREG(st.st_mode)) return HostKind::FILE;
  return S_ISDIR(st.st_mode) ? HostKind::DIRECTORY : HostKind::OTHER;
}

int64_t HeldDirectory::file_size(const std::string& path) {
  std::string directory, name;
  if (!split(root_, path, &directory, &name)) return -1;
  const int d = held_->open(root_, directory);
  struct stat st;
  if (d < 0 || ::fstatat(d, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool HeldDirectory::place_unnamed(UnnamedStagingPlace& place, FileHandle handle, const std::string& target) {
  std::string directory, name;
  const int d = split(root_, target, &directory, &name) ? held_->open(root_, directory) : -1;
  return place.place_in(handle, d, name);
}
