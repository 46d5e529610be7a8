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

}  // namespace
