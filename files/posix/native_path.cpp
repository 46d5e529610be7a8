#include "files/posix/native_path.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "files/ascii.h"
#include "files/path_platform.h"
#include "files/name_spelling.h"
#include "files/posix/wine_prefix.h"

namespace {

// ASCII case folded byte order, which puts every name that differs from
// another only in case next to it.
bool folded_less(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(ascii_upper(a[i]));
    const unsigned char y = static_cast<unsigned char>(ascii_upper(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// The names of one directory as read once: their bytes back to back, and
// their offsets in folded order, a few bytes a name.
struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec changed {};
  std::string names;  // each with its zero
  std::vector<uint32_t> order;
  uint64_t used = 0;

  std::string_view name(uint32_t offset) const { return names.c_str() + offset; }

  // Reads the directory open as `fd` (left open).
  bool read(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (dir == nullptr) {
      if (copy >= 0) ::close(copy);
      return false;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
      order.push_back(static_cast<uint32_t>(names.size()));
      names.append(entry->d_name);
      names.push_back('\0');
    }
    ::closedir(dir);
    std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return folded_less(name(a), name(b)); });
    return true;
  }

  // Offers every name that differs from the wanted one only in case.
  void offer(SpellingChoice& choice) const {
    auto at = std::lower_bound(order.begin(), order.end(), choice.wanted(),
                               [this](uint32_t offset, std::string_view wanted) { return folded_less(name(offset), wanted); });
    for (; at != order.end() && equal_ignoring_case(name(*at), choice.wanted()); ++at) choice.offer(name(*at));
  }
};

std::atomic<size_t> listings_read{0};

// The listings kept while a KeptListings lives: a few, the least recently
// used one dropped for a new one, each known by the directory's device and
// inode and used only while the directory's change time is the one it had
// when it was read. The status-change time, not the modification time: the
// owner of a directory may set the latter back after changing it, but no
// one can set the former.
class KeptSet {
 public:
  // Whether a listing read at `now` may be kept for a directory last
  // changed at `changed`: a change is stamped with the clock's coarse tick,
  // cut to what the file system keeps, so a listing read in the tick of the
  // last change could miss a change later in that tick, which would leave
  // the stamp as it was. A stamp of whole seconds is taken for a file system
  // that keeps no finer ones (FAT keeps two).
  static bool settled(const struct timespec& changed, const struct timespec& now) {
    if (changed.tv_nsec == 0) return changed.tv_sec + 2 < now.tv_sec;
    return changed.tv_sec < now.tv_sec || (changed.tv_sec == now.tv_sec && changed.tv_nsec < now.tv_nsec);
  }

  void offer(int fd, SpellingChoice& choice) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (Listing& held : held_) {
      if (held.device != st.st_dev || held.inode != st.st_ino) continue;
      if (held.changed.tv_sec == st.st_ctim.tv_sec && held.changed.tv_nsec == st.st_ctim.tv_nsec) {
        held.used = ++clock_;
        held.offer(choice);
        return;
      }
      held = Listing();  // changed since: read anew below
      held.device = st.st_dev;
      held.inode = st.st_ino;
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    Listing fresh;
    if (!fresh.read(fd)) return;
    ++listings_read;
    fresh.offer(choice);
    if (!settled(st.st_ctim, now)) return;
    fresh.device = st.st_dev;
    fresh.inode = st.st_ino;
    fresh.changed = st.st_ctim;
    fresh.used = ++clock_;
    auto slot = std::find_if(held_.begin(), held_.end(), [&](const Listing& l) {
      return l.device == st.st_dev && l.inode == st.st_ino;
    });
    if (slot == held_.end() && held_.size() < KEPT) slot = held_.insert(held_.end(), Listing());
    if (slot == held_.end())
      slot = std::min_element(held_.begin(), held_.end(), [](const Listing& a, const Listing& b) { return a.used < b.used; });
    *slot = std::move(fresh);
  }

 private:
  // Enough for a directory and the parents above it that a stretch of
  // lookups goes through.
  static constexpr size_t KEPT = 4;
  std::mutex mutex_;
  std::vector<Listing> held_;
  uint64_t clock_ = 0;
};

std::mutex kept_mutex;
KeptSet* kept = nullptr;  // under kept_mutex

// Offers the names of the directory open as `fd` that may spell
// choice.wanted(): the name itself when it exists, which wins outright, else
// every name that matches it without regard to case.
void offer_names(int fd, SpellingChoice& choice) {
  struct stat st;
  const std::string wanted(choice.wanted());
  if (::fstatat(fd, wanted.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    choice.offer(choice.wanted());
    return;
  }
  {
    std::lock_guard<std::mutex> lock(kept_mutex);
    if (kept != nullptr) {
      kept->offer(fd, choice);
      return;
    }
  }
  Listing once;
  if (!once.read(fd)) return;
  ++listings_read;
  once.offer(choice);
}

bool find_in(int fd, const std::string& name, std::string* found) {
  return choose_spelling(name, [&](SpellingChoice& choice) { offer_names(fd, choice); }, found);
}

int open_directory(const std::string& path) {
  return ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// ".." at the root is dropped, as Windows does; each component is cut as
// Windows cuts it, the last one harder than the others.
std::vector<std::string> drive_path_components(const char* rest) {
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&](bool last) {
    const std::string cut(last ? final_component(part) : inner_component(part));
    if (cut == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!cut.empty() && cut != ".") {
      // Doubled separators and "." leave no component: "A\\.\B\..\C" becomes "A" and "C".
      parts.push_back(cut);
    }
    part.clear();
  };
  for (const char* p = rest; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/')
      flush(false);
    else
      part += *p;
  }
  // Takes what follows the last separator. After a closing separator that is empty, so the "GAMES"
  // of "GAMES\" has already been cut as an inner component.
  flush(true);
  return parts;
}

}  // namespace

std::string drive_native_root(char letter) {
  letter = ascii_upper(letter);
  if (letter < 'A' || letter > 'Z') return std::string();
  // With Wine's drive links present they alone decide. Without them only Z exists, as the root of
  // the host.
  if (wine_dosdevices_exist()) return wine_drive_dir(letter);
  return letter == 'Z' ? std::string("/") : std::string();
}

char drive_letter_of(const char* path) {
  if (path == nullptr) return 0;
  const char upper = ascii_upper(path[0]);
  // path[1] is read only after a letter was found, so an empty path is never read past its
  // terminator.
  if (upper >= 'A' && upper <= 'Z' && path[1] == ':') return upper;
  return 0;
}

bool find_name_ignoring_case(const std::string& directory, const std::string& name,
                             std::string* found) {
  const int fd = open_directory(directory);
  if (fd < 0) return false;
  const bool there = find_in(fd, name, found);
  ::close(fd);
  return there;
}

std::vector<std::string> spelled_drive_components(const std::string& root, const char* rest,
                                                  size_t* found) {
  std::vector<std::string> parts = drive_path_components(rest);
  // Each directory is reached from the one above it, by its handle, not
  // by its whole path again.
  int fd = root.empty() ? -1 : open_directory(root);
  size_t n = 0;
  for (std::string& part : parts) {
    std::string real;
    if (fd < 0 || !find_in(fd, part, &real)) break;
    part = real;
    ++n;
    if (n == parts.size()) break;
    const int below = ::openat(fd, real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = below;
  }
  if (fd >= 0) ::close(fd);
  if (found != nullptr) *found = n;
  return parts;
}

KeptListings::KeptListings() {
  std::lock_guard<std::mutex> lock(kept_mutex);
  if (kept == nullptr) {
    kept = new KeptSet;
    owner_ = true;
  }
}

KeptListings::~KeptListings() {
  if (!owner_) return;
  std::lock_guard<std::mutex> lock(kept_mutex);
  delete kept;
  kept = nullptr;
}

size_t Directory_Listings_Read() { return listings_read.load(); }

std::string native_path(const char* path) {
  char letter = drive_letter_of(path);
  if (letter == 0) {
    std::string out(path ? path : "");
    for (char& c : out)
      if (c == '\\') c = '/';
    return out;
  }
  std::string out = drive_native_root(letter);
  // A drive that does not exist gives an empty name, which fails to open.
  if (out.empty()) return out;
  size_t found = 0;
  // Everything after the colon is taken from the root of the drive, so "C:RUN" and "C:\RUN" give
  // the same result.
  std::vector<std::string> parts = spelled_drive_components(out, path + 2, &found);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (out.back() != '/') out += '/';
    out += i < found ? parts[i] : new_name_spelling(parts[i]);
  }
  // A path of only a drive, such as "C:" or "C:\", becomes its root with a closing slash.
  if (parts.empty() && out.back() != '/') out += '/';
  return out;
}
