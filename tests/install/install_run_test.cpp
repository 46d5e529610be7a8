// The whole install run: unpacking, the registry lookup of the game, the
// progress bar, the copy and the clean-up, with a recording dialog.
#include "installer/install_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "diag/process.h"
#include "files/path_utils.h"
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

std::string sample_image() {
  return make_library({
      lib2_member("GAME.EXE", pattern(150000)),
      nested("SCRIPT.PL", {lib2_member("INTRO.SCR", "intro"), lib2_member("END.SCR", "end")}),
  });
}

TEST_F(InstallRun, InstallsTheTreeSetsUpTheBarAndCleansUp) {
  set_uninstall(game_.file("UNINST.EXE"));
  fs::create_directories(game_.path() + "SCRIPT");
  // Files an earlier run left behind are overwritten.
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

  EXPECT_FALSE(file_exists(run_temp_ + "UPDATE.PL"));
  EXPECT_FALSE(file_exists(run_temp_ + "UPDATE.PL_"));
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

TEST_F(InstallRun, MembersThatCouldNotBeWrittenAreNotReportedAsSuccess) {
  set_uninstall(game_.file("UNINST.EXE"));  // no SCRIPT subdirectory
  write_whole_file(game_.file("GAME.EXE"), "old");
  set_read_only(game_.file("GAME.EXE"), true);
  RecordingHost host;
  InstallResult r = install(sample_image(), host);
  set_read_only(game_.file("GAME.EXE"), false);
  EXPECT_FALSE(r.complete());
  EXPECT_EQ(r.total_files, 3u);
  EXPECT_EQ(r.failed_files(), 3u);
  EXPECT_EQ(outcome(r), "3 of 3 files could not be written: GAME.EXE, SCRIPT\\INTRO.SCR, SCRIPT\\END.SCR.");
  EXPECT_EQ(read_whole_file(game_.file("GAME.EXE")), "old");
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
              "Cannot unpack the patch");
  EXPECT_FALSE(file_exists(run_temp_ + "UPDATE.PL"));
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
