// The journal on its own: a commit and its undo, a rename that fails at
// every point of a commit, a process killed at every step, and the names a
// payload may not take. Every case compares the whole game tree.
#include "installer/journal/journal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diag/process.h"
#include "files/host_files.h"
#include "tests/support/kill_self.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"

namespace {

const TreeSnapshot OLD_TREE = {
    {"GAME.EXE", "old game"}, {"DATA", "<dir>"}, {"DATA/MAP.DAT", "old map"}, {"README.TXT", "old notes"}};

struct Member {
  std::string path;  // below the game directory
  std::string bytes;
};
const std::vector<Member> PATCH = {
    {"GAME.EXE", "new game, longer than the old one"},
    {"DATA/MAP.DAT", "new map"},
    {"DATA/NEW.DAT", "added"},
    {"README.TXT", ""},
    {"EXTRA.DLL", "added too"},
};

TreeSnapshot new_tree() {
  TreeSnapshot tree = OLD_TREE;
  for (const Member& m : PATCH) tree[m.path] = m.bytes;
  return tree;
}

// The tree without what the patch keeps for an undo.
TreeSnapshot game_files(TreeSnapshot tree) {
  for (auto it = tree.begin(); it != tree.end();)
    it = it->first.rfind(BACKUP_NAME, 0) == 0 ? tree.erase(it) : std::next(it);
  return tree;
}

std::string host(const std::string& game, const std::string& below) {
  std::string path = game + below;
  for (char& c : path)
    if (c == '/') c = host_separator();
  return path;
}

std::string staged_name(const std::string& target, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "~qm%08X.tmp", static_cast<unsigned>(n));
  return target.substr(0, target.find_last_of("\\/") + 1) + name;
}

// Stages every member as the tree copy does: named in the journal before it
// exists, listed once written.
bool stage_all(PatchJournal& journal, const std::string& game) {
  int n = 0;
  for (const Member& m : PATCH) {
    const std::string target = host(game, m.path);
    const std::string staged = staged_name(target, ++n);
    if (!journal.will_create(staged)) return false;
    write_whole_file(staged, m.bytes);
    const bool replaces = host_kind(target) == HostKind::FILE;
    if (!journal.staged(target, staged, static_cast<int64_t>(m.bytes.size()), replaces)) return false;
  }
  return true;
}

JournalOutcome patch(const std::string& game) {
  PatchJournal journal(game);
  if (!journal.begin() || !stage_all(journal, game)) return JournalOutcome();
  return journal.commit();
}

// Death tests on win32 run the test again in a new process, which finds the
// directories of the test that started it through the environment.
const char* const ROOT_VARIABLE = "QM_JOURNAL_TEST_ROOT";

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = get_environment(ROOT_VARIABLE);
    if (root_.empty()) root_ = temp_.path();
    set_environment_variable(ROOT_VARIABLE, root_.c_str());
  }
  void TearDown() override {
    Set_Journal_Hooks(nullptr);
    set_environment_variable(ROOT_VARIABLE, nullptr);
  }
  // A game directory holding the old tree, fresh for each case.
  std::string game(const std::string& name) {
    const std::string dir = root_ + name;
    write_tree(dir, OLD_TREE);
    return dir + host_separator();
  }
  static std::string get_environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
  }

  TempDir temp_;
  std::string root_;
};

TEST_F(Journal, ACommitReplacesAndAddsKeepsABackupAndUndoPutsBackEveryByte) {
  const std::string dir = game("commit");
  ASSERT_EQ(patch(dir).kind, JournalOutcome::DONE);
  const TreeSnapshot after = snapshot_tree(dir);
  EXPECT_EQ(tree_difference(new_tree(), game_files(after)), "");
  // The originals were moved, not copied: three of them and the list.
  EXPECT_EQ(after.count(std::string(BACKUP_NAME) + "/" + BACKUP_LIST_NAME), 1u);
  EXPECT_EQ(after.size() - game_files(after).size(), 1u + 1u + 3u);
  EXPECT_TRUE(Has_Patch_Backup(dir));

  EXPECT_EQ(Undo_Patch(dir).kind, JournalOutcome::DONE);
  EXPECT_EQ(tree_difference(OLD_TREE, snapshot_tree(dir)), "");
  EXPECT_EQ(Undo_Patch(dir).kind, JournalOutcome::NOTHING);
}

TEST_F(Journal, TheNextPatchDiscardsTheBackupOfTheLastOne) {
  const std::string dir = game("next");
  ASSERT_EQ(patch(dir).kind, JournalOutcome::DONE);
  EXPECT_TRUE(Discard_Patch_Backup(dir));
  EXPECT_EQ(tree_difference(new_tree(), snapshot_tree(dir)), "");
  EXPECT_EQ(Undo_Patch(dir).kind, JournalOutcome::NOTHING);
}

TEST_F(Journal, AStageThatIsAbandonedLeavesTheGameAsItWas) {
  const std::string dir = game("abandon");
  PatchJournal journal(dir);
  ASSERT_TRUE(journal.begin());
  ASSERT_TRUE(stage_all(journal, dir));
  journal.abandon();
  EXPECT_EQ(tree_difference(OLD_TREE, snapshot_tree(dir)), "");
}

struct FailFrom {
  int first;  // the first rename that fails
  int last;   // the last one
};
bool fail_renames(int n, void* context) {
  const FailFrom* f = static_cast<const FailFrom*>(context);
  return n < f->first || n > f->last;
}

JournalOutcome patch_failing(const std::string& dir, FailFrom fail) {
  JournalHooks hooks;
  hooks.rename = fail_renames;
  hooks.context = &fail;
  Set_Journal_Hooks(&hooks);
  const JournalOutcome outcome = patch(dir);
  Set_Journal_Hooks(nullptr);
  return outcome;
}

TEST_F(Journal, ARenameThatFailsAnywhereInTheCommitRollsEveryStepBack) {
  // Three originals to move and five staged files to place: renames 1 to 8.
  for (int n = 1; n <= 8; ++n) {
    const std::string dir = game("rename" + std::to_string(n));
    const JournalOutcome outcome = patch_failing(dir, {n, n});
    EXPECT_EQ(outcome.kind, JournalOutcome::ROLLED_BACK) << n;
    EXPECT_FALSE(outcome.failed_target.empty()) << n;
    EXPECT_EQ(tree_difference(OLD_TREE, snapshot_tree(dir)), "") << n;
  }
}

TEST_F(Journal, ARollBackThatCannotPutAFileBackSaysWhereItsBackupIsAndTheNextStartFinishes) {
  const std::string dir = game("stuck");
  // The fourth rename places DATA/MAP.DAT's staged file; it and every rename
  // after it fail, so the roll back can't put GAME.EXE and MAP.DAT back.
  const JournalOutcome outcome = patch_failing(dir, {4, 1000});
  ASSERT_EQ(outcome.kind, JournalOutcome::ROLLBACK_INCOMPLETE);
  ASSERT_EQ(outcome.unrestored.size(), 2u);
  EXPECT_EQ(outcome.unrestored[0].target, host(dir, "DATA/MAP.DAT"));
  EXPECT_EQ(read_whole_file(outcome.unrestored[0].backup), "old map");
  EXPECT_EQ(outcome.unrestored[1].target, host(dir, "GAME.EXE"));
  EXPECT_EQ(read_whole_file(outcome.unrestored[1].backup), "old game");
  EXPECT_TRUE(file_exists(dir + JOURNAL_NAME));
  // A patch that never completed is not one to undo.
  EXPECT_FALSE(Has_Patch_Backup(dir));

  EXPECT_EQ(Recover_Patch(dir).kind, JournalOutcome::ROLLED_BACK);
  EXPECT_EQ(tree_difference(OLD_TREE, snapshot_tree(dir)), "");
}

// What an undo tells, one line a step: the kind and the path below the game.
void tell_step(UndoStep step, const std::string& target, const std::string&, void* context) {
  static const char* const names[] = {"restored",          "not restored",  "removed",
                                      "not removed",       "directory removed", "directory kept"};
  auto* told = static_cast<std::vector<std::string>*>(context);
  const std::string& game = told->front();
  told->push_back(std::string(names[static_cast<int>(step)]) + " " + target.substr(game.size()));
}

TEST_F(Journal, AnUndoTellsEachStepAndOneThatStoppedHalfWayIsFinishedByTheNext) {
  const std::string dir = game("told");
  // The patch makes a directory, where the player then puts a file of
  // their own.
  PatchJournal journal(dir);
  ASSERT_TRUE(journal.begin());
  const std::string made = host(dir, "MODS");
  ASSERT_TRUE(journal.will_make_directory(made));
  ASSERT_TRUE(host_make_directory(made));
  ASSERT_TRUE(stage_all(journal, dir));
  ASSERT_EQ(journal.commit().kind, JournalOutcome::DONE);
  write_whole_file(host(dir, "MODS/MINE.DAT"), "the player's");

  // The second rename of the undo (DATA/MAP.DAT's original) fails: the
  // rest is done, and the backup stays for the next try.
  JournalHooks hooks;
  hooks.rename = fail_renames;
  FailFrom second{2, 2};
  hooks.context = &second;
  Set_Journal_Hooks(&hooks);
  std::vector<std::string> told = {dir};
  const JournalOutcome stopped = Undo_Patch(dir, tell_step, &told);
  Set_Journal_Hooks(nullptr);
  EXPECT_EQ(stopped.kind, JournalOutcome::ROLLBACK_INCOMPLETE);
  const std::string sep(1, host_separator());
  EXPECT_EQ(told, (std::vector<std::string>{dir, "removed EXTRA.DLL", "restored README.TXT",
                                            "removed DATA" + sep + "NEW.DAT", "not restored DATA" + sep + "MAP.DAT",
                                            "restored GAME.EXE", "directory kept MODS"}));
  EXPECT_TRUE(Has_Patch_Backup(dir));

  // The next undo tells only what was left, and finishes.
  told = {dir};
  EXPECT_EQ(Undo_Patch(dir, tell_step, &told).kind, JournalOutcome::DONE);
  EXPECT_EQ(told, (std::vector<std::string>{dir, "restored DATA" + sep + "MAP.DAT", "directory kept MODS"}));
  TreeSnapshot expected = OLD_TREE;
  expected["MODS"] = "<dir>";
  expected["MODS/MINE.DAT"] = "the player's";
  EXPECT_EQ(tree_difference(expected, snapshot_tree(dir)), "");
}

// Compares a staged file with the member it stands for.
bool staged_as_patched(const std::string& staged, const std::string& target, void* context) {
  const std::string& game = *static_cast<const std::string*>(context);
  for (const Member& m : PATCH)
    if (host(game, m.path) == target) return read_whole_file(staged) == m.bytes;
  return false;
}

TEST_F(Journal, AProcessKilledAtAnyStepLeavesAGameThatRecoveryMakesWhollyOldOrWhollyNew) {
  // Five members staged (two steps each), the list flushed, three originals
  // moved (three steps each), two added files placed, the backup's list and
  // the journal's removal: 24 steps.
  const int steps = 24;
  for (int k = 1; k <= steps; ++k) {
    for (bool checked : {false, true}) {
      const std::string name = "kill" + std::to_string(k) + (checked ? "c" : "");
      const std::string dir = game(name);
      EXPECT_EXIT(run_until_killed_at_step(k, [&] { patch(dir); }), killed_by_kill_self, "") << name;
      std::string game_dir = dir;
      const JournalOutcome outcome =
          Recover_Patch(dir, checked ? staged_as_patched : nullptr, checked ? &game_dir : nullptr);
      const TreeSnapshot after = snapshot_tree(dir);
      const bool old = tree_difference(OLD_TREE, after).empty();
      const bool patched = tree_difference(new_tree(), game_files(after)).empty();
      EXPECT_TRUE(old || patched) << name << ": " << tree_difference(OLD_TREE, after);
      // Once the list is on the disk, a check that passes completes the
      // patch; without a check only a patch whose every file is in place
      // (the last three steps) is kept.
      if (checked && k > 10) {
        EXPECT_TRUE(patched) << name;
      }
      if (!checked && k < steps - 2) {
        EXPECT_TRUE(old) << name;
      }
      EXPECT_NE(outcome.kind, JournalOutcome::ROLLBACK_INCOMPLETE) << name;
      if (patched) {
        EXPECT_EQ(Undo_Patch(dir).kind, JournalOutcome::DONE) << name;
      }
      EXPECT_EQ(tree_difference(OLD_TREE, snapshot_tree(dir)), "") << name;
    }
  }
}

TEST_F(Journal, ACutLastLineIsIgnoredAndATextThatIsNoJournalIsLeftAlone) {
  const std::string dir = game("cut");
  const std::string staged = staged_name(host(dir, "GAME.EXE"), 7);
  write_whole_file(staged, "half");
  write_whole_file(dir + JOURNAL_NAME, "QMJOURNAL 1\nP " + staged.substr(dir.size()) + "\nS 0 R 4 GAME.EXE");
  EXPECT_EQ(Recover_Patch(dir).kind, JournalOutcome::ROLLED_BACK);
  EXPECT_EQ(tree_difference(OLD_TREE, snapshot_tree(dir)), "");

  write_whole_file(dir + JOURNAL_NAME, "something else\nP GAME.EXE\n");
  const JournalOutcome refused = Recover_Patch(dir);
  EXPECT_EQ(refused.kind, JournalOutcome::REFUSED);
  EXPECT_EQ(refused.refusal, JournalOutcome::DAMAGED);
  EXPECT_EQ(read_whole_file(host(dir, "GAME.EXE")), "old game");
}

// Names a journal or a backup's list may not hold, as they would be
// written there (escaped where a record needs it), each of which leads
// outside the game directory or to a name that is not what it seems.
// `victim` is the path of a file beside the game directory, in the host's
// form, and `game` the game directory.
std::vector<std::string> names_leading_out(const std::string& game, const std::string& victim) {
  const std::string beside = victim.substr(victim.find_last_of("\\/") + 1);
  std::string leading = victim;
  for (char& c : leading)
    if (c == '\\') c = '/';
  (void)game;
  return {
      victim,                              // absolute, in the host's form
      leading,                             // ... with "/" between names
      "\\" + beside,                       // from the root of the drive
      "C:\\" + beside,                     // a drive letter
      "C:" + beside,                       // ... relative to its current directory
      "..\\" + beside,                     // up and out
      "DATA\\..\\..\\" + beside,           // ... from a directory below
      "%2E%2E\\" + beside,                 // ... escaped
      "DATA/../../" + beside,              // ... with "/" between names
      "DATA\\\\MAP.DAT",                    // an empty name
      "DATA\\.\\MAP.DAT",                    // a "." name
      "DATA\\",                            // an empty name at the end
      "CON",                               // a device
      "data\\nul.txt",                     // ... with an extension, in any case
      "COM1",                              // ... numbered
      "LPT9.DAT",
      "GAME.EXE:stream",                   // a stream
      "GAME.EXE.",                         // a name Windows takes for another
      "GAME%00.EXE",                       // a NUL
  };
}

class Planted : public Journal {
 protected:
  void SetUp() override {
    Journal::SetUp();
    victim_ = root_ + "victim.txt";
    write_whole_file(victim_, "the victim's own");
  }
  // Nothing changed: the game (the planted file included) and the victim.
  void expect_untouched(const std::string& dir, const TreeSnapshot& before, const std::string& what) {
    EXPECT_EQ(tree_difference(before, snapshot_tree(dir)), "") << what;
    EXPECT_EQ(read_whole_file(victim_), "the victim's own") << what;
  }
  std::string victim_;
};

TEST_F(Planted, AJournalWithANameThatLeadsOutOfTheGameIsNotActedOnAtAll) {
  int n = 0;
  const std::string dir = game("journal");
  for (const std::string& bad : names_leading_out(dir, victim_)) {
    // Placed and added: a roll back would remove the target; and a staged
    // file and a directory that may have been made, which it would remove
    // as well. A good record beside it is not acted on either.
    const std::string staged = staged_name(host(dir, "README.TXT"), ++n);
    write_whole_file(staged, "staged");
    const std::string texts[] = {
        "QMJOURNAL 1\nP " + staged.substr(dir.size()) + "\nS 0 N 6 " + bad + " *\nC\nT 0\n",
        "QMJOURNAL 1\nP " + staged.substr(dir.size()) + "\nP " + bad + "\n",
        "QMJOURNAL 1\nP " + staged.substr(dir.size()) + "\nM " + bad + "\n",
        "QMJOURNAL 1\nP " + staged.substr(dir.size()) + "\nS 0 R 6 README.TXT " + bad + "\nC\n",
    };
    for (const std::string& text : texts) {
      write_whole_file(dir + JOURNAL_NAME, text);
      const TreeSnapshot before = snapshot_tree(dir);
      const JournalOutcome outcome = Recover_Patch(dir);
      EXPECT_EQ(outcome.kind, JournalOutcome::REFUSED) << text;
      EXPECT_EQ(outcome.refusal, JournalOutcome::DAMAGED) << text;
      expect_untouched(dir, before, text);
      JournalRecords read;
      EXPECT_FALSE(Read_Journal_Text(text, &read)) << text;
    }
    host_remove_file(staged);
  }
}

TEST_F(Planted, ABackupListWithANameThatLeadsOutOrABackupFileNotNamedByItsNumberIsNotUndone) {
  const std::string dir = game("list");
  ASSERT_TRUE(host_make_directory(dir + BACKUP_NAME));
  const std::string list = dir + BACKUP_NAME + host_separator() + BACKUP_LIST_NAME;
  write_whole_file(dir + BACKUP_NAME + host_separator() + "00000000", "the attacker's");
  std::vector<std::string> texts;
  for (const std::string& bad : names_leading_out(dir, victim_)) {
    // The good record first: the undo goes in reverse, so the bad one
    // would come first.
    texts.push_back("QMBACKUP 1\nA EXTRA.DLL\nR 0 " + bad + "\n");
    texts.push_back("QMBACKUP 1\nA EXTRA.DLL\nA " + bad + "\n");
    texts.push_back("QMBACKUP 1\nA EXTRA.DLL\nM " + bad + "\n");
  }
  for (const char* number : {"-1", "0x0", "00", "+0", "1e3", "1234567890", "..", "*", "%30"})
    texts.push_back(std::string("QMBACKUP 1\nA EXTRA.DLL\nR ") + number + " GAME.EXE\n");
  // And records that are none of the list's.
  texts.push_back("QMBACKUP 1\nA EXTRA.DLL\nD GAME.EXE\n");
  texts.push_back("QMBACKUP 1\nA EXTRA.DLL\nR 0\n");
  texts.push_back("QMBACKUP 1\nA EXTRA.DLL GAME.EXE\n");
  write_whole_file(host(dir, "EXTRA.DLL"), "added");
  for (const std::string& text : texts) {
    write_whole_file(list, text);
    const TreeSnapshot before = snapshot_tree(dir);
    EXPECT_TRUE(Undo_Targets(dir).empty()) << text;
    const JournalOutcome outcome = Undo_Patch(dir);
    EXPECT_EQ(outcome.kind, JournalOutcome::REFUSED) << text;
    EXPECT_EQ(outcome.refusal, JournalOutcome::DAMAGED) << text;
    expect_untouched(dir, before, text);
    std::vector<BackupRecord> read;
    EXPECT_FALSE(Read_Backup_List(text, &read)) << text;
  }
  // The same list with good names only is undone.
  write_whole_file(list, "QMBACKUP 1\nR 0 DATA/MAP.DAT\nA EXTRA.DLL\n");
  EXPECT_EQ(Undo_Targets(dir), (std::vector<std::string>{"DATA\\MAP.DAT", "EXTRA.DLL"}));
  EXPECT_EQ(Undo_Patch(dir).kind, JournalOutcome::DONE);
  TreeSnapshot expected = OLD_TREE;
  expected["DATA/MAP.DAT"] = "the attacker's";
  EXPECT_EQ(tree_difference(expected, snapshot_tree(dir)), "");
}

TEST(JournalNames, ThePatchsOwnNamesAreReservedInAnyCase) {
  struct Case {
    const char* name;
    bool reserved;
  } cases[] = {
      {"QMPATCH.JNL", true},     {"qmpatch.bak", true},   {"~qm0123ABCD.tmp", true},
      {"~QMdeadbeef.TMP", true}, {"~qm0123ABC.tmp", false}, {"~qm0123ABCG.tmp", false},
      {"QMPATCH.TXT", false},    {"GAME.EXE", false},     {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Is_Reserved_Member_Name(c.name), c.reserved) << c.name;
}

}  // namespace
