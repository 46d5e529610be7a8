#include "installer/journal/journal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "files/file_handles.h"
#include "files/helper_thread.h"
#include "files/held_directory.h"
#include "files/host_files.h"
#include "files/path_utils.h"
#include "files/unnamed_keeper.h"

namespace {

const char* const JOURNAL_HEADER = "QMJOURNAL 1";
const char* const BACKUP_HEADER = "QMBACKUP 1";

const JournalHooks* g_hooks = nullptr;
int g_step = 0;
int g_rename = 0;
size_t g_unnamed_limit = static_cast<size_t>(-1);
size_t g_held_limit = static_cast<size_t>(-1);

// Keepers one patch may start (files/unnamed_keeper.h): each holds about as
// many unnamed staged files as the process itself.
constexpr size_t MOST_KEEPERS = 16;

void step() {
  ++g_step;
  if (g_hooks != nullptr && g_hooks->step != nullptr) g_hooks->step(g_step, g_hooks->context);
}

bool rename_allowed() {
  ++g_rename;
  return g_hooks == nullptr || g_hooks->rename == nullptr || g_hooks->rename(g_rename, g_hooks->context);
}

// Renames within the game go through its held directories.
bool hooked_rename(HeldDirectory& game, const std::string& from, const std::string& to) {
  return rename_allowed() && game.rename(from, to);
}

// An unnamed staged file is gone with its handle.
void drop_unnamed(FileHandle& handle) {
  if (handle != NO_FILE) (void)Close_File(handle);
  handle = NO_FILE;
}

// An unnamed staged file's one step counts as the rename it stands for.
bool hooked_place(HeldDirectory& game, UnnamedStagingPlace& place, FileHandle& handle, const std::string& to) {
  if (!rename_allowed()) {
    drop_unnamed(handle);
    return false;
  }
  const FileHandle h = handle;
  handle = NO_FILE;
  return game.place_unnamed(place, h, to);
}

// How an unnamed staged file is written in a record: no path is a star.
const char* const UNNAMED = "*";

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_folded(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (upper(*a) != upper(*b)) return false;
  return *a == *b;
}

// Bytes that would end a field or a line, and the escape itself, as %XX.
std::string escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '%') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = upper(c);
  return (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() + 0 && hex_digit(text[i + 1]) >= 0 &&
        hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A path in a record: below the game directory, with "\" between its
// names, so that the game directory can move and either program (linux or
// win32 under Wine) can read what the other wrote.
std::string record_path(const std::string& game, const std::string& path) {
  std::string below = path.compare(0, game.size(), game) == 0 ? path.substr(game.size()) : path;
  for (char& c : below)
    if (is_separator(c)) c = '\\';
  return escape(below);
}

// A name of a record read back, relative to the game directory with "\"
// between its names; false for one that could lead anywhere else.
bool read_name(const std::string& field, std::string* name) {
  std::string path = unescape(field);
  if (!is_contained_path(path.data(), path.size())) return false;
  for (char& c : path)
    if (is_separator(c)) c = '\\';
  *name = std::move(path);
  return true;
}

// The host's path of a name read back.
std::string stored_path(const std::string& game, const std::string& name) {
  std::string path = game + name;
  for (size_t i = game.size(); i < path.size(); ++i)
    if (is_separator(path[i])) path[i] = host_separator();
  return path;
}

// The complete lines of a text, each split at its spaces. A last line
// without its newline was cut by a crash and is left out.
std::vector<std::vector<std::string>> records(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::vector<std::string> fields;
    size_t field = start;
    for (size_t i = start; i <= end; ++i)
      if (i == end || text[i] == ' ') {
        if (i > field) fields.push_back(text.substr(field, i - field));
        field = i + 1;
      }
    lines.push_back(std::move(fields));
  }
  return lines;
}

bool parse_index(const std::string& text, size_t* index) {
  if (text.empty() || text.size() > 9 || (text[0] == '0' && text.size() > 1)) return false;
  size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  *index = n;
  return true;
}

std::string backup_directory(const std::string& game) { return game + BACKUP_NAME; }

// Backup file n is named by its number in eight hex digits: an 8.3 name.
std::string backup_file(const std::string& game, size_t n) {
  char name[16];
  std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(n));
  return backup_directory(game) + host_separator() + name;
}

std::string backup_list(const std::string& game, const char* name) {
  return backup_directory(game) + host_separator() + name;
}

// The most a journal or a backup's list read back may hold: far past what
// a patch of any size writes, and what a run may keep in its memory.
constexpr size_t MOST_RECORD_BYTES = size_t{256} << 20;

// The first of the patch's own files and directories in the game directory
// that is there but not this user's own (a link, another kind, another
// user's), or empty when there is none: what others may have put there is
// not acted on.
std::string not_own(const std::string& game) {
  const std::string journal = game + JOURNAL_NAME;
  if (host_kind(journal) != HostKind::NONE && !host_is_own(journal, HostKind::FILE)) return journal;
  const std::string backup = backup_directory(game);
  if (host_kind(backup) == HostKind::NONE) return std::string();
  if (!host_is_own(backup, HostKind::DIRECTORY)) return backup;
  for (const char* name : {BACKUP_LIST_NAME, UNDO_LIST_NAME, DISCARD_LIST_NAME}) {
    const std::string list = backup_list(game, name);
    if (host_kind(list) != HostKind::NONE && !host_is_own(list, HostKind::FILE)) return list;
  }
  return std::string();
}

// An outcome that refuses to act, naming why and what.
JournalOutcome refused(JournalOutcome::Refusal why, const std::string& what) {
  JournalOutcome outcome;
  outcome.kind = JournalOutcome::REFUSED;
  outcome.refusal = why;
  outcome.failed_target = what;
  return outcome;
}

// How many staging names one write of the journal records ahead of need,
// and how many bytes of step marks are held before they go out: a write per
// file would cost about as much as the file's own.
constexpr size_t NAMES_AHEAD = 128;
constexpr size_t MARKS_HELD = 4096;

// Drops `path` from the names that may exist, looking from the newest.
void forget(std::vector<std::string>& names, const std::string& path) {
  for (size_t i = names.size(); i-- > 0;)
    if (names[i] == path) {
      names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

}  // namespace

struct PatchJournal::State {
  struct Entry {
    std::string target;
    std::string staged;    // empty for an unnamed one
    FileHandle unnamed = NO_FILE;  // ... and its handle, while this process holds it
    int keeper = -1;               // ... or the keeper that holds it
    bool unplaced = false;         // ... which was let go when placing it failed
    int64_t size = 0;
    bool replaces = false;
    bool backed_up = false;  // the original is in the backup
    bool placed = false;     // the staged file is on the target
  };
  std::string game;  // the game directory, that paths in records are below
  AppendFile file;
  // Its directories, held from the first step that goes through them on.
  std::unique_ptr<HeldDirectory> held;
  HeldDirectory& dir() {
    if (held == nullptr) held.reset(new HeldDirectory(game));
    return *held;
  }
  std::vector<std::string> pending;      // staged files that may exist, not yet listed
  std::string ahead_directory;           // where the names recorded ahead are
  std::vector<std::string> ahead;        // ... and they, the next one at `ahead_used`
  size_t ahead_used = 0;
  std::string marks;                     // step marks not yet written
  std::vector<std::string> directories;  // directories that may have been made
  std::vector<Entry> entries;
  bool listed = false;    // the list was complete and flushed
  bool finished = false;  // every step was done
  // The backup's list of a commit, written and flushed on a thread of its
  // own while the originals and staged files are renamed: it has to be on
  // the disk before the journal goes, not before the first rename, and as
  // long as the journal is there a roll back removes it again.
  HelperThread list_writer;
  bool list_begun = false;
  bool list_written = false;

  void begin_list() {
    list_begun = true;
    const std::string path = backup_list(game, BACKUP_LIST_NAME);
    std::string text = list_text();
    try {
      list_writer = HelperThread([this, path, text] { list_written = host_write_flushed(path, text); });
    } catch (const std::system_error&) {
      list_written = host_write_flushed(path, text);
    }
  }

  void settle_list() {
    if (list_writer.joinable()) list_writer.join();
  }

  // The backup's list on the disk: the one begun with the commit, or,
  // where a commit is resumed, written now.
  bool list_on_disk() {
    settle_list();
    return list_begun ? list_written : host_write_flushed(backup_list(game, BACKUP_LIST_NAME), list_text());
  }

  size_t unnamed_room = 0;  // unnamed staged files this run may still make
  // Those this process holds itself, and the most it may; the rest go to
  // keepers, a few at a time (`handing`: the entries that go next).
  size_t own_held = 0;
  size_t own_room = 0;
  std::vector<std::unique_ptr<UnnamedKeeper>> keepers;
  std::vector<size_t> handing;
  bool keepers_failed = false;
  // Where they are made and placed, a directory at a time.
  UnnamedStagingPlace place;

  ~State() {
    settle_list();
    close_unnamed();
  }
  // Every unnamed staged file this run still holds is let go, and so gone.
  void close_unnamed() {
    for (Entry& e : entries) {
      drop_unnamed(e.unnamed);
      e.keeper = -1;
    }
    handing.clear();
    keepers.clear();
  }

  // Whether the newest keeper takes one more beside those going to it.
  bool keeper_has_room() const {
    return !keepers_failed && !keepers.empty() && keepers.back()->room() > handing.size();
  }

  // Whether one more unnamed staged file can be held, here or by a keeper
  // (started when the last one is full).
  bool room_for_unnamed() {
    if (own_held < own_room) return true;
    if (own_room == 0 || keepers_failed) return false;
    if (keeper_has_room()) return true;
    if (keepers.size() >= MOST_KEEPERS) return false;
    hand_to_keeper();
    std::unique_ptr<UnnamedKeeper> keeper = UnnamedKeeper::start(g_held_limit);
    if (keeper == nullptr) {
      keepers_failed = true;
      return false;
    }
    keepers.push_back(std::move(keeper));
    return true;
  }

  // Entry i's unnamed staged file is held here while there is room, else
  // goes to the newest keeper with others.
  void hold(size_t i) {
    if (own_held < own_room || !keeper_has_room()) {
      ++own_held;
      return;
    }
    handing.push_back(i);
    if (handing.size() == UnnamedKeeper::MOST_AT_ONCE || handing.size() == keepers.back()->room())
      hand_to_keeper();
  }
  void hand_to_keeper() {
    if (handing.empty()) return;
    FileHandle handles[UnnamedKeeper::MOST_AT_ONCE];
    for (size_t j = 0; j < handing.size(); ++j) handles[j] = entries[handing[j]].unnamed;
    if (keepers.back()->hand_over(handles, handing.size())) {
      for (size_t i : handing) {
        entries[i].unnamed = NO_FILE;
        entries[i].keeper = static_cast<int>(keepers.size() - 1);
      }
    } else {
      // Still this process's, past its room by a few; no more go to keepers.
      own_held += handing.size();
      keepers_failed = true;
    }
    handing.clear();
  }

  // The records of a journal read back.
  void take(const JournalRecords& read) {
    for (const std::string& p : read.pending) pending.push_back(stored_path(game, p));
    for (const std::string& d : read.directories) directories.push_back(stored_path(game, d));
    for (const JournalRecords::Staged& r : read.staged) {
      Entry e;
      e.replaces = r.replaces;
      e.size = r.size;
      e.target = stored_path(game, r.target);
      if (!r.staged.empty()) e.staged = stored_path(game, r.staged);
      e.placed = r.placed;
      entries.push_back(e);
    }
    listed = read.listed;
    finished = read.finished;
  }

  // A mark goes out with others. One that was not written yet when the
  // process stopped, or could not be written, costs nothing but certainty:
  // the roll back, and a recovery that completes, look at what is on the
  // disk as well.
  void mark(const char* what, size_t n) {
    marks += what;
    marks += ' ';
    marks += std::to_string(n);
    marks += '\n';
    if (marks.size() >= MARKS_HELD) write_marks();
  }
  void write_marks() {
    if (!marks.empty() && file.is_open()) file.append(marks);
    marks.clear();
  }

  std::string records_text() const {
    std::string text;
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      text += "S " + std::to_string(i) + (e.replaces ? " R " : " N ") + std::to_string(e.size) + " " +
              record_path(game, e.target) + " " + (e.staged.empty() ? UNNAMED : record_path(game, e.staged)) + "\n";
    }
    return text;
  }

  std::string list_text() const {
    std::string text = std::string(BACKUP_HEADER) + "\n";
    for (const std::string& d : directories) text += "M " + record_path(game, d) + "\n";
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      text += e.replaces ? "R " + std::to_string(i) + " " + record_path(game, e.target) + "\n"
                         : "A " + record_path(game, e.target) + "\n";
    }
    return text;
  }

  // Every step undone in reverse order, judged by what is on the disk where
  // a mark may be missing: the process may have died between a rename and
  // its mark. Removes the journal when all of it could be put back.
  JournalOutcome roll_back(const std::string& game) {
    JournalOutcome outcome;
    settle_list();
    write_marks();
    for (size_t i = entries.size(); i-- > 0;) {
      const Entry& e = entries[i];
      // Before the list was complete nothing was renamed, and a backup
      // directory there is not this patch's.
      if (listed && e.replaces) {
        const std::string backup = backup_file(game, i);
        if (dir().kind(backup) == HostKind::FILE && !hooked_rename(dir(), backup, e.target))
          outcome.unrestored.push_back({e.target, backup});
      } else if (listed && (e.placed || (staged_gone(e) && dir().kind(e.target) == HostKind::FILE))) {
        if (!dir().remove_file(e.target)) outcome.unrestored.push_back({e.target, std::string()});
      }
      if (!e.staged.empty()) dir().remove_file(e.staged);
    }
    close_unnamed();
    for (size_t i = pending.size(); i-- > 0;) dir().remove_file(pending[i]);
    for (size_t i = directories.size(); i-- > 0;) dir().remove_directory(directories[i]);
    // Once the journal's list was complete the backup directory is this
    // patch's, and so is the backup's list in it, written while the renames
    // went on. That list goes even when an original could not be put back:
    // the journal, which stays then, is what the next start works from, and
    // nothing may take the patch for one that can be undone.
    if (listed) host_remove_file(backup_list(game, BACKUP_LIST_NAME));
    if (listed && outcome.unrestored.empty()) dir().remove_directory(backup_directory(game));
    // Let go of: nothing more is done in them.
    held.reset();
    file.close();
    if (outcome.unrestored.empty()) {
      host_remove_file(game + JOURNAL_NAME);
      host_flush_directory(game);
      outcome.kind = JournalOutcome::ROLLED_BACK;
    } else {
      outcome.kind = JournalOutcome::ROLLBACK_INCOMPLETE;
    }
    return outcome;
  }

  // An unnamed staged file that this run no longer holds is gone.
  bool staged_gone(const Entry& e) {
    return e.staged.empty() ? e.unnamed == NO_FILE && e.keeper < 0 && !e.unplaced
                            : dir().kind(e.staged) == HostKind::NONE;
  }

  // The steps not yet done, from where they stopped; false at the first one
  // that fails. Then the backup's list, and the journal marked done and
  // removed.
  bool run_steps(const std::string& game, bool resuming, size_t* failed) {
    for (size_t i = 0; i < entries.size(); ++i) {
      Entry& e = entries[i];
      *failed = i;
      if (e.placed) continue;
      if (e.replaces && !e.backed_up) {
        const std::string backup = backup_file(game, i);
        // Resumed, a backup already there is the original: the process
        // stopped between the two renames of this member.
        if (!resuming || dir().kind(backup) != HostKind::FILE) {
          step();
          if (!hooked_rename(dir(), e.target, backup)) return false;
        }
        e.backed_up = true;
        step();
      }
      // A new file written under its own name is in place already.
      if (e.staged.empty()) {
        // A keeper gives its files back in the order they were staged.
        if (e.keeper >= 0) {
          e.unnamed = keepers[static_cast<size_t>(e.keeper)]->give_back();
          e.keeper = -1;
        }
        if (!hooked_place(dir(), place, e.unnamed, e.target)) {
          e.unplaced = true;
          return false;
        }
      } else if (e.staged != e.target && !hooked_rename(dir(), e.staged, e.target)) {
        return false;
      }
      e.placed = true;
      mark("T", i);
      step();
    }
    *failed = entries.size();
    if (!entries.empty() && !list_on_disk()) return false;
    step();
    marks += "X\n";
    write_marks();
    file.close();
    host_remove_file(game + JOURNAL_NAME);
    held.reset();
    step();
    return true;
  }
};

namespace {

bool is_header(const std::vector<std::string>& fields, const char* header) {
  return fields.size() == 2 && fields[0] + " " + fields[1] == header;
}

// A file's size as the journal writes it: decimal digits, no sign.
bool parse_size(const std::string& text, int64_t* size) {
  if (text.empty() || text.size() > 18 || (text[0] == '0' && text.size() > 1)) return false;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *size = n;
  return true;
}

}  // namespace

bool Read_Journal_Text(const std::string& text, JournalRecords* out) {
  *out = JournalRecords();
  const auto lines = records(text);
  if (lines.empty()) return true;  // cut before its header: nothing began
  if (!is_header(lines[0], JOURNAL_HEADER)) return false;
  JournalRecords r;
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto& f = lines[i];
    if (f.empty()) return false;
    const std::string& what = f[0];
    std::string name;
    size_t n = 0;
    if ((what == "P" || what == "U" || what == "M") && f.size() == 2 && read_name(f[1], &name)) {
      if (what == "P") r.pending.push_back(name);
      if (what == "U") forget(r.pending, name);
      if (what == "M") r.directories.push_back(name);
    } else if (what == "S" && f.size() == 6 && parse_index(f[1], &n) && n == r.staged.size() &&
               (f[2] == "R" || f[2] == "N")) {
      JournalRecords::Staged e;
      e.replaces = f[2] == "R";
      if (!parse_size(f[3], &e.size) || !read_name(f[4], &e.target)) return false;
      if (f[5] != UNNAMED && !read_name(f[5], &e.staged)) return false;
      r.staged.push_back(e);
    } else if (what == "C" && f.size() == 1) {
      r.listed = true;
    } else if (what == "T" && f.size() == 2 && parse_index(f[1], &n) && n < r.staged.size()) {
      r.staged[n].placed = true;
    } else if (what == "X" && f.size() == 1) {
      r.finished = true;
    } else {
      return false;
    }
  }
  *out = std::move(r);
  return true;
}

bool Read_Backup_List(const std::string& text, std::vector<BackupRecord>* out) {
  out->clear();
  const auto lines = records(text);
  if (lines.empty() || !is_header(lines[0], BACKUP_HEADER)) return false;
  std::vector<BackupRecord> list;
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto& f = lines[i];
    BackupRecord r;
    bool good = false;
    if (f.size() == 3 && f[0] == "R") {
      r.kind = BackupRecord::REPLACED;
      good = parse_index(f[1], &r.number) && read_name(f[2], &r.target);
    } else if (f.size() == 2 && (f[0] == "A" || f[0] == "M")) {
      r.kind = f[0] == "A" ? BackupRecord::ADDED : BackupRecord::MADE;
      good = read_name(f[1], &r.target);
    }
    if (!good) return false;
    list.push_back(std::move(r));
  }
  *out = std::move(list);
  return true;
}

bool Is_Reserved_Member_Name(const char* name) {
  if (name == nullptr) return false;
  if (same_folded(name, JOURNAL_NAME) || same_folded(name, BACKUP_NAME)) return true;
  // "~QM" + eight hex digits + ".TMP": the staged files' names.
  if (std::strlen(name) != 15 || name[0] != '~' || upper(name[1]) != 'Q' || upper(name[2]) != 'M')
    return false;
  for (int i = 3; i < 11; ++i)
    if (hex_digit(name[i]) < 0) return false;
  return same_folded(name + 11, ".TMP");
}

void Set_Journal_Hooks(const JournalHooks* hooks) { g_hooks = hooks; }

void Limit_Unnamed_Staging(size_t room) { g_unnamed_limit = room; }

void Limit_Unnamed_Held(size_t per_process) { g_held_limit = per_process; }

PatchJournal::PatchJournal(const std::string& game_directory)
    : game_(game_directory), state_(new State) {
  state_->game = game_directory;
}

PatchJournal::~PatchJournal() { delete state_; }

bool PatchJournal::begin() {
  g_step = 0;
  g_rename = 0;
  // Made here, or not at all: whatever had the name already is not ours
  // to remove.
  const bool made = state_->file.create(game_ + JOURNAL_NAME);
  journal_open_ = made && state_->file.append(std::string(JOURNAL_HEADER) + "\n");
  const size_t room = unnamed_staging_room();
  state_->own_room = room < g_held_limit ? room : g_held_limit;
  state_->unnamed_room = room > 0 ? g_unnamed_limit : 0;
  if (made && !journal_open_) {
    state_->file.close();
    host_remove_file(game_ + JOURNAL_NAME);
  }
  return journal_open_;
}

bool PatchJournal::will_create(const std::string& staged) {
  if (!journal_open_ || !state_->file.append("P " + record_path(game_, staged) + "\n")) return false;
  state_->pending.push_back(staged);
  step();
  return true;
}

bool PatchJournal::next_staging_path(const std::string& directory, std::string* path) {
  if (!journal_open_) return false;
  State& s = *state_;
  if (s.ahead_used == s.ahead.size() || s.ahead_directory != directory) {
    // Names recorded ahead and never taken stay listed as ones that may
    // exist: a roll back finds nothing at them.
    s.ahead.clear();
    s.ahead_used = 0;
    s.ahead_directory = directory;
    std::string text;
    for (size_t i = 0; i < NAMES_AHEAD; ++i) {
      s.ahead.push_back(directory + new_staging_name());
      text += "P " + record_path(game_, s.ahead.back()) + "\n";
    }
    if (!s.file.append(text)) {
      s.ahead.clear();
      return false;
    }
    s.pending.insert(s.pending.end(), s.ahead.begin(), s.ahead.end());
  }
  *path = s.ahead[s.ahead_used++];
  step();
  return true;
}

void PatchJournal::did_not_create(const std::string& path) {
  if (!journal_open_) return;
  // Should the record not get out, a roll back would remove what is at the
  // path; the install stops here instead of risking it.
  if (!state_->file.append("U " + record_path(game_, path) + "\n")) {
    journal_open_ = false;
    return;
  }
  forget(state_->pending, path);
}

bool PatchJournal::will_make_directory(const std::string& directory) {
  if (!journal_open_ || !state_->file.append("M " + record_path(game_, directory) + "\n")) return false;
  state_->directories.push_back(directory);
  return true;
}

bool PatchJournal::staged(const std::string& target, const std::string& staged, int64_t size,
                          bool replaces) {
  if (!journal_open_) return false;
  // Until the list is closed only the staged files' names matter, and
  // they are on the disk already; the member's record goes out with the
  // mark that closes the list.
  forget(state_->pending, staged);
  list_staged(target, staged, NO_FILE, size, replaces);
  return true;
}

bool PatchJournal::may_hold_unnamed() {
  return journal_open_ && state_->unnamed_room > 0 && state_->room_for_unnamed();
}

FileHandle PatchJournal::adopt_unnamed(FileHandle handle) {
  --state_->unnamed_room;
  step();
  return handle;
}

FileHandle PatchJournal::create_unnamed(const std::string& directory, unsigned mode) {
  const FileHandle handle = state_->place.create(directory, mode);
  if (handle != NO_FILE) {
    --state_->unnamed_room;
    step();
  }
  return handle;
}

bool PatchJournal::staged_unnamed(const std::string& target, FileHandle handle, int64_t size, bool replaces) {
  if (!journal_open_) {
    drop_unnamed(handle);
    return false;
  }
  list_staged(target, std::string(), handle, size, replaces);
  state_->hold(state_->entries.size() - 1);
  return true;
}

void PatchJournal::list_staged(const std::string& target, const std::string& staged, FileHandle unnamed,
                               int64_t size, bool replaces) {
  State::Entry e;
  e.target = target;
  e.staged = staged;
  e.unnamed = unnamed;
  e.size = size;
  e.replaces = replaces;
  state_->entries.push_back(e);
  step();
  if (g_hooks != nullptr && g_hooks->staged != nullptr)
    g_hooks->staged(static_cast<int>(state_->entries.size()), g_hooks->context);
}

void PatchJournal::abandon() {
  if (!journal_open_) return;
  state_->roll_back(game_);
  journal_open_ = false;
}

JournalOutcome PatchJournal::commit() {
  JournalOutcome outcome;
  if (!journal_open_) {
    outcome.kind = JournalOutcome::ROLLED_BACK;
    return outcome;
  }
  journal_open_ = false;
  State& s = *state_;
  s.hand_to_keeper();
  // The backup of the patch before goes only now, once this one is staged
  // whole: a patch that fails earlier leaves the last one undoable. The new
  // backup directory is made before the list is closed, so that the list
  // names everything the commit will touch; it must be new, or a backup
  // file that was there already would be taken for an original.
  if (!s.entries.empty() && !Discard_Patch_Backup(game_)) {
    outcome = s.roll_back(game_);
    outcome.failed_target = backup_directory(game_);
    return outcome;
  }
  const bool listed = (s.entries.empty() || host_make_directory(backup_directory(game_))) &&
                      s.file.append(s.records_text() + "C\n") && s.file.flush() &&
                      host_flush_directory(game_);
  if (!listed) return s.roll_back(game_);
  s.listed = true;
  if (!s.entries.empty()) s.begin_list();
  step();
  size_t failed = 0;
  if (s.run_steps(game_, false, &failed)) {
    outcome.kind = JournalOutcome::DONE;
    return outcome;
  }
  outcome = s.roll_back(game_);
  if (failed < s.entries.size()) outcome.failed_target = s.entries[failed].target;
  return outcome;
}

namespace {

// The journal left in the game directory, read as a recovery reads it:
// false when there is none; `refusal` REFUSED where a recovery refuses to act
// on what is there. `records` are its records otherwise.
bool read_left_journal(const std::string& game, JournalRecords* records, JournalOutcome* refusal) {
  const std::string path = game + JOURNAL_NAME;
  const std::string other = not_own(game);
  if (!other.empty()) {
    *refusal = refused(JournalOutcome::NOT_OWN, other);
    return false;
  }
  std::string text;
  const OwnRead read = host_read_own_file(path, MOST_RECORD_BYTES, &text);
  if (read == OwnRead::NONE) return false;
  if (read == OwnRead::NOT_OWN) {
    *refusal = refused(JournalOutcome::NOT_OWN, path);
    return false;
  }
  if (read != OwnRead::READ || !Read_Journal_Text(text, records)) {
    *refusal = refused(JournalOutcome::DAMAGED, path);
    return false;
  }
  return true;
}

}  // namespace

bool Journal_Left(const std::string& game, JournalOutcome* refusal) {
  JournalRecords records;
  *refusal = JournalOutcome();
  return read_left_journal(game, &records, refusal);
}

JournalOutcome Recover_Patch(const std::string& game, StagedCheck check, void* context) {
  JournalOutcome outcome;
  const std::string path = game + JOURNAL_NAME;
  JournalRecords records;
  if (!read_left_journal(game, &records, &outcome)) return outcome;
  g_step = 0;
  g_rename = 0;
  PatchJournal::State s;
  s.game = game;
  s.take(records);
  if (s.finished) {
    host_remove_file(path);
    outcome.kind = JournalOutcome::DONE;
    return outcome;
  }
  // Forward only when nothing is in doubt: every file still to be placed is
  // staged whole and passes the check.
  // A step done whose mark had not gone out is known by its staged file
  // gone and the target there (and, replacing a file, the original in the
  // backup): as good as marked, and checked where there is a check.
  bool forward = s.listed;
  for (size_t i = 0; forward && i < s.entries.size(); ++i) {
    PatchJournal::State::Entry& e = s.entries[i];
    if (e.placed) continue;
    const bool done = e.staged != e.target && s.staged_gone(e) && s.dir().kind(e.target) == HostKind::FILE &&
                      (!e.replaces || s.dir().kind(backup_file(game, i)) == HostKind::FILE);
    if (done) {
      forward = s.dir().file_size(e.target) == e.size && (check == nullptr || check(e.target, e.target, context));
      e.placed = forward;
    } else {
      // An unnamed staged file died with the run that made it.
      forward = check != nullptr && !e.staged.empty() && s.dir().file_size(e.staged) == e.size &&
                check(e.staged, e.target, context);
    }
  }
  size_t failed = 0;
  if (forward && s.file.open_existing(path) && s.run_steps(game, true, &failed)) {
    outcome.kind = JournalOutcome::DONE;
    return outcome;
  }
  s.file.close();
  return s.roll_back(game);
}

bool Has_Patch_Backup(const std::string& game) {
  return host_kind(backup_list(game, BACKUP_LIST_NAME)) == HostKind::FILE || Undo_Unfinished(game);
}

bool Undo_Unfinished(const std::string& game) {
  return host_kind(backup_list(game, UNDO_LIST_NAME)) == HostKind::FILE;
}

namespace {

// The backup's list as an undo reads it: the one an unfinished undo took
// over, else the list itself. False when there is none; `readable` says
// whether one that is there could be read as a list.
bool read_backup_list(const std::string& game, std::vector<BackupRecord>* list, bool* readable) {
  const std::string undoing = backup_list(game, UNDO_LIST_NAME);
  const std::string path = host_kind(undoing) == HostKind::FILE ? undoing : backup_list(game, BACKUP_LIST_NAME);
  *readable = false;
  if (host_kind(path) != HostKind::FILE) return false;
  std::string text;
  *readable = host_read_own_file(path, MOST_RECORD_BYTES, &text) == OwnRead::READ && Read_Backup_List(text, list);
  return true;
}

}  // namespace

std::vector<std::string> Undo_Targets(const std::string& game) {
  std::vector<std::string> targets;
  std::vector<BackupRecord> list;
  bool readable = false;
  if (!read_backup_list(game, &list, &readable) || !readable) return targets;
  for (const BackupRecord& r : list)
    if (r.kind != BackupRecord::MADE) targets.push_back(r.target);
  return targets;
}

bool Discard_Patch_Backup(const std::string& game) {
  const std::string directory = backup_directory(game);
  if (host_kind(directory) == HostKind::NONE) return true;
  if (Undo_Unfinished(game) || !not_own(game).empty()) return false;
  const std::string list = backup_list(game, BACKUP_LIST_NAME);
  const std::string discard = backup_list(game, DISCARD_LIST_NAME);
  // Renamed first, so that a backup half removed is never taken for one
  // that can be restored.
  if (host_kind(list) == HostKind::FILE && !host_rename(list, discard)) return false;
  std::string text;
  std::vector<BackupRecord> records;
  HeldDirectory held(game);
  if (host_read_own_file(discard, MOST_RECORD_BYTES, &text) == OwnRead::READ) {
    if (Read_Backup_List(text, &records))
      for (const BackupRecord& r : records)
        if (r.kind == BackupRecord::REPLACED) held.remove_file(backup_file(game, r.number));
    host_remove_file(discard);
  }
  return held.remove_directory(directory);
}

JournalOutcome Undo_Patch(const std::string& game, UndoWatch watch, void* context) {
  JournalOutcome outcome;
  const std::string other = not_own(game);
  if (!other.empty()) return refused(JournalOutcome::NOT_OWN, other);
  std::vector<BackupRecord> list;
  bool readable = false;
  if (!read_backup_list(game, &list, &readable)) return outcome;
  if (!readable) return refused(JournalOutcome::DAMAGED, backup_directory(game));
  auto tell = [&](UndoStep step, const std::string& target, const std::string& backup) {
    if (watch != nullptr) watch(step, target, backup, context);
  };
  g_step = 0;
  g_rename = 0;
  // Marked as begun, on the disk, before the first file moves: from here
  // until the end the game is at no one version, and whoever comes next
  // must finish this rather than take the backup for a whole one.
  const std::string undoing = backup_list(game, UNDO_LIST_NAME);
  if (!Undo_Unfinished(game)) {
    const bool allowed = g_hooks == nullptr || g_hooks->undo_mark == nullptr || g_hooks->undo_mark(g_hooks->context);
    if (!allowed || !host_rename(backup_list(game, BACKUP_LIST_NAME), undoing) ||
        !host_flush_directory(backup_directory(game) + host_separator())) {
      return refused(JournalOutcome::NOT_MARKED, backup_directory(game));
    }
  }
  step();
  HeldDirectory held(game);
  // In reverse: a target the patch wrote twice gets back what it held first.
  // A backup file already gone was put back by an undo that was stopped.
  for (size_t i = list.size(); i-- > 0;) {
    const BackupRecord& r = list[i];
    const std::string target = stored_path(game, r.target);
    if (r.kind == BackupRecord::REPLACED) {
      const std::string backup = backup_file(game, r.number);
      if (held.kind(backup) != HostKind::FILE) continue;
      const bool restored = hooked_rename(held, backup, target);
      if (!restored) outcome.unrestored.push_back({target, backup});
      tell(restored ? UndoStep::RESTORED : UndoStep::NOT_RESTORED, target, backup);
    } else if (r.kind == BackupRecord::ADDED) {
      if (held.kind(target) == HostKind::NONE) continue;
      const bool removed = held.remove_file(target);
      if (!removed) outcome.unrestored.push_back({target, std::string()});
      tell(removed ? UndoStep::REMOVED : UndoStep::NOT_REMOVED, target, std::string());
    } else {
      if (held.kind(target) == HostKind::NONE) continue;
      // One that holds files the player put there since stays: they are
      // not the patch's to remove.
      tell(held.remove_directory(target) ? UndoStep::DIRECTORY_REMOVED : UndoStep::DIRECTORY_KEPT, target,
           std::string());
    }
    step();
  }
  if (!outcome.unrestored.empty()) {
    outcome.kind = JournalOutcome::ROLLBACK_INCOMPLETE;
    return outcome;
  }
  host_remove_file(undoing);
  held.remove_directory(backup_directory(game));
  host_flush_directory(game);
  outcome.kind = JournalOutcome::DONE;
  return outcome;
}
