// The journal in a game directory that others may write: what is found
// under the patch's own names is used only when it is this user's own
// plain file or directory, and what the patch makes there is this user's
// alone. Every case keeps a victim's file or directory beside the game and
// checks it byte for byte afterwards.
#include "installer/journal/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_handles.h"
#include "files/host_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"

namespace {

const TreeSnapshot GAME = {{"GAME.EXE", "old game"}, {"DATA", "<dir>"}, {"DATA/MAP.DAT", "old map"}};
const TreeSnapshot VICTIM = {{"BACKUP.LST", "QMBACKUP 1\nR 0 GAME.EXE\n"}, {"00000000", "the victim's own"}};
constexpr uid_t SOMEONE_ELSE = 4242;

class Confined : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = temp_.path() + "game/";
    victim_ = temp_.path() + "victim";
    write_tree(game_, GAME);
    write_tree(victim_, VICTIM);
  }
  // Nothing changed: the game as it is now, and the victim as it was.
  void expect_untouched(const TreeSnapshot& game, const std::string& what) {
    EXPECT_EQ(tree_difference(game, snapshot_tree(game_)), "") << what;
    EXPECT_EQ(tree_difference(VICTIM, snapshot_tree(victim_)), "") << what;
  }
  static bool root() { return ::geteuid() == 0; }

  TempDir temp_;
  std::string game_;
  std::string victim_;
};

TEST_F(Confined, AJournalThatIsALinkADirectoryOrAnotherUsersIsRefusedNamedAndNeverWrittenThrough) {
  const std::string journal = game_ + JOURNAL_NAME;
  const std::string victim_file = victim_ + "/00000000";
  struct Case {
    const char* name;
    void (*plant)(const std::string& journal, const std::string& victim);
  } cases[] = {
      {"link", [](const std::string& j, const std::string& v) { ASSERT_EQ(::symlink(v.c_str(), j.c_str()), 0); }},
      {"directory", [](const std::string& j, const std::string&) { ASSERT_EQ(::mkdir(j.c_str(), 0700), 0); }},
      {"another's", [](const std::string& j, const std::string&) {
         write_whole_file(j, "QMJOURNAL 1\nS 0 N 3 GAME.EXE *\nC\nT 0\n");
         ASSERT_EQ(::chown(j.c_str(), SOMEONE_ELSE, SOMEONE_ELSE), 0);
       }},
  };
  for (const Case& c : cases) {
    if (std::string(c.name) == "another's" && !root()) continue;
    c.plant(journal, victim_file);
    const TreeSnapshot planted = snapshot_tree(game_);
    const JournalOutcome outcome = Recover_Patch(game_);
    EXPECT_EQ(outcome.kind, JournalOutcome::REFUSED) << c.name;
    EXPECT_EQ(outcome.refusal, JournalOutcome::NOT_OWN) << c.name;
    EXPECT_EQ(outcome.failed_target, journal) << c.name;
    // Nor does a new journal go through it.
    PatchJournal patch(game_);
    EXPECT_FALSE(patch.begin()) << c.name;
    expect_untouched(planted, c.name);
    ::unlink(journal.c_str());
    ::rmdir(journal.c_str());
  }
}

TEST_F(Confined, ABackupOrAListOfItThatIsALinkOrAnotherUsersIsNeitherUndoneNorDiscarded) {
  const std::string backup = game_ + BACKUP_NAME;
  const std::string list = backup + "/" + BACKUP_LIST_NAME;
  struct Case {
    const char* name;
    bool needs_root;
    std::string target;  // what the refusal names
  };
  const Case cases[] = {
      {"backup a link", false, backup},
      {"backup another's", true, backup},
      {"list a link", false, list},
      {"list another's", true, list},
  };
  for (const Case& c : cases) {
    if (c.needs_root && !root()) continue;
    const std::string name = c.name;
    if (name == "backup a link") {
      ASSERT_EQ(::symlink(victim_.c_str(), backup.c_str()), 0);
    } else {
      write_tree(backup, {{"00000000", "old game"}});
      if (name == "backup another's") {
        write_whole_file(list, "QMBACKUP 1\nR 0 GAME.EXE\n");
        ASSERT_EQ(::chown(backup.c_str(), SOMEONE_ELSE, SOMEONE_ELSE), 0);
      } else if (name == "list a link") {
        ASSERT_EQ(::symlink((victim_ + "/BACKUP.LST").c_str(), list.c_str()), 0);
      } else {
        write_whole_file(list, "QMBACKUP 1\nR 0 GAME.EXE\n");
        ASSERT_EQ(::chown(list.c_str(), SOMEONE_ELSE, SOMEONE_ELSE), 0);
      }
    }
    const TreeSnapshot planted = snapshot_tree(game_);
    for (JournalOutcome outcome : {Undo_Patch(game_), Recover_Patch(game_)}) {
      EXPECT_EQ(outcome.kind, JournalOutcome::REFUSED) << name;
      EXPECT_EQ(outcome.refusal, JournalOutcome::NOT_OWN) << name;
      EXPECT_EQ(outcome.failed_target, c.target) << name;
    }
    EXPECT_FALSE(Discard_Patch_Backup(game_)) << name;
    expect_untouched(planted, name);
    ::unlink(backup.c_str());
    write_tree(game_, GAME);
  }
}

// The modes of the journal and of the backup, looked at while they are
// there: at the commit's first step, the journal; once it is done, the
// backup.
struct Modes {
  std::string game;
  mode_t journal = 0;
};
void look_at_journal(int, void* context) {
  Modes* modes = static_cast<Modes*>(context);
  struct stat st;
  if (modes->journal == 0 && ::lstat((modes->game + JOURNAL_NAME).c_str(), &st) == 0) modes->journal = st.st_mode;
}

TEST_F(Confined, TheJournalTheBackupAndItsListAreThisUsersAlone) {
  const mode_t before = ::umask(0);  // what a shared game's players may have
  Modes modes{game_};
  JournalHooks hooks;
  hooks.step = look_at_journal;
  hooks.context = &modes;
  Set_Journal_Hooks(&hooks);
  PatchJournal patch(game_);
  ASSERT_TRUE(patch.begin());
  const std::string target = game_ + "GAME.EXE";
  const std::string staged = game_ + "~qm00000001.tmp";
  ASSERT_TRUE(patch.will_create(staged));
  write_whole_file(staged, "new game");
  ASSERT_TRUE(patch.staged(target, staged, 8, true));
  EXPECT_EQ(patch.commit().kind, JournalOutcome::DONE);
  Set_Journal_Hooks(nullptr);
  ::umask(before);
  struct stat st;
  EXPECT_EQ(modes.journal & 07777, 0600u);
  ASSERT_EQ(::lstat((game_ + BACKUP_NAME).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::lstat((game_ + BACKUP_NAME + "/" + BACKUP_LIST_NAME).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Undo_Patch(game_).kind, JournalOutcome::DONE);
  EXPECT_EQ(tree_difference(GAME, snapshot_tree(game_)), "");
}

// A subdirectory of the game swapped for a link to the victim's directory
// while the patch goes on: the real one is moved aside (to DATA.X), and
// DATA names the victim's directory from then on.
const TreeSnapshot VICTIM_DATA = {{"MAP.DAT", "the victim's map"}, {"NEW.DAT", "the victim's new"}};

class Swapped : public Confined {
 public:
  void swap() {
    ASSERT_EQ(::rename((game_ + "DATA").c_str(), (game_ + "DATA.X").c_str()), 0);
    ASSERT_EQ(::symlink(victim_.c_str(), (game_ + "DATA").c_str()), 0);
  }

 protected:
  void SetUp() override {
    Confined::SetUp();
    write_tree(victim_, VICTIM_DATA);
  }
  void TearDown() override { Set_Journal_Hooks(nullptr); }
  // GAME.EXE and DATA/MAP.DAT replaced, DATA/NEW.DAT added (unnamed where
  // `unnamed`), each staged as the tree copy does.
  void stage(PatchJournal& journal, bool unnamed) {
    ASSERT_TRUE(journal.begin());
    int n = 0;
    for (const char* below : {"GAME.EXE", "DATA/MAP.DAT", "DATA/NEW.DAT"}) {
      const std::string target = game_ + below;
      const std::string bytes = std::string("new ") + below;
      const bool replaces = host_kind(target) == HostKind::FILE;
      if (unnamed && !replaces) {
        FileHandle h = journal.create_unnamed(game_ + "DATA/", 0644);
        ASSERT_NE(h, NO_FILE);
        ASSERT_EQ(Write_File(h, bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
        ASSERT_TRUE(journal.staged_unnamed(target, h, static_cast<int64_t>(bytes.size()), replaces));
        continue;
      }
      const std::string staged = target.substr(0, target.rfind('/') + 1) + "~qm0000000" + std::to_string(++n) + ".tmp";
      ASSERT_TRUE(journal.will_create(staged));
      write_whole_file(staged, bytes);
      ASSERT_TRUE(journal.staged(target, staged, static_cast<int64_t>(bytes.size()), replaces));
    }
  }
  // The victim is as it was, and the game (its real DATA, wherever it is
  // now) wholly old or wholly new as `outcome` says.
  void expect_truthful(const JournalOutcome& outcome, const std::string& what) {
    EXPECT_EQ(tree_difference(VICTIM_DATA, snapshot_tree(victim_)), "") << what;
    const std::string data = host_kind(game_ + "DATA.X") == HostKind::DIRECTORY ? "DATA.X/" : "DATA/";
    const std::string game = read_whole_file(game_ + "GAME.EXE");
    const std::string map = read_whole_file(game_ + data + "MAP.DAT");
    const bool added = host_kind(game_ + data + "NEW.DAT") == HostKind::FILE;
    if (outcome.kind == JournalOutcome::DONE) {
      EXPECT_EQ(game, "new GAME.EXE") << what;
      EXPECT_EQ(map, "new DATA/MAP.DAT") << what;
      EXPECT_TRUE(added) << what;
    } else if (outcome.kind == JournalOutcome::ROLLED_BACK) {
      EXPECT_EQ(game, "old game") << what;
      EXPECT_EQ(map, "old map") << what;
      EXPECT_FALSE(added) << what;
    } else {
      EXPECT_EQ(outcome.kind, JournalOutcome::ROLLBACK_INCOMPLETE) << what;
      EXPECT_FALSE(outcome.unrestored.empty()) << what;
    }
  }
};

struct SwapAt {
  int at;
  Swapped* test;
  bool swapped = false;
};

TEST_F(Swapped, ASubdirectorySwappedForALinkAtAnyStepOfTheCommitIsNeverGoneThrough) {
  for (bool unnamed : {false, true}) {
    for (int k = 6; k <= 16; ++k) {
      const std::string what = std::to_string(k) + (unnamed ? " unnamed" : " named");
      SetUp();
      SwapAt at{k, this};
      JournalHooks hooks;
      hooks.step = [](int n, void* c) {
        SwapAt* s = static_cast<SwapAt*>(c);
        if (n == s->at && !s->swapped) {
          s->swapped = true;
          s->test->swap();
        }
      };
      hooks.context = &at;
      Set_Journal_Hooks(&hooks);
      Limit_Unnamed_Staging(unnamed ? SIZE_MAX : 0);
      JournalOutcome outcome;
      {
        PatchJournal journal(game_);
        stage(journal, unnamed);
        outcome = journal.commit();
      }
      Set_Journal_Hooks(nullptr);
      Limit_Unnamed_Staging(SIZE_MAX);
      EXPECT_TRUE(at.swapped) << what;
      expect_truthful(outcome, what);
      ::unlink((game_ + "DATA").c_str());
    }
  }
}

TEST_F(Swapped, ASubdirectorySwappedForALinkDuringTheRollBackIsNeverGoneThrough) {
  // Five renames: two for GAME.EXE, two for DATA/MAP.DAT, the fifth places
  // DATA/NEW.DAT and fails; the roll back's first puts MAP.DAT's original
  // back, and the directory is swapped just before it.
  Limit_Unnamed_Staging(0);
  SwapAt at{6, this};
  JournalHooks hooks;
  hooks.rename = [](int n, void* c) {
    SwapAt* s = static_cast<SwapAt*>(c);
    if (n == s->at) {
      s->swapped = true;
      s->test->swap();
    }
    return n != 5;
  };
  hooks.context = &at;
  Set_Journal_Hooks(&hooks);
  JournalOutcome outcome;
  {
    PatchJournal journal(game_);
    stage(journal, false);
    outcome = journal.commit();
  }
  Set_Journal_Hooks(nullptr);
  Limit_Unnamed_Staging(SIZE_MAX);
  EXPECT_TRUE(at.swapped);
  EXPECT_EQ(outcome.kind, JournalOutcome::ROLLED_BACK);
  expect_truthful(outcome, "roll back");
}

TEST_F(Swapped, ASubdirectorySwappedForALinkBeforeTheUndoIsNotUndoneThroughAndTheUndoSaysWhatIsLeft) {
  Limit_Unnamed_Staging(0);
  {
    PatchJournal journal(game_);
    stage(journal, false);
    ASSERT_EQ(journal.commit().kind, JournalOutcome::DONE);
  }
  Limit_Unnamed_Staging(SIZE_MAX);
  swap();
  const JournalOutcome outcome = Undo_Patch(game_);
  EXPECT_EQ(tree_difference(VICTIM_DATA, snapshot_tree(victim_)), "");
  ASSERT_EQ(outcome.kind, JournalOutcome::ROLLBACK_INCOMPLETE);
  ASSERT_EQ(outcome.unrestored.size(), 2u);
  EXPECT_EQ(outcome.unrestored[0].target, game_ + "DATA/NEW.DAT");
  EXPECT_EQ(outcome.unrestored[1].target, game_ + "DATA/MAP.DAT");
  EXPECT_EQ(read_whole_file(outcome.unrestored[1].backup), "old map");
  EXPECT_EQ(read_whole_file(game_ + "GAME.EXE"), "old game");
}

}  // namespace
