// The game's state as linux sees it through its Wine prefix.
#include "installer/manifest/game_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "files/posix/native_path.h"
#include "files/posix/wine_prefix.h"

namespace {

// True when some process holds a lock on the server's lock file: the
// server takes a write lock on it for as long as it runs, so a lock file
// that nobody holds is left over from a server that is gone.
bool lock_is_held(const std::string& lock) {
  const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

bool owned_directory(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The server of a prefix keeps its socket and lock in a directory named
// after the prefix's device and inode: upstream Wine under /tmp/.wine-UID,
// Debian's Wine in a private directory /tmp/wine-XXXXXX of its own making
// (below TMPDIR where that is set).
bool wine_server_alive(const std::string& prefix, std::string* where) {
  struct stat st;
  if (prefix.empty() || ::stat(prefix.c_str(), &st) != 0) return false;
  char leaf[64];
  std::snprintf(leaf, sizeof leaf, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::vector<std::string> candidates;
  candidates.push_back("/tmp/.wine-" + std::to_string(::getuid()) + "/" + leaf);
  std::vector<std::string> roots = {"/tmp"};
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/' && std::string(tmpdir) != "/tmp") roots.push_back(tmpdir);
  for (const std::string& root : roots) {
    DIR* d = ::opendir(root.c_str());
    if (d == nullptr) continue;
    while (const dirent* entry = ::readdir(d)) {
      if (std::strncmp(entry->d_name, "wine-", 5) != 0) continue;
      const std::string dir = root + "/" + entry->d_name;
      if (owned_directory(dir)) candidates.push_back(dir + "/" + leaf);
    }
    ::closedir(d);
  }
  for (const std::string& dir : candidates)
    if (owned_directory(dir) && lock_is_held(dir + "/lock")) {
      *where = dir;
      return true;
    }
  return false;
}

// A process that has a file below `directory` mapped: a program of the game
// and the libraries it loaded show there, whoever started them. Each maps
// file is read whole and searched for the directory, rather than parsed
// line by line: a Wine process maps thousands of pieces.
bool file_mapped_below(const std::string& directory, std::string* what) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  std::string maps;
  std::vector<char> buffer(1 << 16);
  const std::string needle = " " + directory;
  while (!found) {
    const dirent* entry = ::readdir(proc);
    if (entry == nullptr) break;
    const char* pid = entry->d_name;
    if (pid[0] < '1' || pid[0] > '9' || std::atol(pid) == static_cast<long>(::getpid())) continue;
    const int fd = ::open((std::string("/proc/") + pid + "/maps").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    maps.clear();
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) maps.append(buffer.data(), static_cast<size_t>(n));
    ::close(fd);
    // The path is the last field of a line, after spaces.
    const size_t at = maps.find(needle);
    if (at == std::string::npos) continue;
    const size_t end = maps.find('\n', at);
    *what = std::string("process ") + pid + " has " +
            maps.substr(at + 1, (end == std::string::npos ? maps.size() : end) - at - 1) + " open";
    found = true;
  }
  ::closedir(proc);
  return found;
}

std::string native_directory(const char* directory) {
  std::string native = native_path(directory);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return native;
}

}  // namespace

bool Game_In_Use(const char* game_directory, const std::vector<std::string>&, std::string* what) {
  std::string where;
  const std::string prefix = wine_prefix_dir();
  if (wine_server_alive(prefix, &where)) {
    *what = "the Wine server of " + prefix + " is running";
    return true;
  }
  const std::string native = native_directory(game_directory);
  if (native.empty()) return false;
  return file_mapped_below(native + "/", what);
}

bool Free_Space(const char* directory, uint64_t* bytes) {
  struct statvfs fs;
  const std::string native = native_directory(directory);
  if (native.empty() || ::statvfs(native.c_str(), &fs) != 0) return false;
  *bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  return true;
}

bool Directory_Exists(const char* directory) {
  const std::string native = native_directory(directory);
  struct stat st;
  return !native.empty() && ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Directory_Writable(const char* directory) {
  const std::string native = native_directory(directory);
  struct stat st;
  return !native.empty() && ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(native.c_str(), W_OK | X_OK) == 0;
}
