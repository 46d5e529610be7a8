#include "installer/tree_copy.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "crypto/background_hash.h"
#include "diag/debug_channel.h"
#include "diag/fatal.h"
#include "diag/format.h"
#include "diag/interrupt.h"
#include "files/helper_thread.h"
#include "files/path_utils.h"
#include "files/staging.h"
#include "installer/directories.h"
#include "installer/journal/journal.h"
#include "installer/manifest/manifest.h"
#include "installer/staged_file.h"
#include "library/library.h"

namespace {

// Joins a directory and a name into `out` with exactly one separator between
// them: "\" unless the directory already ends in one (or is empty, meaning
// the current directory, which must not turn into the root of the drive).
// False when the result would not fit a path buffer; what fits is still
// written, for messages.
bool join_path(char* out, const char* directory, const char* name) {
  const size_t length = std::strlen(directory);
  const bool separated = length == 0 || is_path_separator(directory[length - 1]);
  int n = std::snprintf(out, PATH_BUFFER_SIZE, "%s%s%s", directory, separated ? "" : "\\", name);
  return n >= 0 && static_cast<size_t>(n) < PATH_BUFFER_SIZE;
}

void advance_progress(DialogHost* window, uint32_t steps) {
  if (window == nullptr) return;
  for (uint32_t i = 0; i < steps; ++i)
    window->send_item_message(IDC_PROGRESS, PBM_DELTAPOS_MSG, 1, 0);
}

// Copyfile with the destination directory already resolved: the tree copy
// resolves each level's directory once for all its members. With a journal
// the member is staged for it instead of put in place.
// With `expected`, the member's bytes are hashed on their way and it is
// moved into place only when they are those of `expected`; `damaged` then
// says that they were not.
class LargeMemberCopy;
bool copy_member(LibraryCursor& cursor, const char* name, const char* destination,
                 DestinationDirectory& directory, PatchJournal* journal = nullptr,
                 const ManifestFile* expected = nullptr, bool* damaged = nullptr,
                 LargeMemberCopy* large = nullptr);

// What a walk keeps for all its levels. A library may hold two members of
// one name, or of names that differ only in case, and two nested archives
// may fill one subdirectory. The lookup by name finds the same bytes for
// every member of one name, so a later member for a game file staged
// already is in place with it: `staged` holds each game file staged, told
// apart as its directory matches names (DestinationDirectory::identity),
// so that none is journalled twice. A directory is entered once per walk,
// for all the levels it receives: entered again, it would sweep away the
// staged files of the first level as a dead run's, and learn nothing of the
// names that level gave.
struct Walk {
  std::unordered_set<std::string> staged;
  std::map<std::string, std::unique_ptr<DestinationDirectory>> directories;
};

// Update_Files for one level; `above` is the directory of the level above,
// null at the top, in which this level's directory is `folder`.
bool update_level(DialogHost* window, LibraryCursor* parent, const char* name,
                  const char* destination, CopyReport* report, DestinationDirectory* above,
                  const char* folder, LargeMemberCopy* large, Walk& walk);

// Large members are copied a piece of LARGE_CHUNK bytes at a time.
constexpr uint32_t LARGE_CHUNK = 1u << 20;
constexpr uint32_t LARGE_MEMBER = 2 * LARGE_CHUNK;
// The threads that hash ahead read pieces small enough to be hashed while
// they are still in the core's own cache.
constexpr uint32_t AHEAD_CHUNK = 1u << 18;
// A level's small members are hashed ahead when they hold this much.
constexpr uint64_t SMALL_AHEAD_LEAST = 64u << 10;
// Small members this large are not written ahead: the copy writes one of
// them while a thread hashes it, where a thread would do both in turn.
constexpr uint32_t SMALL_WRITTEN_LARGEST = 128u << 10;

// Large members hashed before the copy comes to them, several at once, each
// on a thread with its own handle of the archive (a handle's reads are not
// the threads' to share on every platform). Each level hands over its large
// members when it is opened, ahead of what the levels above still wait for,
// since the walk finishes a level before it goes on with the one above.
// The copy of a member hashed ahead then costs about its write alone; where
// the level's staged files may have no name, a few members at a time are
// also written ahead into such a file as they are hashed, which the copy
// takes for the member's staged file and so costs nothing at all.
class HashAhead {
 public:
  struct Range {
    uint32_t at;
    uint32_t size;
  };
  // `archive` is the file the walk reads; with none, nothing is hashed ahead.
  explicit HashAhead(const char* archive);
  ~HashAhead();
  HashAhead(const HashAhead&) = delete;
  HashAhead& operator=(const HashAhead&) = delete;

  // `home`, when not empty, is where the level's staged files without a
  // name are made (DestinationDirectory::unnamed_home).
  void add_level(const Range* ranges, size_t count, const std::string& home);
  // Takes the digest of `range` for the copy: false (and it is left to the
  // copy) when none was handed over or no thread has begun it yet.
  bool claim(Range range);
  // The claimed digest once it is taken; false when the bytes could not be
  // read or hashed. `written` is the file without a name that holds the
  // bytes hashed, now the caller's, made in `home`; NO_FILE when none was.
  bool digest(Range range, Sha256Digest* out, FileHandle* written, std::string* home);

 private:
  enum class State { waiting, hashing, done };
  struct Job {
    Range range;
    State state = State::waiting;
    bool hashed = false;
    Sha256Digest digest;
    std::string home;
    FileHandle written = NO_FILE;
  };
  // Files written ahead and not yet taken, at most: each is a handle held.
  static constexpr size_t WRITTEN_MOST = 16;
  static uint64_t key(Range r) { return (static_cast<uint64_t>(r.at) << 32) | r.size; }
  void start_threads();
  void run();
  bool hash(FileHandle file, uint8_t* buffer, Range range, Sha256Digest* out, FileHandle* written);

  std::string archive_;
  bool startable_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Job*> queue_;
  std::map<uint64_t, std::unique_ptr<Job>> jobs_;
  bool closing_ = false;
  size_t written_out_ = 0;
  std::vector<HelperThread> threads_;
};

HashAhead::HashAhead(const char* archive) : archive_(archive ? archive : ""), startable_(archive != nullptr) {}

// The threads are started with the first large member: a patch of small
// files has no use for them.
void HashAhead::start_threads() {
  startable_ = false;
  // A few threads: beside the copy's own writes they hash several times
  // faster than it writes; more would only take cores from the machine.
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned count = cores > 7 ? 6 : cores > 2 ? cores - 1 : 1;
  // Fewer threads, or none: the copy hashes what is left itself.
  Start_Helper_Threads(threads_, count, [this] { run(); });
}

HashAhead::~HashAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  work_.notify_all();
  for (HelperThread& t : threads_) t.join();
  for (auto& job : jobs_)
    if (job.second->written != NO_FILE) (void)Close_File(job.second->written);
}

void HashAhead::add_level(const Range* ranges, size_t count, const std::string& home) {
  if (count == 0) return;
  if (startable_) start_threads();
  if (threads_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = count; i-- > 0;) {
      std::unique_ptr<Job>& job = jobs_[key(ranges[i])];
      if (job) continue;
      job.reset(new Job);
      job->range = ranges[i];
      job->home = home;
      queue_.push_front(job.get());
    }
  }
  work_.notify_all();
}

bool HashAhead::claim(Range range) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = jobs_.find(key(range));
  if (found == jobs_.end()) return false;
  if (found->second->state != State::waiting) return true;
  for (auto at = queue_.begin(); at != queue_.end(); ++at)
    if (*at == found->second.get()) {
      queue_.erase(at);
      break;
    }
  jobs_.erase(found);
  return false;
}

bool HashAhead::digest(Range range, Sha256Digest* out, FileHandle* written, std::string* home) {
  std::unique_lock<std::mutex> lock(mutex_);
  *written = NO_FILE;
  auto found = jobs_.find(key(range));
  if (found == jobs_.end()) return false;
  Job* job = found->second.get();
  done_.wait(lock, [&] { return job->state == State::done; });
  const bool hashed = job->hashed;
  *out = job->digest;
  *written = job->written;
  *home = job->home;
  if (job->written != NO_FILE) --written_out_;
  jobs_.erase(found);
  return hashed;
}

// The bytes hashed are the very bytes written into `written`, which is let
// go at the first write that comes short.
bool HashAhead::hash(FileHandle file, uint8_t* buffer, Range range, Sha256Digest* out, FileHandle* written) {
  Sha256 sha;
  for (uint32_t done = 0; done < range.size;) {
    const uint32_t chunk = range.size - done < AHEAD_CHUNK ? range.size - done : AHEAD_CHUNK;
    if (Read_File_At(file, range.at + done, buffer, chunk) != chunk) return false;
    sha.update(buffer, chunk);
    if (*written != NO_FILE && Write_File(*written, buffer, chunk) != chunk) {
      (void)Close_File(*written);
      *written = NO_FILE;
    }
    done += chunk;
    // A walk that ended (a request to stop) waits for no member.
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_) return false;
  }
  return sha.finish(out);
}

void HashAhead::run() {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[AHEAD_CHUNK]);
  const FileHandle file = buffer ? Open_File(archive_.c_str()) : NO_FILE;
  for (;;) {
    Job* job = nullptr;
    bool write = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A thread that can't read leaves its members to the others, or to
      // the copy, which claims what no thread has begun.
      work_.wait(lock, [&] { return closing_ || (file != NO_FILE && !queue_.empty()); });
      if (closing_) break;
      job = queue_.front();
      queue_.pop_front();
      job->state = State::hashing;
      write = !job->home.empty() && written_out_ < WRITTEN_MOST;
      if (write) ++written_out_;
    }
    Sha256Digest digest;
    FileHandle written = write ? create_unnamed_staging_file(job->home) : NO_FILE;
    const bool hashed = hash(file, buffer.get(), job->range, &digest, &written);
    // Only a file that holds every byte hashed is offered.
    if (!hashed && written != NO_FILE) {
      (void)Close_File(written);
      written = NO_FILE;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job->hashed = hashed;
      job->digest = digest;
      job->written = written;
      if (write && written == NO_FILE) --written_out_;
      job->state = State::done;
    }
    done_.notify_all();
  }
  if (file != NO_FILE) (void)Close_File(file);
}

// Small members of a mapped archive hashed ahead of their copy, from where
// they lie, on a few threads: the copy of a small member then costs its
// write alone, its digest being there once the write is done. Where the
// level's staged files may have no name, the threads also write each member
// into such a file as they hash it (a few dozen at a time), which the copy
// takes for its staged file: the files are made and written on several
// threads at once. The members of each level go in the walk's order, the
// newest level first (the walk finishes a level before it goes on with the
// one above); the copy takes them in that order, and hashes and writes
// itself a member that no thread has begun. Who does a member is settled
// on the member itself, without a lock: a lock that the copy and the
// threads took for each member would have them wait for one another more
// than they work.
class SmallDigests {
 public:
  struct Item {
    uint32_t at;
    uint32_t size;
    const uint8_t* bytes;
  };
  ~SmallDigests();
  // A level just opened, whose files without a name are made in `home`
  // (none: nothing is written ahead); gives its number for take() and
  // end_level().
  size_t add_level(std::vector<Item> items, const std::string& home);
  // The digest of the next member of `level`, which is `size` bytes at
  // `at`, once a thread has taken it; false when no thread has begun it,
  // which no thread then will: the caller hashes it. `written` is the file
  // without a name that holds its bytes, now the caller's, made in `home`;
  // NO_FILE when none was.
  bool take(size_t level, uint32_t at, uint32_t size, Sha256Digest* out, bool* hashed, FileHandle* written,
            std::string* home);
  // The walk is done with `level`: nothing more of it is begun, and what
  // was begun is over when this returns (its bytes may be unmapped next).
  void end_level(size_t level);

 private:
  // A member's state: no one's yet, a thread's, the copy's, done by a thread.
  enum : int { OPEN, THREAD, COPY, DONE };
  struct Slot {
    std::atomic<int> state{OPEN};
    bool hashed = false;
    Sha256Digest digest;
    FileHandle written = NO_FILE;
  };
  struct Level {
    std::vector<Item> items;
    std::unique_ptr<Slot[]> slots;
    std::string home;
    std::atomic<size_t> next{0};     // where the threads look for a member
    std::atomic<size_t> copy_at{0};  // the first member the copy has not come to
    Level* below = nullptr;          // the level the walk goes back to after this one
  };
  // The threads begin members this far past the copy at least: the copy
  // does the next one itself where no thread has begun it, rather than
  // wait for one to wake up and do it.
  static constexpr size_t LEAD = 2;
  // How far past the copy the threads run: where members are written
  // ahead, no further than the files that may be held (each a handle).
  static constexpr size_t AHEAD_MOST = 256;
  static constexpr size_t WRITTEN_MOST = 64;
  void run();
  // A member of some level to begin, claimed for the calling thread.
  bool claim(Level** level, size_t* index);
  // Waits until the thread that took member `index` of `l` is done with it.
  void wait_done(Level& l, size_t index);
  // Lets go of a member the copy passes by: no thread begins it, and what a
  // thread made of it is closed.
  void pass_by(Level& l, size_t index);

  std::mutex mutex_;
  std::condition_variable work_;  // the threads wait for members
  std::condition_variable done_;  // the copy waits for a member
  // Every level, the copy's to add to; the threads find the levels being
  // walked from the innermost, each kept until the end.
  std::vector<std::unique_ptr<Level>> levels_;
  std::atomic<Level*> innermost_{nullptr};
  std::atomic<uint64_t> news_{0};     // levels added or the copy moved on
  std::atomic<bool> held_back_{false};  // a thread stopped at how far it may go
  std::atomic<unsigned> idle_{0};     // threads that wait for members
  std::atomic<unsigned> waiting_{0};  // the copy waits for a thread
  std::atomic<size_t> written_out_{0};
  bool closing_ = false;
  bool started_ = false;
  std::vector<HelperThread> threads_;
};

SmallDigests::~SmallDigests() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  work_.notify_all();
  for (HelperThread& t : threads_) t.join();
  for (const auto& l : levels_)
    for (size_t i = 0; i < l->items.size(); ++i)
      if (l->slots[i].written != NO_FILE) (void)Close_File(l->slots[i].written);
}

size_t SmallDigests::add_level(std::vector<Item> items, const std::string& home) {
  const bool any = !items.empty();
  const size_t level = levels_.size();
  levels_.emplace_back(new Level);
  Level& l = *levels_.back();
  l.slots.reset(new Slot[items.size()]);
  l.items = std::move(items);
  l.home = home;
  l.below = innermost_.load();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    innermost_.store(&l);
    news_.fetch_add(1);
  }
  if (!started_ && any) {
    started_ = true;
    // Three threads hash several times faster than the copy writes; with
    // fewer, or none, the copy hashes what is left itself.
    Start_Helper_Threads(threads_, std::thread::hardware_concurrency() > 3 ? 3 : 1, [this] { run(); });
  }
  work_.notify_all();
  return level;
}

bool SmallDigests::claim(Level** level, size_t* index) {
  for (Level* l = innermost_.load(); l != nullptr; l = l->below) {
    const size_t at = l->copy_at.load();
    const size_t next = l->next.load();
    const size_t from = next > at + LEAD ? next : at + LEAD;
    const size_t until = at + (l->home.empty() ? AHEAD_MOST : WRITTEN_MOST);
    size_t i = from;
    for (; i < l->items.size() && i < until; ++i) {
      int open = OPEN;
      if (l->slots[i].state.compare_exchange_strong(open, THREAD)) {
        l->next.store(i + 1);
        *level = l;
        *index = i;
        return true;
      }
    }
    if (i < l->items.size()) held_back_.store(true);
  }
  return false;
}

void SmallDigests::run() {
  // Each thread makes its files relative to a handle of its own of their
  // directory, not through the whole path each time.
  UnnamedStagingPlace place;
  for (;;) {
    const uint64_t seen = news_.load();
    Level* level = nullptr;
    size_t index = 0;
    if (!claim(&level, &index)) {
      std::unique_lock<std::mutex> lock(mutex_);
      idle_.fetch_add(1);
      work_.wait(lock, [&] { return closing_ || news_.load() != seen; });
      idle_.fetch_sub(1);
      if (closing_) return;
      continue;
    }
    const Item item = level->items[index];
    Slot& slot = level->slots[index];
    bool write = !level->home.empty() && item.size < SMALL_WRITTEN_LARGEST;
    if (write && written_out_.fetch_add(1) >= WRITTEN_MOST) {
      written_out_.fetch_sub(1);
      write = false;
    }
    slot.hashed = sha256_of(item.bytes, item.size, &slot.digest);
    // The bytes written are those hashed: the archive is this run's own
    // file, which nothing writes while it is walked. Only a file that holds
    // all of them is offered.
    FileHandle written = write && slot.hashed ? place.create(level->home) : NO_FILE;
    if (written != NO_FILE && Write_File(written, item.bytes, item.size) != item.size) {
      (void)Close_File(written);
      written = NO_FILE;
    }
    if (write && written == NO_FILE) written_out_.fetch_sub(1);
    slot.written = written;
    slot.state.store(DONE);
    if (waiting_.load() > 0) {
      { std::lock_guard<std::mutex> lock(mutex_); }
      done_.notify_all();
    }
  }
}

void SmallDigests::wait_done(Level& l, size_t index) {
  Slot& slot = l.slots[index];
  if (slot.state.load() == DONE) return;
  waiting_.fetch_add(1);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return slot.state.load() == DONE; });
  }
  waiting_.fetch_sub(1);
}

void SmallDigests::pass_by(Level& l, size_t index) {
  int open = OPEN;
  if (l.slots[index].state.compare_exchange_strong(open, COPY)) return;
  wait_done(l, index);
  if (l.slots[index].written != NO_FILE) {
    (void)Close_File(l.slots[index].written);
    l.slots[index].written = NO_FILE;
    written_out_.fetch_sub(1);
  }
}

bool SmallDigests::take(size_t level, uint32_t at, uint32_t size, Sha256Digest* out, bool* hashed,
                        FileHandle* written, std::string* home) {
  *written = NO_FILE;
  if (level >= levels_.size()) return false;
  Level& l = *levels_[level];
  // Members the copy did not come to (it refused them) are passed by.
  size_t index = l.copy_at.load();
  while (index < l.items.size() && (l.items[index].at != at || l.items[index].size != size)) ++index;
  if (index == l.items.size()) return false;
  for (size_t i = l.copy_at.load(); i < index; ++i) pass_by(l, i);
  l.copy_at.store(index + 1);
  // Threads that wait because they ran as far ahead as they may go on.
  if (held_back_.load() && idle_.load() > 0) {
    held_back_.store(false);
    news_.fetch_add(1);
    { std::lock_guard<std::mutex> lock(mutex_); }
    work_.notify_all();
  }
  Slot& slot = l.slots[index];
  int open = OPEN;
  if (slot.state.compare_exchange_strong(open, COPY)) return false;
  wait_done(l, index);
  *out = slot.digest;
  *hashed = slot.hashed;
  *written = slot.written;
  slot.written = NO_FILE;
  if (*written != NO_FILE) {
    *home = l.home;
    written_out_.fetch_sub(1);
  }
  return true;
}

void SmallDigests::end_level(size_t level) {
  if (level >= levels_.size()) return;
  Level& l = *levels_[level];
  for (size_t i = l.copy_at.load(); i < l.items.size(); ++i) pass_by(l, i);
  l.copy_at.store(l.items.size());
  // The walk goes back to the level below; the threads look there next.
  Level* self = &l;
  innermost_.compare_exchange_strong(self, l.below);
}

// What the copy of a large member uses over and over: the hash thread and
// two buffers. While one buffer is written to the member's file and hashed,
// the next bytes are read into the other, so the member costs about the
// longer of hashing and writing it rather than both. A member hashed ahead
// is copied by the system where it can. Members below LARGE_MEMBER are
// copied inline, which costs them nothing more than today.
class LargeMemberCopy {
 public:
  explicit LargeMemberCopy(const char* archive) : ahead_(archive) {
    for (auto& b : buffers_) b.reset(new (std::nothrow) uint8_t[LARGE_CHUNK]);
  }
  bool usable() const { return buffers_[0] && buffers_[1]; }
  // Hands the members of a level just opened to the threads that hash
  // ahead; `home` as for HashAhead::add_level. Each level looked ahead is
  // left with leave_level, before its archive is closed.
  void look_ahead(LibraryCursor& cursor, const std::string& home);
  void leave_level();
  // What the threads did with a member ahead of its copy.
  struct Ahead {
    bool taken = false;  // it was hashed ahead: the rest holds
    bool hashed = false;
    Sha256Digest digest;
    FileHandle written = NO_FILE;  // a file without a name with its bytes, made in `home`
    std::string home;
  };
  // Takes, waiting where it is still under way, what was done ahead for the
  // large member of `size` bytes at `at`; nothing when no thread has begun it.
  void take_ahead(uint32_t at, uint32_t size, Ahead* ahead);
  // The same for a small member of the level walked now, hashed (and
  // perhaps written) ahead from the mapped archive, as SmallDigests::take.
  void take_small(uint32_t at, uint32_t size, Ahead* ahead) {
    ahead->taken = !small_levels_.empty() && small_.take(small_levels_.back(), at, size, &ahead->digest,
                                                         &ahead->hashed, &ahead->written, &ahead->home);
  }
  // Copies `size` bytes at `at` of `archive` to `target`, hashed on their
  // way unless `ahead` was; false when a read or a write came short.
  // `hashed` says whether `digest` is theirs (the platform may fail).
  bool copy(FileHandle archive, uint32_t at, uint32_t size, FileHandle target, const Ahead& ahead,
            Sha256Digest* digest, bool* hashed);

 private:
  bool copy_hashed_ahead(FileHandle archive, uint32_t at, uint32_t size, FileHandle target);

  BackgroundHash hash_;
  std::unique_ptr<uint8_t[]> buffers_[2];
  HashAhead ahead_;
  std::vector<HashAhead::Range> level_;
  SmallDigests small_;
  std::vector<size_t> small_levels_;  // the levels being walked, innermost last
};

void LargeMemberCopy::look_ahead(LibraryCursor& cursor, const std::string& home) {
  level_.clear();
  const int32_t count = static_cast<int32_t>(cursor.library.entry_count);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t size = cursor.Member_Size(i);
    if (size >= LARGE_MEMBER && !cursor.Member_Is_Library(i))
      level_.push_back({cursor.library.base_offset + cursor.Member_Offset(i), size});
  }
  ahead_.add_level(level_.data(), level_.size(), home);

  // The small members, where the level's bytes are mapped and there are
  // enough of them to be worth the threads' while.
  std::vector<SmallDigests::Item> small;
  uint64_t bytes = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t size = cursor.Member_Size(i);
    if (size == 0 || size >= LARGE_MEMBER || cursor.Member_Is_Library(i)) continue;
    const uint32_t at = cursor.library.base_offset + cursor.Member_Offset(i);
    const uint8_t* mapped = Library_Bytes(&cursor.library, at, size);
    if (mapped == nullptr) {
      small.clear();
      break;
    }
    small.push_back({at, size, mapped});
    bytes += size;
  }
  if (bytes < SMALL_AHEAD_LEAST) small.clear();
  small_levels_.push_back(small_.add_level(std::move(small), home));
}

void LargeMemberCopy::leave_level() {
  if (small_levels_.empty()) return;
  small_.end_level(small_levels_.back());
  small_levels_.pop_back();
}

void LargeMemberCopy::take_ahead(uint32_t at, uint32_t size, Ahead* ahead) {
  // The archive is this run's own file, which nothing writes while it is
  // walked: the bytes hashed ahead are the ones copied.
  ahead->taken = ahead_.claim({at, size});
  if (ahead->taken) ahead->hashed = ahead_.digest({at, size}, &ahead->digest, &ahead->written, &ahead->home);
}

bool LargeMemberCopy::copy_hashed_ahead(FileHandle archive, uint32_t at, uint32_t size, FileHandle target) {
  uint32_t done = Copy_File_Range(archive, at, target, size);
  for (uint8_t* buffer = buffers_[0].get(); done < size;) {
    const uint32_t chunk = size - done < LARGE_CHUNK ? size - done : LARGE_CHUNK;
    if (Read_File_At(archive, at + done, buffer, chunk) != chunk || Write_File(target, buffer, chunk) != chunk)
      return false;
    done += chunk;
  }
  return true;
}

bool LargeMemberCopy::copy(FileHandle archive, uint32_t at, uint32_t size, FileHandle target,
                           const Ahead& ahead, Sha256Digest* digest, bool* hashed) {
  if (ahead.taken) {
    const bool complete = copy_hashed_ahead(archive, at, size, target);
    *digest = ahead.digest;
    *hashed = ahead.hashed && complete;
    return complete;
  }
  uint64_t pending[2] = {0, 0};
  bool complete = true;
  hash_.start();
  for (uint32_t done = 0, i = 0; done < size; ++i) {
    const uint32_t chunk = size - done < LARGE_CHUNK ? size - done : LARGE_CHUNK;
    uint8_t* buffer = buffers_[i % 2].get();
    // The buffer is read into again only once its last bytes are hashed.
    hash_.wait(pending[i % 2]);
    if (Read_File_At(archive, at + done, buffer, chunk) != chunk) {
      complete = false;
      break;
    }
    // The bytes hashed are the very bytes written: nothing touches the
    // buffer until both are done with it.
    pending[i % 2] = hash_.add(buffer, chunk);
    if (Write_File(target, buffer, chunk) != chunk) {
      complete = false;
      break;
    }
    done += chunk;
  }
  // Spent either way, so that the next member starts from nothing.
  *hashed = hash_.finish(digest) && complete;
  return complete;
}

// The part of `path` below the report's root, for naming a member.
const char* below_root(const CopyReport& report, const char* path) {
  size_t n = std::strlen(report.root);
  return (n > 0 && std::strncmp(path, report.root, n) == 0) ? path + n : path;
}

// A member is looked up by its name with any directory part cut off, so a
// name holding "\", "/" or ":" would find some other member, or none, which
// ends the program. Such a nested archive is never opened: it stands for one
// entry that can't be installed.
bool is_addressable(const char* name) { return std::strpbrk(name, "\\/:") == nullptr; }

}  // namespace

void CopyReport::name_failure(const char* path) {
  if (named < INSTALL_NAMED_FAILURES)
    copy_string_n(names[named++], PATH_BUFFER_SIZE, below_root(*this, path));
}

bool Is_Plain_Member_Name(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return is_addressable(name);
}

int32_t Count_Files(LibraryCursor* parent, const char* name) {
  LibraryCursor cursor;
  if (!cursor.Open(parent, name)) return 0;
  int32_t count = 0;
  for (cursor.First(); cursor.Valid(); cursor.Next()) {
    const char* name = cursor.Name();
    const bool nested = cursor.Attributes() == LIBRARY_ATTRIBUTE_NESTED;
    // Every member the copy will look up by its name must be found again by
    // it, or the copy would end half way or write another member's bytes.
    // The count comes before anything is written, so it refuses the patch.
    if ((nested ? is_addressable(name) : Is_Plain_Member_Name(name)) && !cursor.Findable_By_Name())
      Fatal_Error("The patch is damaged: member %s of %s can't be found by its name.\n"
                  "Nothing was installed.",
                  name, Library_Name(&cursor.library));
    if (nested && is_addressable(name))
      count += Count_Files(&cursor, name);
    else
      count += 1;
  }
  cursor.Close();
  return count;
}

bool Update_Files(DialogHost* window, LibraryCursor* parent, const char* name,
                  const char* destination, CopyReport* report) {
  // Only a copy that hashes has anything to gain from the hash thread.
  std::unique_ptr<LargeMemberCopy> large;
  if (report != nullptr && report->manifest != nullptr) {
    large.reset(new (std::nothrow) LargeMemberCopy(parent == nullptr ? name : nullptr));
    if (large && !large->usable()) large.reset();
  }
  Walk walk;
  return update_level(window, parent, name, destination, report, nullptr, nullptr, large.get(), walk);
}

namespace {

bool update_level(DialogHost* window, LibraryCursor* parent, const char* name,
                  const char* destination, CopyReport* report, DestinationDirectory* above,
                  const char* folder, LargeMemberCopy* large, Walk& walk) {
  Debug_Trace("Update_Files(%p, %s, %s)\n", static_cast<void*>(parent), name, destination);
  LibraryCursor cursor;
  if (!cursor.Open(parent, name)) return false;

  // Every path of this level is the destination joined with one separator
  // to a name, checked to fit; a destination cut to fit a buffer would put
  // the members somewhere else.
  if (report != nullptr && parent == nullptr && report->root[0] == '\0' &&
      !join_path(report->root, destination, ""))
    report->root[0] = '\0';

  // A subdirectory is found among the names the level above has read, which
  // it reads once for all of its members and subdirectories.
  std::unique_ptr<DestinationDirectory> top;
  if (above == nullptr) top.reset(new DestinationDirectory(destination));
  std::unique_ptr<DestinationDirectory>& entered =
      above != nullptr ? walk.directories[above->identity(folder)] : top;
  if (!entered) entered.reset(new DestinationDirectory(*above, folder));
  DestinationDirectory& directory = *entered;
  // Under a journal the members written ahead can be its staged files.
  if (large != nullptr)
    large->look_ahead(cursor, report != nullptr && report->journal != nullptr ? directory.unnamed_home() : std::string());
  // Left, however the level ends, before its archive is closed.
  struct Leave {
    LargeMemberCopy* large;
    void now() {
      if (large != nullptr) large->leave_level();
      large = nullptr;
    }
    ~Leave() { now(); }
  } leave{large};
  for (cursor.First(); cursor.Valid(); cursor.Next()) {
    // A request to stop is honoured between members, never inside one.
    if (interrupt_requested()) return false;
    // The cursor's name buffer is overwritten by the next Name; keep a copy.
    char member[16];
    copy_string_n(member, sizeof member, cursor.Name());
    char path[PATH_BUFFER_SIZE];

    if (cursor.Attributes() == LIBRARY_ATTRIBUTE_NESTED) {
      char subdirectory[16];
      copy_string_n(subdirectory, sizeof subdirectory, member);
      Strip_Extension(subdirectory);
      if (!Is_Plain_Member_Name(subdirectory) || !join_path(path, destination, subdirectory)) {
        // Its members can't be placed; they are counted as not written and
        // the bar still moves for each, so it ends full.
        uint32_t inside =
            is_addressable(member) ? static_cast<uint32_t>(Count_Files(&cursor, member)) : 1;
        Printf_Debug_Console("Update_Files: skipped nested archive %s\n", member);
        if (report != nullptr) {
          report->seen += inside;
          char shown[PATH_BUFFER_SIZE];
          join_path(shown, destination, member);
          if (inside > 0) report->name_failure(shown);
          if (report->on_member) report->on_member(shown, false);
        }
        advance_progress(window, inside);
        continue;
      }
      if (report != nullptr && report->create_directories &&
          ensure_directory(path, report->journal) == DirectoryState::created) {
        directory.made(subdirectory);
        if (report->created < INSTALL_NAMED_FAILURES) {
          char shown[PATH_BUFFER_SIZE];
          join_path(shown, path, "");
          copy_string_n(report->created_names[report->created], PATH_BUFFER_SIZE, below_root(*report, shown));
        }
        ++report->created;
        Printf_Debug_Console("Update_Files: created %s\n", path);
      }
      if (!update_level(window, &cursor, member, path, report, &directory, subdirectory, large, walk))
        return false;
      continue;
    }

    char shown[PATH_BUFFER_SIZE];
    join_path(shown, destination, member);
    const ManifestFile* expected = nullptr;
    bool damaged = false;
    if (report != nullptr && report->manifest != nullptr) {
      const ManifestMember* record = report->manifest->find(below_root(*report, shown));
      static const ManifestFile unrecorded{0xFFFFFFFFu, {}};
      expected = record != nullptr ? &record->file : &unrecorded;
    }
    // A member for a game file staged already holds what that file holds.
    std::string target = directory.identity(member);
    const bool twin = !target.empty() && walk.staged.count(target) != 0;
    if (twin) Printf_Debug_Console("Update_Files: %s is staged already\n", shown);
    const bool written = twin || copy_member(cursor, member, destination, directory,
                                             report ? report->journal : nullptr, expected, &damaged, large);
    if (written && !twin && !target.empty()) walk.staged.insert(std::move(target));
    if (report != nullptr) {
      report->seen += 1;
      if (damaged) report->damaged += 1;
      if (written) {
        report->written += 1;
      } else {
        report->name_failure(shown);
      }
      if (report->on_member) report->on_member(shown, written);
    }
    advance_progress(window, 1);
  }
  leave.now();
  cursor.Close();
  return true;
}

}  // namespace

bool Copyfile(LibraryCursor& cursor, const char* name, const char* destination) {
  DestinationDirectory directory(destination);
  return copy_member(cursor, name, destination, directory);
}

namespace {

bool copy_member(LibraryCursor& cursor, const char* name, const char* destination,
                 DestinationDirectory& directory, PatchJournal* journal, const ManifestFile* expected,
                 bool* damaged, LargeMemberCopy* large) {
  if (!Is_Plain_Member_Name(name)) {
    Printf_Debug_Console("Copyfile: skipped member %s\n", name ? name : "");
    return false;
  }
  char path[PATH_BUFFER_SIZE];
  if (!join_path(path, destination, name)) {
    Printf_Debug_Console("Copyfile: %s does not fit a path below %s\n", name, destination);
    return false;
  }
  Printf_Debug_Console("Copyfile: %s to %s\n", name, path);

  // The member is read at its place in the archive, which leaves the
  // archive's position to the walk.
  const FileHandle archive = cursor.library.file;
  bool written = false;
  uint32_t at = 0;
  uint32_t size = 0;
  bool found = Find_File_In_Library(&at, &size, &cursor.library, name);
  // A member of another size than its record is damaged whatever its bytes.
  if (found && expected != nullptr && size != expected->size) {
    Printf_Debug_Console("Copyfile: %s is damaged\n", name);
    if (damaged) *damaged = true;
    found = false;
  }
  if (found) {
    LargeMemberCopy* const by_large = expected != nullptr && size >= LARGE_MEMBER ? large : nullptr;
    // A member of a mapped archive is written from where it lies, in one
    // write: no read, no buffer.
    const uint8_t* const mapped = by_large == nullptr ? Library_Bytes(&cursor.library, at, size) : nullptr;
    const uint32_t buffer_size =
        by_large != nullptr || mapped != nullptr ? 0 : size < COPY_CHUNK_SIZE ? size : COPY_CHUNK_SIZE;
    // The buffer comes from the runtime's allocator, not a named heap; a
    // zero-length member needs none.
    void* buffer = buffer_size > 0 ? std::malloc(buffer_size) : nullptr;
    StagedFile staged;
    // What was done ahead: for a small member one too large to be written
    // ahead is taken once the copy has written it.
    LargeMemberCopy::Ahead ahead;
    const bool small = mapped != nullptr && expected != nullptr && large != nullptr;
    if (by_large != nullptr) by_large->take_ahead(at, size, &ahead);
    if (small && size < SMALL_WRITTEN_LARGEST) large->take_small(at, size, &ahead);
    if (ahead.written != NO_FILE) staged.offer(ahead.written, ahead.home);
    FileHandle target = NO_FILE;
    if (buffer_size == 0 || buffer != nullptr)
      target = journal ? staged.open(directory, name, *journal) : staged.open(directory, name);
    if (target != NO_FILE) {
      bool complete = true;
      bool hashed = false;
      Sha256Digest digest;
      if (by_large != nullptr && staged.holds_offered()) {
        // Its bytes are there already, the very ones hashed.
        digest = ahead.digest;
        hashed = ahead.hashed;
      } else if (by_large != nullptr) {
        complete = by_large->copy(archive, at, size, target, ahead, &digest, &hashed);
      } else if (mapped != nullptr) {
        // A file written ahead holds its bytes already.
        complete = staged.holds_offered() || size == 0 || Write_File(target, mapped, size) == size;
        if (small && size >= SMALL_WRITTEN_LARGEST) large->take_small(at, size, &ahead);
        if (complete && expected != nullptr) {
          if (ahead.taken) {
            digest = ahead.digest;
            hashed = ahead.hashed;
          } else {
            hashed = sha256_of(mapped, size, &digest);
          }
        }
        Library_Read_Up_To(&cursor.library, at + size);
      } else {
        uint32_t done = 0;
        uint32_t chunk = buffer_size;
        std::unique_ptr<Sha256> hash(expected != nullptr ? new Sha256 : nullptr);
        while (done < size) {
          if (chunk > size - done) chunk = size - done;
          if (Read_File_At(archive, at + done, buffer, chunk) != chunk) {
            complete = false;
            break;
          }
          if (hash) hash->update(buffer, chunk);
          if (Write_File(target, buffer, chunk) != chunk) {
            complete = false;
            break;
          }
          done += chunk;
        }
        hashed = complete && hash && hash->finish(&digest);
      }
      if (complete && expected != nullptr && (!hashed || digest != expected->sha256)) {
        Printf_Debug_Console("Copyfile: %s is damaged\n", name);
        if (damaged) *damaged = true;
        complete = false;
      }
      // Only a member whose every byte was written (and, with a manifest,
      // is the one it names) replaces the game file; otherwise the old file
      // stays as it was.
      written = complete && (journal ? staged.hand_over(*journal, size) : staged.commit());
    }
    std::free(buffer);
  }
  return written;
}

}  // namespace
