// The game's state as linux sees it through its Wine prefix.
#include "installer/manifest/game_state.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "files/helper_thread.h"
#include "files/posix/native_path.h"
#include "files/posix/open_directory.h"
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

bool owned_directory(const std::string& path, uid_t user) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user;
}

// A server directory of this user's whose lock is held.
bool live_server(const std::string& dir, uid_t user) {
  return owned_directory(dir, user) && lock_is_held(dir + "/lock");
}

// Where Debian's Wine may have made its private directories: /tmp, and
// TMPDIR where that is another absolute directory.
std::vector<std::string> server_roots() {
  std::vector<std::string> roots = {"/tmp"};
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/' && std::string(tmpdir) != "/tmp") roots.push_back(tmpdir);
  return roots;
}

// The server of a prefix keeps its socket and lock in a directory named
// after the prefix's device and inode: upstream Wine under /tmp/.wine-UID,
// Debian's Wine in a private directory /tmp/wine-XXXXXX of its own making
// (below TMPDIR where that is set). Every server Debian's Wine ever started
// leaves such a directory behind, so there can be hundreds: each is asked
// for this prefix's server directory with one call, and only one that has
// it is looked at closer.
bool wine_server_alive(const std::string& prefix, const std::vector<std::string>& roots, std::string* where) {
  struct stat st;
  if (prefix.empty() || ::stat(prefix.c_str(), &st) != 0) return false;
  char leaf[64];
  std::snprintf(leaf, sizeof leaf, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  const uid_t user = ::getuid();
  const std::string upstream = "/tmp/.wine-" + std::to_string(user);
  if (live_server(upstream + "/" + leaf, user)) {
    *where = upstream + "/" + leaf;
    return true;
  }
  for (const std::string& root : roots) {
    OpenDirectory d(root.c_str());
    if (!d) continue;
    while (const dirent* entry = d.next()) {
      if (std::strncmp(entry->d_name, "wine-", 5) != 0) continue;
      if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
      const std::string below = std::string(entry->d_name) + "/" + leaf;
      if (::fstatat(d.fd(), below.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const std::string parent = root + "/" + entry->d_name;
      if (owned_directory(parent, user) && live_server(parent + "/" + leaf, user)) {
        *where = parent + "/" + leaf;
        return true;
      }
    }
  }
  return false;
}

// The processes whose memory maps are searched for a file below a
// directory, shared by the threads that search them: the first to begin
// lists them, each takes the next one not yet taken, and all stop once one
// is found.
class MapSearch {
 public:
  explicit MapSearch(const std::string& directory) : needle_(" " + directory) {}
  ~MapSearch() {
    if (proc_ >= 0) ::close(proc_);
  }
  MapSearch(const MapSearch&) = delete;
  MapSearch& operator=(const MapSearch&) = delete;

  // Searches until every process is looked at, one is found, or stop() is
  // called. Each maps file is read whole and searched for the directory,
  // rather than parsed line by line: a Wine process maps thousands of pieces.
  void search() {
    std::call_once(listed_, [this] { list(); });
    std::string maps;
    std::vector<char> buffer(1 << 16);
    for (size_t i; !done_.load(std::memory_order_relaxed) && (i = next_.fetch_add(1)) < pids_.size();) {
      if (!users_wine_process(pids_[i])) continue;
      const int fd = ::openat(proc_, (pids_[i] + "/maps").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      maps.clear();
      ssize_t n;
      while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) maps.append(buffer.data(), static_cast<size_t>(n));
      ::close(fd);
      // The path is the last field of a line, after spaces.
      const size_t at = maps.find(needle_);
      if (at == std::string::npos) continue;
      const size_t end = maps.find('\n', at);
      std::lock_guard<std::mutex> lock(mutex_);
      if (done_) return;
      what_ = "process " + pids_[i] + " has " +
              maps.substr(at + 1, (end == std::string::npos ? maps.size() : end) - at - 1) + " open";
      found_ = true;
      done_ = true;
    }
  }

  void stop() { done_ = true; }

  // Once every searching thread has returned.
  bool found(std::string* what) const {
    if (found_) *what = what_;
    return found_;
  }

 private:
  void list() {
    OpenDirectory proc("/proc");
    if (!proc) return;
    // Kept for the searching threads' look at each process.
    proc_ = ::fcntl(proc.fd(), F_DUPFD_CLOEXEC, 0);
    if (proc_ < 0) return;
    const long self = static_cast<long>(::getpid());
    while (const dirent* entry = proc.next()) {
      const char* pid = entry->d_name;
      if (pid[0] >= '1' && pid[0] <= '9' && std::atol(pid) != self) pids_.emplace_back(pid);
    }
  }

  // Only this user's Wine processes are searched: a Windows program runs in
  // one, and the game is this user's. Whether a process is one is told by
  // the name of the program it runs (Wine's loader is "wine", "wine64" or a
  // "wine-preloader", wherever it is installed) and its owner, a call each,
  // where its maps are a read of thousands of lines: so the look costs
  // little more on a machine that runs thousands of other processes.
  // Another user's maps could not be read without privileges anyway.
  bool users_wine_process(const std::string& pid) const {
    // The name first: another user's is unreadable without privileges, and
    // most processes are no Wine's, so the owner is looked at only for a
    // Wine process.
    char exe[PATH_MAX];
    const ssize_t n = ::readlinkat(proc_, (pid + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = '\0';
    const char* slash = std::strrchr(exe, '/');
    if (std::strncmp(slash != nullptr ? slash + 1 : exe, "wine", 4) != 0) return false;
    struct stat st;
    return ::fstatat(proc_, pid.c_str(), &st, 0) == 0 && st.st_uid == user_;
  }

  const std::string needle_;
  const uid_t user_ = ::getuid();
  std::once_flag listed_;
  int proc_ = -1;  // /proc, once listed
  std::vector<std::string> pids_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  bool found_ = false;  // under mutex_
  std::string what_;
};

// Threads that search the maps beside the one that asks the Wine server
// first: reading every process's maps is the longest part of the look, and
// it is the kernel's work, which spreads over the processors. Two of them
// are left to the run that goes on meanwhile and to the server's thread;
// past three helpers the search gets no faster.
unsigned map_search_helpers() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors <= 3 ? 1 : std::min(3u, processors - 2);
}

std::string native_directory(const char* directory) {
  std::string native = native_path(directory);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return native;
}

// The whole check, from what was learnt of the environment beforehand, on
// threads begun at once: one asks the Wine server and then helps the others
// read the maps. A live server is what is told when both are seen. Every
// thread is begun here, by whoever begins the look, and none later: no
// thread can be begun while a library is being loaded, as the crypto
// library may be meanwhile.
class Look {
 public:
  Look(std::string prefix, std::vector<std::string> roots, const std::string& native)
      : prefix_(std::move(prefix)), roots_(std::move(roots)) {
    if (!native.empty()) maps_.reset(new MapSearch(native + "/"));
    // Fewer threads, or none: answer() does what is left.
    try {
      server_ = HelperThread([this] { ask_server(); });
    } catch (const std::system_error&) {
      return;
    }
    if (maps_) Start_Helper_Threads(helpers_, map_search_helpers(), [this] { maps_->search(); });
  }
  ~Look() { join(); }
  Look(const Look&) = delete;
  Look& operator=(const Look&) = delete;

  bool answer(std::string* what) {
    if (!server_.joinable() && !asked_) ask_server();
    join();
    if (alive_) {
      *what = "the Wine server of " + prefix_ + " is running";
      return true;
    }
    return maps_ && maps_->found(what);
  }

 private:
  void ask_server() {
    std::string where;
    alive_ = wine_server_alive(prefix_, roots_, &where);
    asked_ = true;
    if (!maps_) return;
    if (alive_) maps_->stop();
    maps_->search();
  }
  void join() {
    if (server_.joinable()) server_.join();
    for (HelperThread& t : helpers_)
      if (t.joinable()) t.join();
  }

  const std::string prefix_;
  const std::vector<std::string> roots_;
  std::unique_ptr<MapSearch> maps_;
  bool alive_ = false;
  bool asked_ = false;
  HelperThread server_;
  std::vector<HelperThread> helpers_;
};

}  // namespace

bool Game_In_Use(const char* game_directory, const std::vector<std::string>&, std::string* what) {
  return Look(wine_prefix_dir(), server_roots(), native_directory(game_directory)).answer(what);
}

struct GameUseLook::State {
  std::string directory;  // the game directory the look was begun for
  std::unique_ptr<Look> look;
};

GameUseLook::GameUseLook(const char* game_directory) : state_(new State) {
  if (game_directory == nullptr || game_directory[0] == '\0') return;
  State& s = *state_;
  s.directory = game_directory;
  // The prefix, the environment and the game's host path are learnt here:
  // the path layer is not the threads' to use.
  s.look.reset(new Look(wine_prefix_dir(), server_roots(), native_directory(game_directory)));
}

GameUseLook::~GameUseLook() = default;

void GameUseLook::forget() { state_->look.reset(); }

bool GameUseLook::in_use(const char* game_directory, const std::vector<std::string>& files, std::string* what) {
  State& s = *state_;
  std::unique_ptr<Look> early = std::move(s.look);
  if (!early || game_directory == nullptr || s.directory != game_directory) return Game_In_Use(game_directory, files, what);
  return early->answer(what);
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
