#pragma once
// All or nothing for a patch of the game directory. Every new file is first
// staged beside its target; a journal in the game directory then lists every
// step to come and is flushed to the disk; only then are the originals moved
// into a backup directory and the staged files renamed over their targets,
// each step marked in the journal as it completes. A failure on the way
// undoes the steps done in reverse order, and a journal found when the
// program starts (the process was killed, the machine lost power) is rolled
// back the same way before anything else happens. The backup, with a small
// list of its own, stays until the next patch or until the patch is undone.
//
// The journal is a text of one record a line, appended to and never
// rewritten:
//
//   QMJOURNAL 1                     the format
//   P <staged>                      a staged file may be created from now on
//                                   (names are recorded a batch ahead)
//   U <staged>                      ... but it was not: the name was taken
//   M <directory>                   a directory is about to be created
//   S <n> <R|N> <size> <target> <staged>
//                                   member n is staged: R replaces a file,
//                                   N adds one; "*" for a staged file that
//                                   has no name (gone when the run ends)
//   C                               the list is complete and on the disk
//   T <n>                           member n is in place: its original in
//                                   the backup, its staged file on the target
//   X                               every step is done
//
// A step costs less than a write: the S records go out together with C
// (before it only the staged files' names matter), a member's two renames
// share its T mark, and the marks go out a few kilobytes at a time; where
// the process stopped before a mark went out, the staged file, the target
// and the backup file on the disk say which renames were done.
//
// Paths are written relative to the game directory with "\" between
// names, with bytes below "!", "%" and DEL written as %XX. Read back, each
// must name something below the game directory (files/path_utils.h:
// is_contained_path) and every record must be one of those above: the
// game directory may be written by others, and a journal or a list that
// is not all ours is not acted on at all. Our own format because it has to be appended to one line
// at a time and read back after a crash that may have cut its last line:
// a line without its newline is ignored, which no general format gives.
// The backup's list is the same kind of text:
//
//   QMBACKUP 1
//   R <n> <target>                  the original of <target> is backup file n
//   A <target>                      the patch added <target>
//   M <directory>                   the patch made <directory>
//
// An undo renames the list to UNDO.LST before it moves anything back, so
// that an undo that was stopped half way is known as one: the game is then
// part old, part new, and the backup still holds what is missing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/staging.h"

// The names the patch keeps in the game directory: plain 8.3 names that the
// packer refuses as members, so that no payload can take them.
constexpr const char* JOURNAL_NAME = "QMPATCH.JNL";
constexpr const char* BACKUP_NAME = "QMPATCH.BAK";
// Inside the backup directory: its list, and the list of a backup that is
// being discarded.
constexpr const char* BACKUP_LIST_NAME = "BACKUP.LST";
constexpr const char* DISCARD_LIST_NAME = "DISCARD.LST";
// The backup's list while an undo is putting it back.
constexpr const char* UNDO_LIST_NAME = "UNDO.LST";

// True for a member name the payload may not hold: the journal's, the
// backup's, or one of the staged files' ("~QM" and eight hex digits ".TMP"),
// in any case.
bool Is_Reserved_Member_Name(const char* name);

// Test hooks. `step` is called at each numbered step of a patch, from 1 on:
// before each staged file is created, after each is listed, once the list is
// flushed, before and after each rename of the commit, and at its end; a test
// ends or pauses the process there. `rename` is asked before the n-th rename
// (from 1, of the commit or a roll back) and fails it by giving false.
// `staged` is called after the n-th member was staged. `undo_mark` is
// asked before an undo renames the backup's list to mark itself begun, and
// fails that rename by giving false, as a read-only mount would.
struct JournalHooks {
  void (*step)(int number, void* context) = nullptr;
  bool (*rename)(int number, void* context) = nullptr;
  void (*staged)(int count, void* context) = nullptr;
  bool (*undo_mark)(void* context) = nullptr;
  void* context = nullptr;
};
// Installs the hooks of the patches that follow (null for none).
void Set_Journal_Hooks(const JournalHooks* hooks);
// Caps the unnamed staged files a patch that begins later may hold (a test
// gives 0 to have every staged file named, or a few to have both kinds);
// the system's own cap holds as well.
void Limit_Unnamed_Staging(size_t room);
// Caps how many of them the process holds itself, and each keeper that holds
// more (files/unnamed_keeper.h), so that a test meets keepers with a few.
void Limit_Unnamed_Held(size_t per_process);

// A file that could not be put back, and where its original is kept.
struct Unrestored {
  std::string target;
  std::string backup;
};

// How a commit, a roll back of a journal found at start, or an undo ended.
struct JournalOutcome {
  enum Kind {
    NOTHING,              // recovery: no journal; undo: no backup to restore
    DONE,                 // committed, completed or undone
    ROLLED_BACK,          // every step undone: the game is as it was
    ROLLBACK_INCOMPLETE,  // some originals could not be put back
    REFUSED,              // nothing was done, for the reason below
  };
  enum Refusal {
    NOT_REFUSED,
    DAMAGED,     // the journal or the backup's list is not one this program wrote
    NOT_MARKED,  // the undo could not rename the backup's list to UNDO.LST, or flush that
    NOT_OWN,     // the journal, the backup or a list of it is a link, not a plain file or
                 // directory, or another user's
  };
  Kind kind = NOTHING;
  Refusal refusal = NOT_REFUSED;
  // The target whose step failed, when a commit failed.
  std::string failed_target;
  std::vector<Unrestored> unrestored;
};

// The records of a journal's text, as a recovery reads them: false, with
// nothing to act on, unless every record is well formed and every name in
// it lies below the game directory. Names are given relative to it, with
// "\" between them; an unnamed staged file has an empty name. A last line
// without its newline was cut by a crash and is left out.
struct JournalRecords {
  struct Staged {
    bool replaces = false;
    int64_t size = 0;
    std::string target;
    std::string staged;
    bool placed = false;  // its T mark is there
  };
  std::vector<std::string> pending;      // staged files that may exist, not listed
  std::vector<std::string> directories;  // directories that may have been made
  std::vector<Staged> staged;
  bool listed = false;    // C: the list was complete
  bool finished = false;  // X: every step was done
};
bool Read_Journal_Text(const std::string& text, JournalRecords* records);

// The records of a backup's list, the same way: false unless every one is
// well formed and names something below the game directory. A replaced
// file's original is backup file `number`, which the program names itself.
struct BackupRecord {
  enum Kind { REPLACED, ADDED, MADE };
  Kind kind = ADDED;
  size_t number = 0;
  std::string target;
};
bool Read_Backup_List(const std::string& text, std::vector<BackupRecord>* records);

// Tells whether a staged file holds what its target should get; the install
// run checks it against the patch's own record of its members.
using StagedCheck = bool (*)(const std::string& staged, const std::string& target, void* context);

// The patch of one game directory, given in the host's form ending in its
// separator.
class PatchJournal : public StagingWitness {
 public:
  explicit PatchJournal(const std::string& game_directory);
  ~PatchJournal();
  PatchJournal(const PatchJournal&) = delete;
  PatchJournal& operator=(const PatchJournal&) = delete;

  // Creates the journal; false when the game directory can't take it.
  bool begin();
  bool active() const { return journal_open_; }

  // Staging. Each is recorded before the thing it names exists: `will_create`
  // (or next_staging_path, which records names a batch ahead) before a
  // staged file is made, `will_make_directory` before a directory is;
  // `staged` once a member's staged file is written and closed.
  bool will_create(const std::string& staged);
  bool next_staging_path(const std::string& directory, std::string* path) override;
  // The file at `path`, given by one of those, could not be made, so what
  // is at that name is not this patch's to remove.
  void did_not_create(const std::string& path) override;
  bool will_make_directory(const std::string& directory);
  bool staged(const std::string& target, const std::string& staged, int64_t size, bool replaces);
  // Where the system has them, a staged file may have no name at all
  // (files/staging.h), while the run holds its handle; nothing of it then
  // outlives a run that dies. `may_hold_unnamed` says whether one more may
  // be held, by this process or, past what it may hold open, by a keeper
  // that it starts then (files/unnamed_keeper.h); `create_unnamed` makes
  // one in `directory` (NO_FILE where it can't), and `staged_unnamed` takes
  // its handle once it is written, to place it on its target at the commit
  // (closed either way).
  bool may_hold_unnamed();
  FileHandle create_unnamed(const std::string& directory, unsigned mode);
  // Counts, as create_unnamed does, one that was made elsewhere and is
  // taken for a staged file; gives `handle` back.
  FileHandle adopt_unnamed(FileHandle handle);
  bool staged_unnamed(const std::string& target, FileHandle handle, int64_t size, bool replaces);

  // Removes what staging made (staged files, directories) and the journal;
  // the game is as it was.
  void abandon();

  // Removes the backup of the patch before, flushes the journal, moves the
  // originals into the backup and the staged files over their targets,
  // writes the backup's list and removes the journal. On a failure every
  // step done is undone: ROLLED_BACK (failed_target names the file, or the
  // backup directory when the old backup could not be removed), or
  // ROLLBACK_INCOMPLETE naming what could not be put back (the journal then
  // stays for the next start to try again).
  JournalOutcome commit();

  struct State;

 private:
  void list_staged(const std::string& target, const std::string& staged, FileHandle unnamed, int64_t size,
                   bool replaces);
  std::string game_;
  State* state_;
  bool journal_open_ = false;
};

// At start: a journal left in the game directory is rolled back, or
// completed when every staged file still to be placed is there and passes
// `check` (none given: always rolled back). NOTHING when there is no
// journal; REFUSED, with nothing touched, when it is not one this program
// wrote (DAMAGED) or it, the backup or a list of the backup is not this
// user's own (NOT_OWN, failed_target naming it).
JournalOutcome Recover_Patch(const std::string& game_directory, StagedCheck check = nullptr,
                             void* context = nullptr);

// What Recover_Patch would find, with nothing done: true when a journal it
// would roll back or complete is there; false otherwise, with `refusal`
// REFUSED, as Recover_Patch would give it, where it would refuse to act.
bool Journal_Left(const std::string& game_directory, JournalOutcome* refusal);

// True when the game directory holds the backup of an earlier patch, one
// whose undo was begun included.
bool Has_Patch_Backup(const std::string& game_directory);

// True when an undo of the patch was begun and not finished: some files may
// be back at the old version and others not. Undo_Patch finishes it.
bool Undo_Unfinished(const std::string& game_directory);

// The files an undo would put back or remove, as paths below the game
// directory with "\" between names, in the backup's order.
std::vector<std::string> Undo_Targets(const std::string& game_directory);

// Removes the backup of an earlier patch, as the next patch's commit does
// first; safe to stop at any point and run again. False, with nothing
// removed, while an undo of it is unfinished: the backup holds originals
// that are nowhere else.
bool Discard_Patch_Backup(const std::string& game_directory);

// What an undo did with one entry of the backup's list, for whoever keeps a
// record of it. `backup` is where a file's original is kept, for RESTORED
// and NOT_RESTORED; empty otherwise.
enum class UndoStep {
  RESTORED,           // the original is back on its target
  NOT_RESTORED,       // ... it could not be moved back
  REMOVED,            // a file the patch added is gone
  NOT_REMOVED,        // ... it could not be removed
  DIRECTORY_REMOVED,  // a directory the patch made is gone
  DIRECTORY_KEPT,     // ... it holds files the patch did not make
};
using UndoWatch = void (*)(UndoStep step, const std::string& target, const std::string& backup, void* context);

// Puts back the files the last patch replaced, removes those it added and
// the directories it made, and removes the backup. NOTHING when there is no
// backup; REFUSED, with nothing moved, when its list is not one this
// program wrote (DAMAGED), it or the backup is not this user's own
// (NOT_OWN), or the undo could not be marked as begun (NOT_MARKED); ROLLBACK_INCOMPLETE names what could not be put back (the backup
// then stays, so that another undo can finish the work). `watch`, when
// given, is told of each step; what an undo that was stopped already did
// is not told again. The step hook is called once the undo is marked as
// begun and after each file or directory it deals with.
JournalOutcome Undo_Patch(const std::string& game_directory, UndoWatch watch = nullptr, void* context = nullptr);
