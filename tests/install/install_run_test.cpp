// The whole install run: unpacking, the registry lookup of the game, the
// progress bar, the copy and the clean-up, with a recording dialog.
#include "installer/install_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diag/process.h"
#include "files/path_utils.h"
#include "diag/message_box.h"
#include "files/directory_lock.h"
#include "files/temp_files.h"
#include "tests/install/install_fixture.h"
#include "tests/install/platform_fixture.h"

namespace {

namespace fs = std::filesystem;

const char* const UNINSTALL = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmoor";

// Hands the payload over as a plain library; expansion copies a file that
// is not compressed unchanged.
int write_image(const char* destination, void* context) {
  write_whole_file(destination, *static_cast<std::string*>(context));
  return file_exists(destination) ? 1 : 0;
}

int fail_to_write(const char*, void*) { return 0; }

// Death tests on win32 run the test again in a new process, which must use
// the same temporary directory as the test that started it for the checks
// after the run to mean anything; it learns it from the environment.
const char* const RUN_TEMP_VARIABLE = "QM_INSTALL_RUN_TEMP";

class InstallRun : public HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    std::string root = get_environment(RUN_TEMP_VARIABLE);
    if (root.empty()) root = temp_.path();
    set_environment_variable(RUN_TEMP_VARIABLE, root.c_str());
    environment_ = std::make_unique<TempEnvironment>(root);
    char dir[PATH_BUFFER_SIZE];
    ASSERT_TRUE(get_temp_directory(dir, sizeof dir));
    run_temp_ = dir;
  }
  void TearDown() override {
    environment_.reset();
    set_environment_variable(RUN_TEMP_VARIABLE, nullptr);
    HeapTest::TearDown();
  }
  void set_uninstall(const std::string& text) { registry_.set_string(UNINSTALL, "UninstallString", text); }
  InstallResult install(const std::string& image, RecordingHost& host) {
    payload_ = image;
    return Install_Patch_From(&host, write_image, &payload_);
  }
  std::string outcome(const InstallResult& r) {
    char text[512];
    format_install_outcome(r, text, sizeof text);
    return text;
  }

  TempDir temp_;
  std::unique_ptr<TempEnvironment> environment_;
  MachineRegistry registry_;
  TempDir game_;
  std::string run_temp_;  // where the run's temporary files go
  std::string payload_;
};

// What the temporary directory holds besides the test's own directories
// (which on win32 are made there too).
std::string temp_entries(const std::string& dir) {
  std::string out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("qmtest-", 0) != 0) out += (out.empty() ? "" : " ") + name;
  }
  return out;
}

std::string sample_image() {
  return make_library({
      lib2_member("GAME.EXE", pattern(150000)),
      nested("SCRIPT.PL", {lib2_member("INTRO.SCR", "intro"), lib2_member("END.SCR", "end")}),
  });
}

TEST_F(InstallRun, InstallsTheTreeSetsUpTheBarAndCleansUp) {
  set_uninstall(game_.file("UNINST.EXE"));
  fs::create_directories(game_.path() + "SCRIPT");
  // Files of those names beside the run's own directory are someone
  // else's: neither installed nor touched.
  write_whole_file(run_temp_ + "UPDATE.PL", "left by a run that was ended");
  write_whole_file(run_temp_ + "UPDATE.PL_", "stale");

  RecordingHost host;
  InstallResult r = install(sample_image(), host);
  EXPECT_EQ(r.total_files, 3u);
  EXPECT_EQ(r.written_files, 3u);
  EXPECT_TRUE(r.complete());
  EXPECT_EQ(outcome(r), "Installation complete.");
  EXPECT_EQ(read_whole_file(game_.file("GAME.EXE")), pattern(150000));
  EXPECT_EQ(read_whole_file(game_.file("SCRIPT/END.SCR")), "end");

  ASSERT_EQ(host.messages.size(), 5u);
  EXPECT_EQ(host.messages[0].id, IDC_PROGRESS);
  EXPECT_EQ(host.messages[0].message, PBM_SETPOS_MSG);
  EXPECT_EQ(host.messages[0].wparam, 0u);
  EXPECT_EQ(host.messages[1].id, IDC_PROGRESS);
  EXPECT_EQ(host.messages[1].message, PBM_SETRANGE_MSG);
  EXPECT_EQ(host.messages[1].lparam, (3 << 16) | 1);
  EXPECT_EQ(host.steps(), 3u);

  // The run's own directory is gone with its files.
  EXPECT_EQ(temp_entries(run_temp_), "UPDATE.PL UPDATE.PL_");
  EXPECT_EQ(read_whole_file(run_temp_ + "UPDATE.PL"), "left by a run that was ended");
}

TEST_F(InstallRun, TheProgressRangeHoldsTheCountModulo65536) {
  // A library holds at most 65535 members, so the larger trees nest.
  std::vector<Lib2Member> many;
  for (int i = 0; i < 65535; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.DAT", i);
    many.push_back(lib2_member(name, ""));
  }
  const std::string big = make_library(many);
  struct Case {
    int extra;
    intptr_t range;
  } cases[] = {{1, 1}, {2, (1 << 16) | 1}};
  // The game directory is missing, so no file is made; the count and the
  // steps are what matter here.
  set_uninstall(game_.path() + "absent\\UNINST.EXE");
  for (const Case& c : cases) {
    std::vector<Lib2Member> rest;
    for (int i = 0; i < c.extra; ++i) rest.push_back(lib2_member("R" + std::to_string(i) + ".DAT", ""));
    RecordingHost host;
    InstallResult r = install(make_library({lib2_member("BIG.PL", big), nested("REST.PL", rest)}), host);
    ASSERT_GE(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[1].message, PBM_SETRANGE_MSG);
    EXPECT_EQ(host.messages[1].lparam, c.range) << c.extra;
    EXPECT_EQ(host.steps(), 65535u + c.extra);
    EXPECT_EQ(r.total_files, 65535u + c.extra);
    EXPECT_EQ(r.failed_files(), 65535u + c.extra);
  }
}

TEST_F(InstallRun, TheGameDirectoryIsTheDirectoryPartOfTheWholeUninstallText) {
  // With arguments the directory ends at the last separator of the whole
  // text, wherever that is.
  const std::string text = game_.path() + "UNINST.EXE -U GAME\\INSTALL.LOG";
  set_uninstall(text);
  char buffer[PATH_BUFFER_SIZE];
  EXPECT_EQ(std::string(Read_Uninstall_String(buffer)), text);
  EXPECT_EQ(std::string(Get_Directory(buffer)), game_.path() + "UNINST.EXE -U GAME\\");

  fs::create_directories(game_.path() + "UNINST.EXE -U GAME/SCRIPT");
  RecordingHost host;
  InstallResult r = install(sample_image(), host);
  EXPECT_TRUE(r.complete());
  EXPECT_EQ(read_whole_file(game_.path() + "UNINST.EXE -U GAME/SCRIPT/INTRO.SCR"), "intro");
}

TEST_F(InstallRun, MembersThatCouldNotBeWrittenLeaveTheGameAsItWasAndSaySo) {
  set_uninstall(game_.file("UNINST.EXE"));  // no SCRIPT subdirectory
  write_whole_file(game_.file("GAME.EXE"), "old");
  set_read_only(game_.file("GAME.EXE"), true);
  RecordingHost host;
  InstallResult r = install(sample_image(), host);
  set_read_only(game_.file("GAME.EXE"), false);
  EXPECT_FALSE(r.complete());
  EXPECT_EQ(r.outcome, InstallOutcome::ROLLED_BACK);
  EXPECT_EQ(r.total_files, 3u);
  EXPECT_EQ(r.written_files, 0u);
  EXPECT_EQ(outcome(r), "Nothing was changed: 3 of 3 files could not be written: GAME.EXE, "
                        "SCRIPT\\INTRO.SCR, SCRIPT\\END.SCR.");
  EXPECT_EQ(read_whole_file(game_.file("GAME.EXE")), "old");
  EXPECT_EQ(list_directory(game_.path()), "GAME.EXE");
  EXPECT_EQ(host.steps(), 3u);
  EXPECT_FALSE(file_exists(run_temp_ + "UPDATE.PL"));
}

TEST_F(InstallRun, NoGamePathEndsTheRun) {
  struct Case {
    const char* what;
    bool set;
    std::string text;
  } cases[] = {
      {"missing value", false, ""},
      {"empty value", true, ""},
      {"no directory part", true, "UNINST.EXE"},
      {"directory part too long", true, "C:\\" + std::string(252, 'd') + "\\X"},
  };
  for (const Case& c : cases) {
    if (c.set) set_uninstall(c.text); else registry_.remove_key(UNINSTALL);
    RecordingHost host;
    EXPECT_EXIT(install(sample_image(), host), ::testing::ExitedWithCode(10),
                "Cannot find installed game path\\.")
        << c.what;
    // Neither temporary file outlives the run.
    EXPECT_FALSE(file_exists(run_temp_ + "UPDATE.PL")) << c.what;
    EXPECT_FALSE(file_exists(run_temp_ + "UPDATE.PL_")) << c.what;
  }
}

TEST_F(InstallRun, APayloadThatCannotBeUnpackedEndsTheRunAndLeavesNoStaleArchive) {
  set_uninstall(game_.file("UNINST.EXE"));
  write_whole_file(run_temp_ + "UPDATE.PL", make_library({lib2_member("OLD.EXE", "stale")}));
  RecordingHost host;
  EXPECT_EXIT(Install_Patch_From(&host, fail_to_write, nullptr), ::testing::ExitedWithCode(10),
              "Cannot unpack the patch into .*run-");
  EXPECT_EQ(temp_entries(run_temp_), "UPDATE.PL");
  EXPECT_FALSE(file_exists(game_.file("OLD.EXE")));
}

TEST_F(InstallRun, AMemberThatCannotBeLookedUpIsRefusedBeforeAnyWrite) {
  // The game directory lies in the run's shared temporary root, so that the
  // process that checks is the one that ran, on win32 too.
  const std::string game = get_environment(RUN_TEMP_VARIABLE) + "game/";
  fs::create_directories(game + "SCRIPT");
  set_uninstall(game + "UNINST.EXE");
  RecordingHost host;
  EXPECT_EXIT(install(make_library({lib2_member("GAME.EXE", "new"),
                                    nested("SCRIPT.PL", {lib2_member("INTRO.SCR", "intro"),
                                                         Lib2Member{"ABCDEFGH", "ABCD", "x", 0}})}),
                      host),
              ::testing::ExitedWithCode(10), "member ABCDEFGH\\.ABCD of .* can't be found by its name");
  EXPECT_FALSE(file_exists(game + "GAME.EXE"));
  EXPECT_FALSE(file_exists(game + "SCRIPT/INTRO.SCR"));
}

TEST(InstallOutcome, SaysHowManyOfHowManyFailedAndWhich) {
  InstallResult r;
  r.total_files = 126;
  r.written_files = 126;
  char text[256];
  format_install_outcome(r, text, sizeof text);
  EXPECT_STREQ(text, "Installation complete.");

  r.written_files = 120;
  const char* names[] = {"GAME.EXE", "script\\A.SCR", "script\\B.SCR", "script\\C.SCR"};
  for (int i = 0; i < 4; ++i) copy_string_n(r.failed_names[i], PATH_BUFFER_SIZE, names[i]);
  r.named_failures = 4;
  format_install_outcome(r, text, sizeof text);
  EXPECT_STREQ(text, "6 of 126 files could not be written: GAME.EXE, script\\A.SCR, script\\B.SCR, "
                     "script\\C.SCR and 2 more.");
  r.named_failures = 0;
  format_install_outcome(r, text, sizeof text);
  EXPECT_STREQ(text, "6 of 126 files could not be written.");
  char small[12];
  format_install_outcome(r, small, sizeof small);
  EXPECT_STREQ(small, "6 of 126 fi");
}

}  // namespace

// Runs that meet: two at once, a run that waits for another, a run that
// ends on a fatal error, and what runs that died left behind.
class MeetingRuns : public InstallRun {
 protected:
  void SetUp() override {
    InstallRun::SetUp();
    before_ = set_retry_presenter(answer);
    answers_ = {};
    asked_.clear();
  }
  void TearDown() override {
    set_retry_presenter(before_);
    InstallRun::TearDown();
  }
  // The player's answers to the Retry/Cancel question, in order; Cancel
  // once they run out. `on_ask` runs before each answer.
  static bool answer(const char*, const char* text) {
    asked_.push_back(text);
    if (on_ask_) on_ask_();
    if (answers_.empty()) return false;
    bool retry = answers_.front();
    answers_.erase(answers_.begin());
    return retry;
  }
  static std::vector<bool> answers_;
  static std::vector<std::string> asked_;
  static std::function<void()> on_ask_;
  RetryPresenter before_ = nullptr;

  // The names below `dir` that start with UPDATE.PL: the payload's files.
  static std::string payload_files_below(const std::string& dir) {
    std::string found;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.path().filename().string().rfind("UPDATE.PL", 0) == 0) found += entry.path().string() + " ";
    return found;
  }
};
std::vector<bool> MeetingRuns::answers_;
std::vector<std::string> MeetingRuns::asked_;
std::function<void()> MeetingRuns::on_ask_;

// A dialog that starts something once, at the first step of the bar: the
// run it belongs to is then in the middle of its copy.
class HostWithInterlude : public RecordingHost {
 public:
  explicit HostWithInterlude(std::function<void()> interlude) : interlude_(std::move(interlude)) {}
  intptr_t send_item_message(int id, unsigned message, uintptr_t wparam, intptr_t lparam) override {
    RecordingHost::send_item_message(id, message, wparam, lparam);
    if (message == PBM_DELTAPOS_MSG && interlude_) {
      auto run = std::move(interlude_);
      interlude_ = nullptr;
      run();
    }
    return 0;
  }

 private:
  std::function<void()> interlude_;
};

std::string image_of(unsigned seed) {
  return make_library({
      lib2_member("GAME.EXE", pattern(150000, seed)),
      nested("SCRIPT.PL", {lib2_member("INTRO.SCR", pattern(70000, seed + 1)),
                           lib2_member("END.SCR", pattern(90000, seed + 2))}),
  });
}

void expect_tree_of(const std::string& game, unsigned seed) {
  EXPECT_EQ(read_whole_file(game + "GAME.EXE"), pattern(150000, seed)) << game;
  EXPECT_EQ(read_whole_file(game + "SCRIPT/INTRO.SCR"), pattern(70000, seed + 1)) << game;
  EXPECT_EQ(read_whole_file(game + "SCRIPT/END.SCR"), pattern(90000, seed + 2)) << game;
}

TEST_F(MeetingRuns, TwoRunsAtOnceOnTwoGamesKeepTheirOwnBytes) {
  // The second run starts, and ends, while the first is in its copy; both
  // unpack into the one temporary directory of the user.
  TempDir other_game;
  fs::create_directories(game_.path() + "SCRIPT");
  fs::create_directories(other_game.path() + "SCRIPT");
  set_uninstall(game_.file("UNINST.EXE"));
  std::string second_payload = image_of(20);
  InstallResult second;
  HostWithInterlude host([&] {
    set_uninstall(other_game.file("UNINST.EXE"));
    RecordingHost other_host;
    second = Install_Patch_From(&other_host, write_image, &second_payload);
  });
  payload_ = image_of(10);
  InstallResult first = Install_Patch_From(&host, write_image, &payload_);
  EXPECT_TRUE(first.complete());
  EXPECT_TRUE(second.complete());
  expect_tree_of(game_.path(), 10);
  expect_tree_of(other_game.path(), 20);
  EXPECT_EQ(temp_entries(run_temp_), "");
  EXPECT_TRUE(asked_.empty());
}

TEST_F(MeetingRuns, ASecondRunOnTheSameGameSaysSoAndWritesNothing) {
  fs::create_directories(game_.path() + "SCRIPT");
  set_uninstall(game_.file("UNINST.EXE"));
  for (unsigned second_seed : {10u, 30u}) {  // the same payload, and another
    std::string second_payload = image_of(second_seed);
    InstallResult second;
    HostWithInterlude host([&] {
      RecordingHost other_host;
      second = Install_Patch_From(&other_host, write_image, &second_payload);
      EXPECT_EQ(other_host.steps(), 0u);
    });
    asked_.clear();
    payload_ = image_of(10);
    InstallResult first = Install_Patch_From(&host, write_image, &payload_);
    EXPECT_TRUE(first.complete());
    EXPECT_EQ(second.stop, INSTALL_ANOTHER_RUNNING);
    EXPECT_FALSE(second.complete());
    EXPECT_EQ(second.written_files, 0u);
    EXPECT_EQ(outcome(second), "Another installation of the patch is running on this game; nothing was changed.");
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_NE(asked_[0].find("Another installation of the patch is running on the game in " + game_.path()),
              std::string::npos)
        << asked_[0];
    expect_tree_of(game_.path(), 10);
    EXPECT_EQ(temp_entries(run_temp_), "");
  }
}

TEST_F(MeetingRuns, RetryWaitsUntilTheOtherRunHasFinished) {
  fs::create_directories(game_.path() + "SCRIPT");
  set_uninstall(game_.file("UNINST.EXE"));
  auto other = std::make_unique<DirectoryLock>();
  ASSERT_EQ(other->acquire(game_.path().c_str()), DirectoryLock::LOCKED);
  // Retry while the other still holds the game, then Retry once it let go.
  answers_ = {true, true};
  on_ask_ = [&] {
    if (asked_.size() == 2) other.reset();
  };
  RecordingHost host;
  InstallResult r = install(image_of(40), host);
  on_ask_ = nullptr;
  EXPECT_EQ(asked_.size(), 2u);
  EXPECT_TRUE(r.complete());
  expect_tree_of(game_.path(), 40);
}

TEST_F(MeetingRuns, AFatalErrorAfterUnpackingLeavesNoTemporaryFile) {
  // A damaged library inside the payload ends the run while it counts.
  set_uninstall(game_.file("UNINST.EXE"));
  Lib2Layout damaged;
  damaged.data_offsets[0] = 0;  // its member starts inside its header
  const std::string bad = make_library({lib2_member("A.DAT", "a")}, damaged);
  RecordingHost host;
  EXPECT_EXIT(install(make_library({lib2_member("GAME.EXE", "new"), lib2_member("BAD.PL", bad)}), host),
              ::testing::ExitedWithCode(10), "is damaged");
  EXPECT_EQ(payload_files_below(run_temp_), "");
  EXPECT_FALSE(file_exists(game_.file("GAME.EXE")));
}

TEST_F(MeetingRuns, StagingFilesOfRunsThatDiedAreRemovedAndNoOtherFile) {
  fs::create_directories(game_.path() + "SCRIPT");
  set_uninstall(game_.file("UNINST.EXE"));
  const char* ours[] = {"~qm0123ABCD.tmp", "SCRIPT/~qmFFFFFFFF.tmp"};
  const char* theirs[] = {"~qmnotours.tmp", "~qm9999abcd.tmp", "~qm0123ABCD.tmp.bak", "SCRIPT/~qm0123ABC.tmp"};
  for (const char* name : ours) write_whole_file(game_.file(name), "left by a run that died");
  for (const char* name : theirs) write_whole_file(game_.file(name), "the player's");
  RecordingHost host;
  EXPECT_TRUE(install(image_of(50), host).complete());
  for (const char* name : ours) EXPECT_FALSE(file_exists(game_.file(name))) << name;
  for (const char* name : theirs) EXPECT_EQ(read_whole_file(game_.file(name)), "the player's") << name;
}
