#include "files/staging.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <system_error>

#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "files/helper_thread.h"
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
// or AT_FDCWD).
bool link_unnamed(int handle, int directory, const char* name) {
  // Linking a handle asks for a privilege on kernels before 6.10; the
  // handle's name under /proc does not.
  bool placed = ::linkat(handle, "", directory, name, AT_EMPTY_PATH) == 0;
  if (!placed && errno != EEXIST) {
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", handle);
    placed = ::linkat(AT_FDCWD, self, directory, name, AT_SYMLINK_FOLLOW) == 0;
  }
  return placed;
}

}  // namespace

bool place_unnamed(FileHandle handle, const std::string& target) {
  if (handle == NO_FILE) return false;
  const bool placed = link_unnamed(handle, AT_FDCWD, target.c_str());
  // The bytes were written before; a close that fails now says nothing of them.
  ::close(handle);
  return placed;
}

namespace {

// An unnamed file in the directory `directory` (a handle) is made.
int make_unnamed_in(int directory, unsigned mode) {
  return ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode & 07777);
}

// The thread of one of the helpers below and what it waits on: started
// where the system lets it, and stopped (told, woken, joined) once.
struct StagingHelper {
  std::mutex lock;
  std::condition_variable wanted;
  bool stopping = false;
  HelperThread thread;

  template <typename Body>
  bool start(Body body) {
    try {
      thread = HelperThread(body);
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  void stop() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    wanted.notify_one();
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

// Unnamed files made ahead in one directory on a thread of their own, with
// the default mode. The thread stops at the first that can't be made: the
// run makes its own from then on.
struct UnnamedStagingPlace::Spares {
  static constexpr size_t KEPT = 32;
  const int directory;  // a handle of its own
  StagingHelper maker;
  std::deque<int> ready;

  explicit Spares(int handle) : directory(handle) {}
  ~Spares() {
    maker.stop();
    for (int fd : ready) ::close(fd);
    ::close(directory);
  }
  bool start() {
    return maker.start([this] { make(); });
  }
  // Fills up to KEPT once half of them are taken, so that the two sides
  // meet once for many files.
  void make() {
    std::unique_lock<std::mutex> hold(maker.lock);
    for (;;) {
      maker.wanted.wait(hold, [this] { return maker.stopping || ready.size() <= KEPT / 2; });
      while (!maker.stopping && ready.size() < KEPT) {
        hold.unlock();
        const int fd = make_unnamed_in(directory, STAGING_DEFAULT_MODE);
        hold.lock();
        if (fd < 0) return;
        ready.push_back(fd);
      }
      if (maker.stopping) return;
    }
  }
  // One made ahead, or -1 when none is ready.
  int take() {
    std::lock_guard<std::mutex> hold(maker.lock);
    if (ready.empty()) return -1;
    const int fd = ready.front();
    ready.pop_front();
    if (ready.size() == KEPT / 2) maker.wanted.notify_one();
    return fd;
  }
};

// The handles of placed files, closed on a thread of their own a batch at a
// time: closing a file's last handle costs some of the file system's work,
// and the commit has its own to do meanwhile. Where no thread can be
// started they are closed at once.
struct UnnamedStagingPlace::Closer {
  static constexpr size_t BATCH = 64;
  StagingHelper closer;
  std::vector<int> waiting;  // handed over, not yet closed
  std::vector<int> batch;    // the placing side's, not yet handed over

  bool start() {
    return closer.start([this] { run(); });
  }
  ~Closer() {
    hand_over();
    closer.stop();
  }
  void close(int fd) {
    batch.push_back(fd);
    if (batch.size() == BATCH) hand_over();
  }
  void hand_over() {
    if (batch.empty()) return;
    {
      std::lock_guard<std::mutex> hold(closer.lock);
      waiting.insert(waiting.end(), batch.begin(), batch.end());
    }
    closer.wanted.notify_one();
    batch.clear();
  }
  void run() {
    std::unique_lock<std::mutex> hold(closer.lock);
    for (;;) {
      closer.wanted.wait(hold, [this] { return closer.stopping || !waiting.empty(); });
      std::vector<int> now;
      now.swap(waiting);
      hold.unlock();
      for (int fd : now) ::close(fd);
      hold.lock();
      if (closer.stopping && waiting.empty()) return;
    }
  }
};

namespace {

// Files made one after another in a directory before some are made ahead,
// and files placed before their handles are closed on a thread: below
// that, starting and ending a thread costs more than it spares.
constexpr size_t MADE_BEFORE_SPARES = 256;
constexpr size_t PLACED_BEFORE_CLOSER = 256;

}  // namespace

UnnamedStagingPlace::UnnamedStagingPlace() = default;

UnnamedStagingPlace::~UnnamedStagingPlace() {
  spares_.reset();
  closer_.reset();
  if (handle_ >= 0) ::close(handle_);
}

bool UnnamedStagingPlace::hold(const std::string& directory) {
  if (handle_ >= 0 && directory == directory_) return true;
  spares_.reset();
  made_here_ = 0;
  if (handle_ >= 0) ::close(handle_);
  handle_ = ::open(directory.empty() ? "." : directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  directory_ = directory;
  return handle_ >= 0;
}

FileHandle UnnamedStagingPlace::create(const std::string& directory, unsigned mode) {
  if (!hold(directory)) return create_unnamed_staging_file(directory, mode);
  if (mode == STAGING_DEFAULT_MODE) {
    if (spares_ != nullptr) {
      const int fd = spares_->take();
      if (fd >= 0) return fd;
    } else if (++made_here_ == MADE_BEFORE_SPARES) {
      const int own = ::fcntl(handle_, F_DUPFD_CLOEXEC, 0);
      if (own >= 0) {
        spares_.reset(new Spares(own));
        if (!spares_->start()) spares_.reset();
      }
    }
  }
  const int fd = make_unnamed_in(handle_, mode);
  return fd < 0 ? NO_FILE : fd;
}

bool UnnamedStagingPlace::place(FileHandle handle, const std::string& target) {
  if (handle == NO_FILE) return false;
  // Placing begins once every file is made: none more are needed.
  spares_.reset();
  const size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  if (!hold(directory)) return place_unnamed(handle, target);
  return placed_in(handle, handle_, target.c_str() + (slash == std::string::npos ? 0 : slash + 1));
}

bool UnnamedStagingPlace::place_in(FileHandle handle, int directory, const std::string& name) {
  if (handle == NO_FILE) return false;
  spares_.reset();
  if (directory < 0) {
    ::close(handle);
    return false;
  }
  return placed_in(handle, directory, name.c_str());
}

bool UnnamedStagingPlace::placed_in(FileHandle handle, int directory, const char* name) {
  const bool placed = link_unnamed(handle, directory, name);
  if (closer_ == nullptr && !closer_failed_ && ++placed_ >= PLACED_BEFORE_CLOSER) {
    closer_.reset(new Closer);
    if (!closer_->start()) {
      closer_.reset();
      closer_failed_ = true;
    }
  }
  if (closer_ != nullptr)
    closer_->close(handle);
  else
    ::close(handle);
  return placed;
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
