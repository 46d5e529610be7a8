// The install run as all or nothing: a member that can't be staged, a rename
// that fails in the commit, the process killed at every step and run again,
// and the undo. Every case compares the whole game tree, names and bytes.
#include <gtest/gtest.h>

#include "files/path_utils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diag/process.h"
#include "files/temp_files.h"
#include "diag/message_box.h"
#include "files/directory_lock.h"
#include "files/host_files.h"
#include "installer/cli/install_exit_code.h"
#include "installer/discovery/discovery.h"
#include "installer/install_run.h"
#include "installer/journal/journal.h"
#include "installer/manifest/manifest.h"
#include "tests/install/install_fixture.h"
#include "tests/install/platform_fixture.h"
#include "tests/support/kill_self.h"
#include "tests/support/test_drive.h"
#include "tests/support/tree_snapshot.h"

namespace {

const char* const UNINSTALL = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmoor";

const TreeSnapshot OLD_TREE = {
    {"UNINST.EXE", "uninstaller"},   {"GAME.EXE", "game 1.00"},        {"README.TXT", "notes 1.00"},
    {"SCRIPT", "<dir>"},             {"SCRIPT/INTRO.SCR", "intro 1.00"}, {"SCRIPT/END.SCR", "end 1.00"},
    {"DATA", "<dir>"},               {"DATA/MAP.DAT", "map 1.00"},
};

// Five members replace a file (two renames each in the commit), three add
// one (one rename each, from its staging name): 13 renames.
std::string payload() {
  return make_library({
      lib2_member("GAME.EXE", pattern(70000, 3)),
      lib2_member("README.TXT", "notes 1.10"),
      lib2_member("NEW.DLL", pattern(3000, 4)),
      nested("SCRIPT.PL", {lib2_member("INTRO.SCR", "intro 1.10"), lib2_member("END.SCR", "end 1.10"),
                           lib2_member("NEW.SCR", "new scene")}),
      nested("DATA.PL", {lib2_member("MAP.DAT", pattern(9000, 5)), lib2_member("EMPTY.DAT", "")}),
  });
}
constexpr int MEMBERS = 8;
constexpr int RENAMES = 13;

TreeSnapshot new_tree() {
  TreeSnapshot tree = OLD_TREE;
  tree["GAME.EXE"] = pattern(70000, 3);
  tree["README.TXT"] = "notes 1.10";
  tree["NEW.DLL"] = pattern(3000, 4);
  tree["SCRIPT/INTRO.SCR"] = "intro 1.10";
  tree["SCRIPT/END.SCR"] = "end 1.10";
  tree["SCRIPT/NEW.SCR"] = "new scene";
  tree["DATA/MAP.DAT"] = pattern(9000, 5);
  tree["DATA/EMPTY.DAT"] = "";
  return tree;
}

// The tree without the backup the patch keeps for an undo.
TreeSnapshot without_backup(TreeSnapshot tree) {
  for (auto it = tree.begin(); it != tree.end();)
    it = it->first.rfind(BACKUP_NAME, 0) == 0 ? tree.erase(it) : std::next(it);
  return tree;
}

int write_image(const char* destination, void* context) {
  write_whole_file(destination, *static_cast<const std::string*>(context));
  return file_exists(destination) ? 1 : 0;
}

// The patch's own record of its members, as the build writes it.
Manifest patch_manifest() {
  Manifest manifest;
  manifest.marker = "GAME.EXE";
  const TreeSnapshot tree = new_tree();
  for (const char* path : {"GAME.EXE", "README.TXT", "NEW.DLL", "SCRIPT/INTRO.SCR", "SCRIPT/END.SCR",
                           "SCRIPT/NEW.SCR", "DATA/MAP.DAT", "DATA/EMPTY.DAT"}) {
    const std::string& bytes = tree.at(path);
    ManifestFile file;
    file.size = static_cast<uint32_t>(bytes.size());
    EXPECT_TRUE(sha256_of(bytes.data(), bytes.size(), &file.sha256));
    EXPECT_TRUE(manifest.add_member(path, file));
  }
  return manifest;
}

// Discovery takes `dir` as the game directory given while this lives.
class GameDirectoryGiven {
 public:
  explicit GameDirectoryGiven(const std::string& dir) {
    DiscoveryOptions where;
    where.game_dir = dir;
    before_ = Set_Discovery_Options(where);
  }
  ~GameDirectoryGiven() { Set_Discovery_Options(before_); }

 private:
  DiscoveryOptions before_;
};

// The lines an undo tells its observer, while this lives.
class UndoSteps {
 public:
  UndoSteps() {
    lines().clear();
    before_ = Set_Install_Observer(&OBSERVER);
  }
  ~UndoSteps() { Set_Install_Observer(before_); }
  UndoSteps(const UndoSteps&) = delete;
  UndoSteps& operator=(const UndoSteps&) = delete;

  static std::vector<std::string>& lines() {
    static std::vector<std::string> seen;
    return seen;
  }
  // Lines that start with `what` and end with `path`.
  // `path` is given in DOS form; a line spells it with the separators of
  // the game directory's path.
  static size_t count(const std::string& what, const std::string& path) {
    size_t n = 0;
    for (const std::string& line : lines()) {
      const std::string tail = line.size() >= path.size() ? line.substr(line.size() - path.size()) : std::string();
      if (line.rfind(what, 0) == 0 && path_as_shown("\\" + tail) == path_as_shown("\\" + path)) ++n;
    }
    return n;
  }
  static std::string all() {
    std::string text;
    for (const std::string& line : lines()) text += line + "\n";
    return text;
  }

 private:
  static void seen(const char* line) { lines().push_back(line); }
  static constexpr InstallObserver OBSERVER = {nullptr, nullptr, nullptr, nullptr, nullptr, seen};
  const InstallObserver* before_ = nullptr;
};

// Death tests on win32 run the test again in a new process, which finds the
// directories of the test that started it through the environment.
const char* const ROOT_VARIABLE = "QM_JOURNAL_RUN_ROOT";

class JournalRun : public HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    root_ = get_environment(ROOT_VARIABLE);
    if (root_.empty()) root_ = temp_.path();
    set_environment_variable(ROOT_VARIABLE, root_.c_str());
    environment_ = std::make_unique<TempEnvironment>(root_);
  }
  void TearDown() override {
    Set_Journal_Hooks(nullptr);
    Limit_Unnamed_Staging(SIZE_MAX);
    Limit_Unnamed_Held(SIZE_MAX);
    environment_.reset();
    set_environment_variable(ROOT_VARIABLE, nullptr);
    HeapTest::TearDown();
  }
  // A game directory holding the old tree, named by the uninstall entry.
  std::string game(const std::string& name) {
    const std::string dir = root_ + name;
    write_tree(dir, OLD_TREE);
    registry_.set_string(UNINSTALL, "UninstallString", dir + "/UNINST.EXE");
    return dir;
  }
  InstallResult install(RecordingHost* host = nullptr) {
    RecordingHost own;
    return Install_Patch_From(host ? host : &own, write_image, &payload_);
  }
  InstallResult install(const InstallOptions& options) {
    RecordingHost host;
    return Install_Patch_From(&host, write_image, &payload_, options);
  }
  static std::string text(const InstallResult& r) {
    char out[INSTALL_DETAIL_SIZE + 300];
    format_install_outcome(r, out, sizeof out);
    return out;
  }

  TempDir temp_;
  std::string root_;
  std::unique_ptr<TempEnvironment> environment_;
  MachineRegistry registry_;
  std::string payload_ = payload();
};

// After the n-th member is staged, a later member's target becomes
// read-only, as a file that another program holds would be.
struct LockLater {
  int after;
  std::string path;
};
void lock_later(int staged, void* context) {
  const LockLater* lock = static_cast<const LockLater*>(context);
  if (staged == lock->after) set_read_only(lock->path, true);
}

TEST_F(JournalRun, AMemberThatCannotBeStagedAfterHalfWereLeavesTheGameAsItWas) {
  const std::string dir = game("locked");
  LockLater lock{MEMBERS / 2, dir + "/SCRIPT/END.SCR"};
  JournalHooks hooks;
  hooks.staged = lock_later;
  hooks.context = &lock;
  Set_Journal_Hooks(&hooks);
  RecordingHost host;
  const InstallResult r = install(&host);
  Set_Journal_Hooks(nullptr);
  set_read_only(lock.path, false);

  EXPECT_EQ(tree_difference(OLD_TREE, snapshot_tree(dir)), "");
  EXPECT_EQ(r.outcome, InstallOutcome::ROLLED_BACK);
  EXPECT_EQ(text(r), "Nothing was changed: 1 of 8 files could not be written: SCRIPT\\END.SCR.");
  EXPECT_EQ(Install_Exit_Code(r), EXIT_ROLLED_BACK);
  // The bar still moved once for each member, while they were staged.
  EXPECT_EQ(host.steps(), static_cast<size_t>(MEMBERS));
}

bool fail_nth_rename(int n, void* context) { return n != *static_cast<int*>(context); }

TEST_F(JournalRun, ARenameThatFailsAnywhereInTheCommitLeavesTheGameAsItWas) {
  // Where the system has staged files without names, the commit meets both
  // kinds once the run may make only a few of those, and files given back
  // by keepers once the process may hold only a few itself.
  struct Holding {
    size_t unnamed, held;
    const char* name;
  };
  for (const Holding holding : {Holding{SIZE_MAX, SIZE_MAX, ""}, Holding{3, SIZE_MAX, "-few"},
                                Holding{SIZE_MAX, 2, "-kept"}})
  for (int n = 1; n <= RENAMES; ++n) {
    Limit_Unnamed_Staging(holding.unnamed);
    Limit_Unnamed_Held(holding.held);
    const std::string dir = game("rename" + std::to_string(n) + holding.name);
    JournalHooks hooks;
    hooks.rename = fail_nth_rename;
    hooks.context = &n;
    Set_Journal_Hooks(&hooks);
    const InstallResult r = install();
    Set_Journal_Hooks(nullptr);
    EXPECT_EQ(tree_difference(OLD_TREE, snapshot_tree(dir)), "") << n;
    EXPECT_EQ(r.outcome, InstallOutcome::ROLLED_BACK) << n;
    EXPECT_EQ(Install_Exit_Code(r), EXIT_ROLLED_BACK) << n;
    if (n == 1) {
      EXPECT_EQ(text(r), "Nothing was changed: GAME.EXE could not be replaced.");
    }
  }
}

TEST_F(JournalRun, KilledAtAnyStepOfStageOrCommitTheNextRunFindsAWholeGameAndFinishes) {
  // Eight members staged (two steps each), the list flushed, five originals
  // moved (three steps each), three files added, the backup's list and the
  // journal's removal.
  const int steps = 2 * MEMBERS + 1 + 3 * 5 + 3 + 2;
  // Once as the process holds the staged files, and where they may have no
  // name once with most of them held by keepers, which end with the killed
  // run.
  std::vector<size_t> holdings = {SIZE_MAX};
  if (unnamed_staging_room() > 0) holdings.push_back(2);
  for (const size_t held : holdings)
  for (int k = 1; k <= steps; ++k) {
    Limit_Unnamed_Held(held);
    const std::string dir = game("kill" + std::to_string(k) + (held == 2 ? "-kept" : ""));
    EXPECT_EXIT(run_until_killed_at_step(k, [&] { install(); }), killed_by_kill_self, "") << k;
    // The next run deals with what the killed one left before it installs.
    const InstallResult r = install();
    const std::string said = text(r);
    EXPECT_TRUE(r.complete()) << k << ": " << said;
    const TreeSnapshot after = snapshot_tree(dir);
    EXPECT_EQ(tree_difference(new_tree(), without_backup(after)), "") << k;
    if (k < steps) {
      EXPECT_TRUE(said.rfind("An unfinished earlier patch was ", 0) == 0) << k << ": " << said;
    }
    // No staged file and no journal is left; the backup is the last patch's.
    for (const auto& entry : after) {
      EXPECT_EQ(entry.first.find("~qm"), std::string::npos) << k << ": " << entry.first;
      EXPECT_NE(entry.first, JOURNAL_NAME) << k;
    }
    // Killed once every file was in place (the last three steps), the
    // first patch was whole and the second one's backup holds it; before
    // that the first was rolled back and the undo gives the old game.
    const bool first_was_whole = k > steps - 3;
    EXPECT_EQ(Uninstall_Patch_From().outcome, UndoOutcome::UNDONE) << k;
    EXPECT_EQ(tree_difference(first_was_whole ? new_tree() : OLD_TREE, snapshot_tree(dir)), "") << k;
  }
}

// The staged file a killed run's journal names for `target` (below the
// game directory, "\\" between names).
std::string staged_for(const std::string& dir, const std::string& target) {
  const std::string journal = read_whole_file(dir + "/" + JOURNAL_NAME);
  const std::string key = " " + target + " ";
  const size_t at = journal.find(key);
  if (at == std::string::npos) return std::string();
  const size_t end = journal.find('\n', at);
  std::string staged = journal.substr(at + key.size(), end - at - key.size());
  for (char& c : staged)
    if (c == '\\') c = '/';
  return dir + "/" + staged;
}

TEST_F(JournalRun, AnUnfinishedPatchIsCompletedOnlyWhenEveryStagedFileHasItsMembersBytes) {
  // Killed once every member was staged and the list was on the disk: the
  // next run may complete the patch, but only on the manifest's word for
  // each staged file. One changed since (its size kept) is rolled back,
  // a staged replacement as much as a new file staged under its own name.
  // A staged file without a name (where the system has them) ends with the
  // run, so that patch is rolled back whatever the manifest says.
  const int listed = 2 * MEMBERS + 1;
  const bool unnamed_ends = unnamed_staging_room() > 0;
  struct Case {
    const char* name;
    const char* altered;  // the member whose staged file is changed, or none
    const char* said;
    bool named;           // every staged file is named
  } cases[] = {
      {"intact", nullptr, "An unfinished earlier patch was completed.", true},
      {"replacing", "GAME.EXE", "An unfinished earlier patch was rolled back.", true},
      {"adding", "SCRIPT\\NEW.SCR", "An unfinished earlier patch was rolled back.", true},
      {"unnamed", nullptr,
       unnamed_ends ? "An unfinished earlier patch was rolled back." : "An unfinished earlier patch was completed.",
       false},
  };
  const Manifest manifest = patch_manifest();
  InstallOptions options;
  options.manifest = &manifest;
  for (const Case& c : cases) {
    Limit_Unnamed_Staging(c.named ? 0 : SIZE_MAX);
    const std::string dir = game(std::string("recover-") + c.name);
    EXPECT_EXIT(run_until_killed_at_step(listed, [&] { install(options); }), killed_by_kill_self, "") << c.name;
    if (c.altered != nullptr) {
      const std::string staged = staged_for(dir, c.altered);
      // A death test on win32 runs the loop again in its child, where no
      // earlier case was killed: nothing is there to change then.
      std::string bytes = read_whole_file(staged);
      EXPECT_FALSE(bytes.empty()) << c.name << ": " << staged;
      if (!bytes.empty()) {
        bytes[bytes.size() / 2] ^= 0x20;
        write_whole_file(staged, bytes);
      }
    }
    const InstallResult r = install(options);
    EXPECT_STREQ(r.recovered, c.said) << c.name;
    // Completed, the game is already new; rolled back, it is patched again.
    if (c.altered == nullptr && (c.named || !unnamed_ends)) {
      EXPECT_EQ(r.refused, InstallRefusal::ALREADY_CURRENT) << c.name;
    } else {
      EXPECT_TRUE(r.complete()) << c.name << ": " << text(r);
    }
    EXPECT_EQ(tree_difference(new_tree(), without_backup(snapshot_tree(dir))), "") << c.name;
    EXPECT_EQ(Uninstall_Patch_From(options).outcome, UndoOutcome::UNDONE) << c.name;
    EXPECT_EQ(tree_difference(OLD_TREE, snapshot_tree(dir)), "") << c.name;
  }
}

TEST_F(JournalRun, AnUndoPutsBackEveryByteRemovesWhatWasAddedAndASecondFindsNothing) {
  const std::string dir = game("undo");
  // The undo finds the game as the install does: here the directory given.
  const GameDirectoryGiven given(dir);
  const Manifest manifest = patch_manifest();
  InstallOptions options;
  options.manifest = &manifest;
  EXPECT_FALSE(Patch_Can_Be_Undone(&manifest));
  const InstallResult r = install();
  ASSERT_TRUE(r.complete());
  EXPECT_EQ(text(r), "Installation complete.");
  EXPECT_EQ(Install_Exit_Code(r), EXIT_COMPLETE);
  EXPECT_EQ(tree_difference(new_tree(), without_backup(snapshot_tree(dir))), "");
  EXPECT_TRUE(Patch_Can_Be_Undone(&manifest));

  const UndoSteps steps;
  const UndoResult undone = Uninstall_Patch(nullptr, options);
  EXPECT_EQ(undone.outcome, UndoOutcome::UNDONE);
  EXPECT_EQ(Uninstall_Exit_Code(undone), EXIT_COMPLETE);
  EXPECT_STREQ(undone.text, "The patch was removed: the game's files are as they were before it.");
  EXPECT_EQ(tree_difference(OLD_TREE, snapshot_tree(dir)), "");
  // Each file is told once, by the path the install gave it.
  EXPECT_EQ(undone.restored_files, 5u);
  EXPECT_EQ(undone.removed_files, 3u);
  EXPECT_EQ(steps.lines().size(), 8u) << steps.all();
  EXPECT_EQ(steps.count("restored:", "GAME.EXE"), 1u) << steps.all();
  EXPECT_EQ(steps.count("restored:", "SCRIPT\\INTRO.SCR"), 1u) << steps.all();
  EXPECT_EQ(steps.count("removed:", "DATA\\EMPTY.DAT"), 1u) << steps.all();

  const UndoResult again = Uninstall_Patch(nullptr, options);
  EXPECT_EQ(again.outcome, UndoOutcome::NOTHING_TO_UNDO);
  EXPECT_EQ(Uninstall_Exit_Code(again), EXIT_NOTHING_TO_UNDO);
  EXPECT_STREQ(again.text, "There is nothing to undo: no backup of an earlier patch was found.");
  EXPECT_FALSE(Patch_Can_Be_Undone(&manifest));
}

// A library may hold two members of one name (or of names that differ only
// in case), and two nested archives may fill one subdirectory, there or made
// by the patch. The lookup by
// name finds the first member for each of them: the game file gets its
// bytes, the install completes counting every member, and the undo tells
// the file once and gives back the old tree, the original where there was
// one and nothing where there was none.
TEST_F(JournalRun, MembersForOneGameFileInstallItOnceAndTheUndoGivesTheOldTreeBack) {
  struct Case {
    const char* name;
    std::vector<Lib2Member> members;
    const char* target;  // the game file, as the new tree spells it
    const char* told;    // the undo's path for it
    const char* bytes;
    uint32_t files;  // plain members, each counted as written
    const char* created = "";
  };
  const Case cases[] = {
      {"new twins",
       {lib2_member("ONE.TXT", "one"), lib2_member("DUP.TXT", "first"), lib2_member("DUP.TXT", "second")},
       "DUP.TXT", "DUP.TXT", "first", 3},
      {"replacing twins",
       {lib2_member("README.TXT", "notes 1.10"), lib2_member("README.TXT", "notes 1.11")},
       "README.TXT", "README.TXT", "notes 1.10", 2},
      {"new, in two cases", {lib2_member("new.txt", "lower"), lib2_member("NEW.TXT", "upper")},
       "new.txt", "new.txt", "lower", 2},
      {"replacing, in two cases", {lib2_member("game.exe", "game 1.10"), lib2_member("GAME.EXE", "game 1.11")},
       "GAME.EXE", "GAME.EXE", "game 1.10", 2},
      {"twins in a nested archive",
       {nested("SCRIPT.PL", {lib2_member("INTRO.SCR", "intro 1.10"), lib2_member("NEW.SCR", "new"),
                             lib2_member("intro.scr", "intro 1.11")})},
       "SCRIPT/INTRO.SCR", "SCRIPT\\INTRO.SCR", "intro 1.10", 3},
      {"two nested archives for one subdirectory",
       {nested("DATA.PL", {lib2_member("MAP.DAT", "map 1.10")}),
        nested("data.lb", {lib2_member("map.dat", "map 1.11"), lib2_member("NEW.DAT", "new")})},
       "DATA/MAP.DAT", "DATA\\MAP.DAT", "map 1.10", 3},
      {"two nested archives for one new subdirectory",
       {nested("MUSIC.PL", {lib2_member("THEME.MID", "theme 1.10")}),
        nested("music.lb", {lib2_member("theme.mid", "theme 1.11"), lib2_member("NEW.MID", "new")})},
       "MUSIC/THEME.MID", "MUSIC\\THEME.MID", "theme 1.10", 3, " Created: MUSIC\\."},
  };
  // Names are matched as on Windows in a game directory reached by a drive,
  // which the program finds by the file it was built to look for.
  const TestDrive drive;
  TreeSnapshot old_tree = OLD_TREE;
  old_tree[game_marker_name()] = "quillmoor";
  // Staged files with names and, where the system has them, without.
  for (const size_t unnamed : {SIZE_MAX, size_t{0}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (unnamed == 0 ? ", named staged files" : ""));
      Limit_Unnamed_Staging(unnamed);
      const std::string name = "twins " + std::to_string(&c - cases) + (unnamed == 0 ? " named" : "");
      const std::string dir = drive.host(name);
      write_tree(dir, old_tree);
      // Found as the program finds a game directory given (a drive path
      // leads into the prefix WINEPREFIX names), by the install and the undo.
      DiscoveryOptions where;
      where.game_dir = drive.dos() + name;
      const GameDirectoryGiven given(where.game_dir);
      payload_ = make_library(c.members);
      RecordingHost host;
      const InstallResult r = Install_Patch_Found(&host, write_image, &payload_, where, InstallOptions());
      // A subdirectory the patch makes is named after it.
      EXPECT_EQ(text(r), std::string("Installation complete.") + c.created);
      EXPECT_EQ(Install_Exit_Code(r), EXIT_COMPLETE);
      EXPECT_EQ(r.total_files, c.files);
      EXPECT_EQ(r.written_files, c.files);
      const TreeSnapshot installed = without_backup(snapshot_tree(dir));
      EXPECT_EQ(installed.count(c.target) ? installed.at(c.target) : "(none)", c.bytes);

      const UndoSteps steps;
      EXPECT_EQ(Uninstall_Patch().outcome, UndoOutcome::UNDONE);
      EXPECT_EQ(tree_difference(old_tree, snapshot_tree(dir)), "");
      const char* what = old_tree.count(c.target) ? "restored:" : "removed:";
      EXPECT_EQ(steps.count(what, c.told), 1u) << steps.all();
      EXPECT_EQ(steps.count("", c.told), 1u) << steps.all();
    }
  }
}

// Before it touches anything the undo wants what the install wants: the
// game's marker file in the directory, and the directory's lock.
TEST_F(JournalRun, AnUndoRefusesADirectoryThatIsNotTheGamesAndWaitsForTheLock) {
  const std::string dir = game("refusals");
  const GameDirectoryGiven given(dir);
  ASSERT_TRUE(install().complete());
  const TreeSnapshot patched = snapshot_tree(dir);

  Manifest elsewhere = patch_manifest();
  elsewhere.marker = "QUILLM.EXE";
  InstallOptions options;
  options.manifest = &elsewhere;
  EXPECT_FALSE(Patch_Can_Be_Undone(&elsewhere));
  const UndoResult refused = Uninstall_Patch(nullptr, options);
  EXPECT_EQ(refused.outcome, UndoOutcome::NOT_THE_GAME);
  EXPECT_EQ(Uninstall_Exit_Code(refused), EXIT_FATAL_ERROR);
  EXPECT_NE(std::string(refused.text).find("does not hold QUILLM.EXE"), std::string::npos) << refused.text;
  EXPECT_EQ(tree_difference(patched, snapshot_tree(dir)), "");

  const Manifest manifest = patch_manifest();
  options.manifest = &manifest;
  auto other = std::make_unique<DirectoryLock>();
  ASSERT_EQ(other->acquire(dir.c_str()), DirectoryLock::LOCKED);
  // The player is asked, and cancels, while another run holds it; once
  // that one has let go the undo goes ahead without asking.
  static int asked;
  asked = 0;
  const RetryPresenter before = set_retry_presenter([](const char*, const char*) {
    ++asked;
    return false;
  });
  const UndoResult busy = Uninstall_Patch(nullptr, options);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(busy.outcome, UndoOutcome::ANOTHER_RUNNING);
  EXPECT_EQ(Uninstall_Exit_Code(busy), EXIT_ANOTHER_INSTALL);
  other.reset();
  EXPECT_EQ(tree_difference(patched, snapshot_tree(dir)), "");
  const UndoResult undone = Uninstall_Patch(nullptr, options);
  set_retry_presenter(before);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(undone.outcome, UndoOutcome::UNDONE);
  EXPECT_EQ(tree_difference(OLD_TREE, snapshot_tree(dir)), "");
}

// A game that holds a file the undo would put back (on win32 open with no
// sharing, elsewhere mapped by a running program) is asked about, Retry or
// Exit, as before an install; nobody there to answer means exit.
TEST_F(JournalRun, AnUndoAsksWhileTheGameRunsAndRetryUndoesOnceItHasEnded) {
  const std::string dir = game("running");
  const GameDirectoryGiven given(dir);
  ASSERT_TRUE(install().complete());
  const TreeSnapshot patched = snapshot_tree(dir);
  const Manifest manifest = patch_manifest();
  InstallOptions options;
  options.manifest = &manifest;
  InstallOptions unattended = options;
  unattended.unattended = true;
  {
    GameFileUser user(dir + "/GAME.EXE");
    ASSERT_TRUE(user.holding());
    AnsweringHost host;  // takes the default, exit
    const UndoResult r = Uninstall_Patch(&host, options);
    EXPECT_EQ(r.outcome, UndoOutcome::GAME_RUNNING);
    EXPECT_EQ(Uninstall_Exit_Code(r), EXIT_GAME_RUNNING);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].first, DialogQuestion::RETRY_OR_EXIT);
    EXPECT_NE(host.questions[0].second.find("is running ("), std::string::npos) << host.questions[0].second;
    EXPECT_EQ(std::string(r.text).rfind("Nothing was changed: Quillmoor or another Windows program is running (", 0),
              0u)
        << r.text;
    AnsweringHost nobody;
    EXPECT_EQ(Uninstall_Patch(&nobody, unattended).outcome, UndoOutcome::GAME_RUNNING);
    EXPECT_TRUE(nobody.questions.empty());
    EXPECT_EQ(Uninstall_Patch_From(options).outcome, UndoOutcome::GAME_RUNNING);
  }
  // Read once the file is free again: a file held with no sharing can't be.
  EXPECT_EQ(tree_difference(patched, snapshot_tree(dir)), "");
  EXPECT_TRUE(Patch_Can_Be_Undone(&manifest));

  GameFileUser user(dir + "/GAME.EXE");
  ASSERT_TRUE(user.holding());
  AnsweringHost host;
  host.answers = {ANSWER_RETRY, ANSWER_RETRY};
  host.on_ask = [&] { user.release(); };
  const UndoResult r = Uninstall_Patch(&host, options);
  EXPECT_EQ(r.outcome, UndoOutcome::UNDONE) << r.text;
  EXPECT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(tree_difference(OLD_TREE, snapshot_tree(dir)), "");
}

TEST_F(JournalRun, AnUndoKilledAtAnyStepIsFinishedByTheNextInstallSoNoOriginalIsLost) {
  // The undo marked as begun, then five originals put back and three added
  // files removed, one step each.
  const int steps = 1 + MEMBERS;
  for (int k = 1; k <= steps; ++k) {
    const std::string dir = game("undokill" + std::to_string(k));
    ASSERT_TRUE(install().complete()) << k;
    EXPECT_EXIT(run_until_killed_at_step(k, [&] { Uninstall_Patch_From(); }), killed_by_kill_self, "") << k;
    EXPECT_TRUE(Undo_Unfinished(dir + "/")) << k;
    // Installing over the half-undone game first finishes the undo, so
    // that the new backup takes the old files, not a mix.
    const InstallResult r = install();
    EXPECT_TRUE(r.complete()) << k << ": " << text(r);
    EXPECT_STREQ(r.recovered, "An unfinished undo of the last patch was finished.") << k;
    EXPECT_EQ(tree_difference(new_tree(), without_backup(snapshot_tree(dir))), "") << k;
    EXPECT_EQ(Uninstall_Patch_From().outcome, UndoOutcome::UNDONE) << k;
    EXPECT_EQ(tree_difference(OLD_TREE, snapshot_tree(dir)), "") << k;
  }
}

TEST_F(JournalRun, AnUndoThatCannotBeFinishedRefusesTheInstallNamingWhereTheOriginalsAre) {
  const std::string dir = game("unfinished");
  ASSERT_TRUE(install().complete());
  // The first file the undo puts back (it goes in reverse) can't be moved:
  // DATA\MAP.DAT, the seventh member, whose original is backup file 6.
  int fail_first = 1;
  JournalHooks hooks;
  hooks.rename = fail_nth_rename;
  hooks.context = &fail_first;
  Set_Journal_Hooks(&hooks);
  const UndoResult undone = Uninstall_Patch_From();
  EXPECT_EQ(undone.outcome, UndoOutcome::INCOMPLETE);
  EXPECT_EQ(Uninstall_Exit_Code(undone), EXIT_ROLLBACK_INCOMPLETE);
  const TreeSnapshot half = snapshot_tree(dir);
  EXPECT_NE(tree_difference(OLD_TREE, without_backup(half)), "");

  // While it still can't be, the install writes nothing and says why.
  const InstallResult refused = install();
  EXPECT_EQ(refused.refused, InstallRefusal::UNDO_UNFINISHED);
  EXPECT_EQ(Install_Exit_Code(refused), EXIT_ROLLBACK_INCOMPLETE);
  EXPECT_FALSE(refused.complete());
  EXPECT_EQ(text(refused),
            "An unfinished undo of the last patch could not be finished. Nothing was installed: these files could "
            "not be put back: DATA\\MAP.DAT (its original is QMPATCH.BAK\\00000006). Run the undo again once "
            "they can be written.");
  EXPECT_EQ(tree_difference(half, snapshot_tree(dir)), "");
  // Nor can anything else take the backup for a whole one.
  EXPECT_FALSE(Discard_Patch_Backup(dir + "/"));
  EXPECT_EQ(tree_difference(half, snapshot_tree(dir)), "");

  Set_Journal_Hooks(nullptr);
  ASSERT_TRUE(install().complete());
  EXPECT_EQ(Uninstall_Patch_From().outcome, UndoOutcome::UNDONE);
  EXPECT_EQ(tree_difference(OLD_TREE, snapshot_tree(dir)), "");
}

TEST_F(JournalRun, AJournalOrABackupListThatIsNotTheProgramsIsRefusedAndTheRunSaysWhichStepFailed) {
  const std::string dir = game("planted");
  const std::string victim = root_ + "victim.txt";
  write_whole_file(victim, "the victim's own");
  const char sep = host_separator();
  // A journal that would have a roll back remove the victim.
  write_whole_file(dir + sep + JOURNAL_NAME, "QMJOURNAL 1\nS 0 N 3 ..\\victim.txt *\nC\nT 0\n");
  TreeSnapshot before = snapshot_tree(dir);
  const InstallResult refused = install();
  EXPECT_EQ(refused.refused, InstallRefusal::JOURNAL_REFUSED);
  EXPECT_EQ(Install_Exit_Code(refused), EXIT_ROLLBACK_INCOMPLETE);
  EXPECT_EQ(text(refused).rfind("The patch's journal in ", 0), 0u) << text(refused);
  EXPECT_NE(text(refused).find(" is damaged; nothing was changed."), std::string::npos) << text(refused);
  EXPECT_EQ(tree_difference(before, snapshot_tree(dir)), "");
  EXPECT_EQ(read_whole_file(victim), "the victim's own");
  host_remove_file(dir + sep + JOURNAL_NAME);

  // A backup's list that would have the undo put the attacker's file over
  // the victim's.
  ASSERT_TRUE(install().complete());
  const std::string backup = dir + sep + BACKUP_NAME + sep;
  const std::string list = read_whole_file(backup + BACKUP_LIST_NAME);
  write_whole_file(backup + BACKUP_LIST_NAME, list + "R 0 ..\\victim.txt\n");
  before = snapshot_tree(dir);
  UndoResult undone = Uninstall_Patch_From();
  EXPECT_EQ(undone.outcome, UndoOutcome::INCOMPLETE);
  EXPECT_EQ(Uninstall_Exit_Code(undone), EXIT_ROLLBACK_INCOMPLETE);
  EXPECT_EQ(std::string(undone.text).rfind("The backup's list in ", 0), 0u) << undone.text;
  EXPECT_NE(std::string(undone.text).find("QMPATCH.BAK is damaged; nothing was changed."), std::string::npos)
      << undone.text;
  EXPECT_EQ(tree_difference(before, snapshot_tree(dir)), "");
  EXPECT_EQ(read_whole_file(victim), "the victim's own");

  // The list can't be renamed to UNDO.LST, as on a read-only mount: the
  // undo says so.
  write_whole_file(backup + BACKUP_LIST_NAME, list);
  JournalHooks hooks;
  hooks.undo_mark = [](void*) { return false; };
  Set_Journal_Hooks(&hooks);
  before = snapshot_tree(dir);
  undone = Uninstall_Patch_From();
  Set_Journal_Hooks(nullptr);
  EXPECT_EQ(undone.outcome, UndoOutcome::INCOMPLETE);
  EXPECT_EQ(Uninstall_Exit_Code(undone), EXIT_ROLLBACK_INCOMPLETE);
  EXPECT_NE(std::string(undone.text).find("QMPATCH.BAK could not be renamed to UNDO.LST; nothing was changed."),
            std::string::npos)
      << undone.text;
  EXPECT_EQ(tree_difference(before, snapshot_tree(dir)), "");
  EXPECT_EQ(Uninstall_Patch_From().outcome, UndoOutcome::UNDONE);
  EXPECT_EQ(tree_difference(OLD_TREE, snapshot_tree(dir)), "");
}

TEST_F(JournalRun, ASecondPatchReplacesTheBackupSoTheUndoGoesBackOnePatch) {
  const std::string dir = game("twice");
  ASSERT_TRUE(install().complete());
  const TreeSnapshot once = without_backup(snapshot_tree(dir));
  ASSERT_TRUE(install().complete());
  EXPECT_EQ(Uninstall_Patch_From().outcome, UndoOutcome::UNDONE);
  EXPECT_EQ(tree_difference(once, snapshot_tree(dir)), "");
}

TEST_F(JournalRun, APatchThatFailsLeavesTheLastPatchUndoable) {
  const std::string dir = game("kept");
  ASSERT_TRUE(install().complete());
  set_read_only(dir + "/README.TXT", true);
  const InstallResult failed = install();
  set_read_only(dir + "/README.TXT", false);
  EXPECT_EQ(failed.outcome, InstallOutcome::ROLLED_BACK);
  EXPECT_EQ(Uninstall_Patch_From().outcome, UndoOutcome::UNDONE);
  EXPECT_EQ(tree_difference(OLD_TREE, snapshot_tree(dir)), "");
}

}  // namespace
