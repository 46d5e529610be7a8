// Staged replacement on POSIX. Every file, new or not, is written as a new
// file in its directory and renamed over its name, which is atomic within
// one file system: a run that is killed leaves the old file (or none) and
// at most a staging file, never a shortened one.
#include "installer/staged_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "files/ascii.h"
#include "files/name_spelling.h"
#include "files/slot_table.h"
#include "files/posix/native_path.h"
#include "files/posix/staging_listing.h"
#include "files/staging.h"
#include "installer/journal/journal.h"

namespace {

// The names of one directory, held compactly: their bytes back to back in
// one text, found through a table of their offsets by the folded hash of the
// name. A few dozen bytes a name, where a map of strings takes over a
// hundred, which counts in a directory of tens of thousands.
class NameTable {
 public:
  void add(std::string_view name) {
    SpellingChoice held(name);
    offer_matches(held);
    if (held.exact()) return;
    const uint32_t offset = static_cast<uint32_t>(names_.size());
    names_.append(name);
    names_.push_back('\0');
    ++count_;
    if (count_ > offsets_.room())
      rehash();
    else
      offsets_.put(folded_hash(name), offset);
  }

  // The spelling under which `name` is here, by the one rule of
  // files/name_spelling.h. False when there is none.
  bool find(std::string_view name, std::string* found) const {
    return choose_spelling(name, [this](SpellingChoice& choice) { offer_matches(choice); }, found);
  }

 private:
  // Offers the names of the wanted name's chain, which holds every name
  // that differs from it only in case.
  void offer_matches(SpellingChoice& choice) const {
    offsets_.probe(folded_hash(choice.wanted()), [&](uint32_t offset) {
      choice.offer(names_.c_str() + offset);
      return false;
    });
  }
  // Enters every name anew in a table of twice the room.
  void rehash() {
    if (!offsets_.reset(count_ < 32 ? 32 : count_)) throw std::bad_alloc();
    for (size_t offset = 0; offset < names_.size(); offset += std::strlen(names_.c_str() + offset) + 1)
      offsets_.put(folded_hash(names_.c_str() + offset), static_cast<uint32_t>(offset));
  }

  std::string names_;  // each name with its zero
  SlotTable offsets_;
  size_t count_ = 0;
};

}  // namespace

struct DestinationDirectory::State {
  // The directory on this host, ending in "/", or empty for the current
  // directory; unusable when it is on no drive.
  std::string native;
  bool usable = false;
  bool fold_case = false;
  // The real directory of the tree's top, ending in "/"; empty when it
  // does not exist.
  std::string top;

  // For a drive path: the directory's names, read when it is taken into
  // its tree, and those committed since, looked up by the same rule as the
  // path layer's.
  bool listed = false;
  NameTable names;

  // Reads the names, removing the staging files of runs that died on the
  // way: one pass over what may be tens of thousands of names.
  void list() {
    listed = true;
    list_removing_stale_staging_files(
        native, [](const char* name, void* self) { static_cast<State*>(self)->names.add(name); }, this);
  }

  // The name under which the file `name` is written in this directory: on a
  // drive, cut and spelt as the path layer would (files/name_spelling.h).
  // `absent` learns whether the listing shows that nothing has the name.
  std::string resolve(const std::string& name, bool* absent = nullptr) {
    if (absent != nullptr) *absent = false;
    if (!fold_case) return name;
    const std::string_view cut = final_component(name);
    if (cut.empty()) return std::string();
    if (!listed) list();
    std::string found;
    if (names.find(cut, &found)) return found;
    if (absent != nullptr) *absent = true;
    return new_name_spelling(cut);
  }

  void committed(const std::string& name) {
    if (listed) names.add(name);
  }
};

namespace {

// The real path of a directory, ending in "/"; empty when it does not exist.
std::string real_directory(const std::string& native) {
  char resolved[PATH_MAX];
  if (::realpath(native.empty() ? "." : native.c_str(), resolved) == nullptr) return std::string();
  std::string real = resolved;
  if (real.back() != '/') real += '/';
  return real;
}

// Whether a real path (of a file, or of a directory ending in "/") lies in
// the real directory `top`; anything does when the top is unknown.
bool lies_within(const std::string& real, const std::string& top) {
  return top.empty() || real.compare(0, top.size(), top) == 0;
}

// Takes the directory into the tree whose top is `top` (null: it is the
// top): a subdirectory that is a link out of the top receives nothing, and
// is not swept either. The names of a drive path that is there are read
// now, with the sweep.
void admit(DestinationDirectory::State& state, const std::string* top) {
  const std::string real = real_directory(state.native);
  state.top = top != nullptr ? *top : real;
  state.usable = real.empty() || lies_within(real, state.top);
  if (!state.usable) return;
  if (state.fold_case && !real.empty())
    state.list();
  else
    remove_stale_staging_files(state.native);
}

}  // namespace

DestinationDirectory::DestinationDirectory(const char* directory, const DestinationDirectory* top)
    : state_(new State) {
  const std::string text = directory ? directory : "";
  state_->fold_case = drive_letter_of(text.c_str()) != 0;
  if (!text.empty()) {
    std::string native = native_path(text.c_str());
    if (native.empty()) return;
    if (native.back() != '/') native += '/';
    state_->native = native;
  }
  admit(*state_, top != nullptr ? &top->state_->top : nullptr);
}

DestinationDirectory::DestinationDirectory(DestinationDirectory& parent, const char* name)
    : state_(new State) {
  State& above = *parent.state_;
  state_->fold_case = above.fold_case;
  if (!above.usable || name == nullptr || name[0] == '\0') return;
  state_->native = above.native + above.resolve(name) + '/';
  admit(*state_, &above.top);
}

DestinationDirectory::~DestinationDirectory() = default;

void DestinationDirectory::made(const char* name) {
  State& state = *state_;
  if (!state.usable || name == nullptr || name[0] == '\0') return;
  const std::string leaf = state.resolve(name);
  if (!leaf.empty()) state.committed(leaf);
}

std::string DestinationDirectory::identity(const char* name) {
  State& state = *state_;
  if (!state.usable || name == nullptr || name[0] == '\0') return std::string();
  const std::string leaf = state.resolve(name);
  return leaf.empty() ? std::string() : state.native + leaf;
}

std::string DestinationDirectory::unnamed_home() const { return state_->usable ? state_->native : std::string(); }

FileHandle DestinationDirectory::open_existing(const char* name) {
  State& state = *state_;
  if (!state.usable || name == nullptr || name[0] == '\0') return NO_FILE;
  // In a drive path a name the listing does not hold is not there in any
  // spelling, which spares a lookup of the whole path per missing file.
  std::string leaf = name;
  if (state.fold_case) {
    if (!state.listed) state.list();
    if (!state.names.find(name, &leaf)) return NO_FILE;
  }
  const int fd = ::open((state.native + leaf).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NO_FILE;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return NO_FILE;
  }
  return fd;
}

StagedFile::~StagedFile() {
  discard();
  if (offered_ != NO_FILE) ::close(offered_);
}

void StagedFile::offer(FileHandle handle, const std::string& home) {
  if (offered_ != NO_FILE) ::close(offered_);
  offered_ = handle;
  offered_home_ = home;
}

FileHandle StagedFile::open(const char* destination) {
  discard();
  return open_native(native_path(destination));
}

FileHandle StagedFile::open(DestinationDirectory& directory, const char* name) {
  return open_in(directory, name, nullptr);
}

FileHandle StagedFile::open(DestinationDirectory& directory, const char* name, PatchJournal& journal) {
  return open_in(directory, name, &journal);
}

FileHandle StagedFile::open_in(DestinationDirectory& directory, const char* name, PatchJournal* journal) {
  discard();
  DestinationDirectory::State& state = *directory.state_;
  if (!state.usable || name == nullptr || name[0] == '\0') return NO_FILE;
  bool absent = false;
  std::string leaf = state.resolve(name, &absent);
  FileHandle h = open_native(state.native + leaf, state.top, journal, absent);
  if (h != NO_FILE) {
    directory_ = &directory;
    name_ = leaf;
  }
  return h;
}

FileHandle StagedFile::open_native(std::string target, const std::string& top, PatchJournal* journal,
                                   bool absent) {
  if (target.empty() || target.back() == '/') return NO_FILE;

  unsigned mode = STAGING_DEFAULT_MODE;
  bool existed = false;
  struct stat st;
  // A name the directory's listing does not hold needs no look: in a large
  // directory that look costs about as much as making the file.
  const bool there = !absent && ::lstat(target.c_str(), &st) == 0;
  if (there) {
    // A game file that is a link is replaced where it points, as writing
    // through the link would have done, but only within the tree's top: a
    // link planted to lead out of it is left as it is.
    if (S_ISLNK(st.st_mode)) {
      char resolved[PATH_MAX];
      if (::realpath(target.c_str(), resolved) == nullptr || ::stat(resolved, &st) != 0 ||
          !lies_within(resolved, top))
        return NO_FILE;
      target = resolved;
    }
    // Only a regular file we may write is replaced. A file without any write
    // bit is read-only for everyone, root included, as the read-only
    // attribute is on Windows (and as Wine shows such a file).
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
      return NO_FILE;
    mode = st.st_mode & 07777;
    existed = true;
  } else if (!absent && errno != ENOENT) {
    return NO_FILE;
  }

  // Under a journal a file without a name is staged where the system has
  // them: placing it is one step of the directory, where a named one is
  // made and then renamed. Past what the journal may hold open, or where
  // the file system has none, the staged file is named.
  const std::string directory = target.substr(0, target.rfind('/') + 1);
  std::string staged;
  int fd = NO_FILE;
  if (journal != nullptr && journal->may_hold_unnamed()) {
    if (offered_ != NO_FILE && offered_home_ == directory) {
      fd = journal->adopt_unnamed(offered_);
      offered_ = NO_FILE;
      holds_offered_ = true;
    } else {
      fd = journal->create_unnamed(directory, mode);
    }
  }
  // An offered file not taken is not wanted.
  if (offered_ != NO_FILE) {
    ::close(offered_);
    offered_ = NO_FILE;
  }
  if (fd == NO_FILE) fd = create_staging_file(directory, &staged, mode, journal);
  if (fd == NO_FILE) return NO_FILE;
  // The replacement keeps the old file's bits, which the creation mask may
  // have cut.
  if (existed && ::fchmod(fd, mode) != 0) {
    ::close(fd);
    if (!staged.empty()) ::unlink(staged.c_str());
    return NO_FILE;
  }
  handle_ = fd;
  staged_ = staged;
  unnamed_ = staged.empty();
  target_ = target;
  replaces_ = existed;
  return handle_;
}

bool StagedFile::hand_over(PatchJournal& journal, int64_t size) { return finish(&journal, size); }

bool StagedFile::commit() { return finish(nullptr, 0); }

bool StagedFile::finish(PatchJournal* journal, int64_t size) {
  if (handle_ == NO_FILE) return false;
  bool ok = false;
  if (unnamed_) {
    // The journal holds the handle until the commit gives the file its name.
    if (journal != nullptr)
      ok = journal->staged_unnamed(target_, handle_, size, replaces_);
    else
      ::close(handle_);
  } else {
    // A failed close can be the first news of a failed write.
    ok = ::close(handle_) == 0;
    if (journal != nullptr)
      ok = ok && journal->staged(target_, staged_, size, replaces_);
    else if (ok)
      ok = replace_with_staged(staged_, target_);
    if (!ok) ::unlink(staged_.c_str());
  }
  handle_ = NO_FILE;
  unnamed_ = false;
  // The name is the destination's from now on, also for a later member
  // that differs from it only in case.
  if (ok && directory_ != nullptr) directory_->state_->committed(name_);
  staged_.clear();
  target_.clear();
  directory_ = nullptr;
  return ok;
}

void StagedFile::discard() {
  if (handle_ != NO_FILE) {
    ::close(handle_);
    handle_ = NO_FILE;
  }
  if (!staged_.empty()) ::unlink(staged_.c_str());
  staged_.clear();
  unnamed_ = false;
  holds_offered_ = false;
  target_.clear();
  directory_ = nullptr;
}
