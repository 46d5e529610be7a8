// The whole install run: unpacking, the registry lookup of the game, the
// progress bar, the copy and the clean-up, with a recording dialog.
#include "installer/install_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "diag/process.h"
#include "files/path_utils.h"
#include "diag/message_box.h"
#include "files/directory_lock.h"
#include "files/temp_files.h"
#include "installer/cli/install_exit_code.h"
#include "installer/discovery/discovery.h"
#include "installer/manifest/game_state.h"
#include "installer/manifest/manifest.h"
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

// The same, telling the run's tally of each piece as it is written, as the
// program's own writer does: the run then checks the payload without
// reading it back.
int write_image_told(const char* destination, void* context) {
  const std::string& image = *static_cast<std::string*>(context);
  PayloadTally* tally = Payload_Tally();
  FileHandle out = Create_File(destination);
  if (out == NO_FILE) return -1;
  int result = 1;
  for (size_t at = 0; at < image.size(); at += 1000) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(1000, image.size() - at));
    if (tally) tally->wait(tally->add(image.data() + at, n));
    if (Write_File(out, image.data() + at, n) != n) result = 0;
  }
  return Close_File(out) == 1 ? result : 0;
}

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

// The checks against a manifest. The payload is the sample image, written out
// as it is; the manifest records it and its three members, and one base
// version of GAME.EXE and INTRO.SCR.
ManifestFile record(const std::string& bytes) {
  ManifestFile f;
  f.size = static_cast<uint32_t>(bytes.size());
  EXPECT_TRUE(sha256_of(bytes.data(), bytes.size(), &f.sha256));
  return f;
}

const char* const OLD_EXE = "game 1.00";
const char* const OLD_INTRO = "intro 1.00";

Manifest sample_manifest(const std::string& image, bool with_base = true) {
  Manifest m;
  m.has_payload = true;
  m.payload = record(image);
  m.marker = "GAME.EXE";
  EXPECT_TRUE(m.add_member("GAME.EXE", record(pattern(150000))));
  EXPECT_TRUE(m.add_member("SCRIPT\\INTRO.SCR", record("intro")));
  EXPECT_TRUE(m.add_member("SCRIPT\\END.SCR", record("end")));
  if (with_base) {
    m.bases.push_back("1.00");
    EXPECT_TRUE(m.add_old("GAME.EXE", record(OLD_EXE)));
    EXPECT_TRUE(m.add_old("script\\intro.scr", record(OLD_INTRO)));
  }
  return m;
}

// Every file of a tree with its bytes and time, to show that nothing was
// written where nothing may be.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const auto stamp = fs::last_write_time(e.path()).time_since_epoch().count();
    files[fs::relative(e.path(), root).generic_string()] =
        std::to_string(stamp) + ":" + read_whole_file(e.path().string());
  }
  return files;
}

class Preflight : public InstallRun {
 protected:
  void SetUp() override {
    InstallRun::SetUp();
    set_uninstall(game_.file("UNINST.EXE"));
    fs::create_directories(game_.path() + "SCRIPT");
    write_whole_file(game_.file("UNINST.EXE"), "uninstaller");
    write_whole_file(game_.file("GAME.EXE"), OLD_EXE);
    write_whole_file(game_.file("SCRIPT/INTRO.SCR"), OLD_INTRO);
    image_ = sample_image();
    manifest_ = sample_manifest(image_);
  }
  InstallResult run(AnsweringHost& host, const std::string& payload, InstallOptions options = {},
                    PayloadWriter writer = write_image) {
    if (options.manifest == nullptr) options.manifest = &manifest_;
    payload_ = payload;
    return Install_Patch_From(&host, writer, &payload_, options);
  }
  InstallResult run(AnsweringHost& host, InstallOptions options = {}) { return run(host, image_, options); }
  void expect_installed(const InstallResult& r) {
    EXPECT_TRUE(r.complete()) << outcome(r);
    EXPECT_EQ(Install_Exit_Code(r), EXIT_COMPLETE);
    for (const ManifestMember& m : manifest_.members()) {
      std::string path = m.path;
      for (char& c : path) if (c == '\\') c = '/';
      const std::string bytes = read_whole_file(game_.file(path));
      EXPECT_EQ(record(bytes), m.file) << m.path;
    }
  }
  std::string image_;
  Manifest manifest_;
};

TEST_F(Preflight, ADamagedPayloadIsRefusedBeforeAnythingElse) {
  std::string flipped = image_;
  flipped[flipped.size() / 2] ^= 0x01;
  std::string cut = image_.substr(0, image_.size() - 1024);
  const auto before = snapshot(game_.path());
  // Read back, or told to the tally while written: the same verdicts.
  const struct {
    PayloadWriter writer;
    const std::string* payload;
  } cases[] = {{write_image, &flipped}, {write_image, &cut}, {write_image_told, &flipped}, {write_image_told, &cut}};
  for (const auto& c : cases) {
    AnsweringHost host;
    InstallResult r = run(host, *c.payload, {}, c.writer);
    EXPECT_EQ(r.refused, InstallRefusal::PAYLOAD_DAMAGED);
    EXPECT_EQ(Install_Exit_Code(r), EXIT_PAYLOAD_DAMAGED);
    EXPECT_NE(outcome(r).find("damaged"), std::string::npos) << outcome(r);
    EXPECT_NE(outcome(r).find("download it again"), std::string::npos) << outcome(r);
    EXPECT_TRUE(host.messages.empty());  // not even the progress bar moved
    EXPECT_TRUE(host.questions.empty());
    EXPECT_EQ(snapshot(game_.path()), before);
    EXPECT_FALSE(file_exists(run_temp_ + "UPDATE.PL_"));
    EXPECT_FALSE(file_exists(run_temp_ + "UPDATE.PL"));
  }
  // (The plain writer's whole install is every other test's.)
  AnsweringHost host;
  expect_installed(run(host, image_, {}, write_image_told));
  EXPECT_EQ(Payload_Tally(), nullptr);  // none outlives its run
}

// The test hook: one byte of the expanded payload's INTRO.SCR ("intro") changed.
void alter_intro(const char* expanded, void*) {
  std::string bytes = read_whole_file(expanded);
  const size_t at = bytes.find("intro");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'I';
  write_whole_file(expanded, bytes);
}

// A damaged member leaves it unwritten, and with it the whole patch: the
// game stays as it was.
TEST_F(Preflight, AMemberThatDiffersFromTheManifestChangesNothing) {
  AnsweringHost host;
  InstallOptions options;
  options.after_expand = alter_intro;
  InstallResult r = run(host, options);
  EXPECT_FALSE(r.complete());
  EXPECT_EQ(r.damaged_files, 1u);
  EXPECT_EQ(r.written_files, 0u);
  EXPECT_EQ(Install_Exit_Code(r), EXIT_ROLLED_BACK);
  EXPECT_EQ(outcome(r), "Nothing was changed: 1 of 3 files could not be written: SCRIPT\\INTRO.SCR. 1 of them is "
                        "damaged in the patch and was not installed; please download it again.");
  EXPECT_EQ(read_whole_file(game_.file("SCRIPT/INTRO.SCR")), OLD_INTRO);
  EXPECT_FALSE(file_exists(game_.file("SCRIPT/END.SCR")));
  EXPECT_EQ(list_directory(game_.path() + "SCRIPT/"), "INTRO.SCR");  // no staged file left
}

TEST_F(Preflight, TheGameAtTheBaseVersionInstallsAndASecondRunRewritesNothing) {
  AnsweringHost host;
  expect_installed(run(host));
  EXPECT_TRUE(host.questions.empty());
  EXPECT_EQ(host.steps(), 3u);

  const auto after = snapshot(game_.path());
  AnsweringHost again;
  InstallResult r = run(again);
  EXPECT_EQ(r.refused, InstallRefusal::ALREADY_CURRENT);
  EXPECT_EQ(outcome(r), "Quillmoor is already at version 1.10.");
  EXPECT_EQ(Install_Exit_Code(r), EXIT_COMPLETE);
  EXPECT_TRUE(again.messages.empty());
  EXPECT_EQ(snapshot(game_.path()), after);
}

// The run through discovery looks for the manifest's marker file, not the
// one the program was built with, before it unpacks anything.
TEST_F(Preflight, TheGameDirectoryMustHoldTheManifestsMarker) {
  DiscoveryOptions where;
  where.game_dir = game_.path();
  InstallOptions options;
  options.manifest = &manifest_;
  payload_ = image_;
  const auto before = snapshot(game_.path());
  manifest_.marker = "QUILLM.EXE";
  AnsweringHost host;
  InstallResult r = Install_Patch_Found(&host, write_image, &payload_, where, options);
  EXPECT_EQ(r.status, InstallStatus::refused);
  EXPECT_STREQ(r.marker, "QUILLM.EXE");
  EXPECT_FALSE(r.complete());
  EXPECT_EQ(Install_Exit_Code(r), EXIT_FATAL_ERROR);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(snapshot(game_.path()), before);

  manifest_.marker = "game.exe";  // matched without regard to case
  AnsweringHost again;
  expect_installed(Install_Patch_Found(&again, write_image, &payload_, where, options));
}

TEST_F(Preflight, AFileAtNoKnownVersionStopsUnlessTheUserOrForceSaysOtherwise) {
  write_whole_file(game_.file("SCRIPT/INTRO.SCR"), "intro 0.9");
  const auto before = snapshot(game_.path());
  {
    AnsweringHost host;  // takes the default, stop
    InstallResult r = run(host);
    EXPECT_EQ(r.refused, InstallRefusal::WRONG_VERSION);
    EXPECT_EQ(Install_Exit_Code(r), EXIT_WRONG_VERSION);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].first, DialogQuestion::STOP_OR_INSTALL_ANYWAY);
    EXPECT_NE(host.questions[0].second.find("SCRIPT\\INTRO.SCR is at no version"), std::string::npos)
        << host.questions[0].second;
    EXPECT_NE(outcome(r).find("SCRIPT\\INTRO.SCR"), std::string::npos) << outcome(r);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(snapshot(game_.path()), before);
  }
  {
    // Two files off: both are named, in the question and in the result.
    write_whole_file(game_.file("GAME.EXE"), "game 0.9");
    AnsweringHost host;
    run(host);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_NE(host.questions[0].second.find("GAME.EXE and SCRIPT\\INTRO.SCR are"), std::string::npos)
        << host.questions[0].second;
  }
  {
    AnsweringHost host;
    host.answers = {ANSWER_INSTALL_ANYWAY};
    InstallResult r = run(host);
    expect_installed(r);
    EXPECT_TRUE(r.forced);
    EXPECT_EQ(r.forced_files, (std::vector<std::string>{"GAME.EXE", "SCRIPT\\INTRO.SCR"}));
  }
  write_whole_file(game_.file("GAME.EXE"), "game 0.9");
  InstallOptions force;
  force.force = true;
  AnsweringHost host;
  InstallResult r = run(host, force);
  expect_installed(r);
  EXPECT_TRUE(r.forced);
  EXPECT_TRUE(host.questions.empty());
  EXPECT_NE(std::string(r.forced_text).find("GAME.EXE"), std::string::npos) << r.forced_text;
}

TEST_F(Preflight, APatchWithoutABaseAcceptsAnyOldFile) {
  write_whole_file(game_.file("GAME.EXE"), "any old thing");
  manifest_ = sample_manifest(image_, false);
  AnsweringHost host;
  InstallResult r = run(host);
  expect_installed(r);
  EXPECT_FALSE(r.forced);
  EXPECT_TRUE(host.questions.empty());
}

TEST_F(Preflight, TheGameInUseIsRefusedWithRetryAndRetryInstallsOnceItHasEnded) {
  const auto before = snapshot(game_.path());
  {
    GameFileUser game(game_.file("GAME.EXE"));
    ASSERT_TRUE(game.holding());
    AnsweringHost host;  // takes the default, exit
    InstallResult r = run(host);
    EXPECT_EQ(r.refused, InstallRefusal::GAME_RUNNING);
    EXPECT_EQ(Install_Exit_Code(r), EXIT_GAME_RUNNING);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].first, DialogQuestion::RETRY_OR_EXIT);
    EXPECT_NE(host.questions[0].second.find("running"), std::string::npos);
    EXPECT_TRUE(host.messages.empty());
  }
  // Read once the file is free again: a file held with no sharing can't be.
  EXPECT_EQ(snapshot(game_.path()), before);
  GameFileUser game(game_.file("GAME.EXE"));
  ASSERT_TRUE(game.holding());
  AnsweringHost host;
  host.answers = {ANSWER_RETRY, ANSWER_RETRY};
  host.on_ask = [&] { game.release(); };
  InstallResult r = run(host);
  expect_installed(r);
  EXPECT_EQ(host.questions.size(), 1u);
}

TEST_F(Preflight, AGameDirectoryThatCannotBeWrittenIsNamedBeforeAnyWrite) {
  set_uninstall(game_.path() + "absent\\UNINST.EXE");
  AnsweringHost host;
  InstallResult r = run(host);
  EXPECT_EQ(r.refused, InstallRefusal::NO_ROOM);
  EXPECT_EQ(Install_Exit_Code(r), EXIT_NO_ROOM);
  EXPECT_NE(outcome(r).find("absent"), std::string::npos) << outcome(r);
  EXPECT_NE(outcome(r).find("does not exist"), std::string::npos) << outcome(r);
  EXPECT_TRUE(host.messages.empty());
  // One that is there but read-only for this user: not for root, who may
  // write anywhere, nor under Wine, which has no such rights.
  set_uninstall(game_.file("UNINST.EXE"));
  const fs::path script = game_.path() + "SCRIPT";
  fs::permissions(script, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  if (!Directory_Writable((game_.path() + "SCRIPT").c_str())) {
    AnsweringHost refused;
    r = run(refused);
    EXPECT_EQ(r.refused, InstallRefusal::NO_ROOM);
    EXPECT_NE(outcome(r).find("SCRIPT"), std::string::npos) << outcome(r);
    EXPECT_NE(outcome(r).find("can't be written by this user"), std::string::npos) << outcome(r);
    EXPECT_EQ(read_whole_file(game_.file("GAME.EXE")), OLD_EXE);
  }
  fs::permissions(script, fs::perms::owner_write, fs::perm_options::add);
}

TEST(ManifestFormat, WritesAndReadsBackItsRecords) {
  Manifest m = sample_manifest("payload");
  m.bases.push_back("1.05");
  EXPECT_TRUE(m.add_old("GAME.EXE", record("game 1.05")));
  const std::string text = Write_Manifest(m);
  Manifest back;
  std::string error;
  ASSERT_TRUE(Parse_Manifest(text.data(), text.size(), &back, &error)) << error;
  EXPECT_EQ(Write_Manifest(back), text);
  EXPECT_EQ(back.marker, "GAME.EXE");
  ASSERT_NE(back.find("script/end.scr"), nullptr);  // either separator, any case
  EXPECT_EQ(back.find("script/end.scr")->path, "SCRIPT\\END.SCR");
  ASSERT_EQ(back.find("GAME.EXE")->old.size(), 2u);
  EXPECT_EQ(back.find("GAME.EXE")->old[1].base, 1);
  EXPECT_EQ(back.member_bytes(), 150000u + 5 + 3);
  // Line ends of a text edited elsewhere are read the same.
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_TRUE(Parse_Manifest(crlf.data(), crlf.size(), &back, &error)) << error;
  EXPECT_EQ(Write_Manifest(back), text);
}

TEST(ManifestFormat, RefusesWhatItCannotTrust) {
  const std::string header = std::string(MANIFEST_HEADER) + "\n";
  const std::string digest(64, 'a');
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"no header", "payload 1 " + digest + "\n"},
      {"another version", "QUILLMOOR MANIFEST 2\n"},
      {"short digest", header + "member 1 abc GAME.EXE\n"},
      {"size too large", header + "member 4294967296 " + digest + " GAME.EXE\n"},
      {"size not a number", header + "member 1x " + digest + " GAME.EXE\n"},
      {"path leaving the game", header + "member 1 " + digest + " ..\\WIN.INI\n"},
      {"drive path", header + "member 1 " + digest + " C:\\WIN.INI\n"},
      {"empty part", header + "member 1 " + digest + " SCRIPT\\\\A.SCR\n"},
      {"member twice in any case", header + "member 1 " + digest + " A\nmember 1 " + digest + " a\n"},
      {"old before any base", header + "member 1 " + digest + " A\nold 1 " + digest + " A\n"},
      {"old of no member", header + "member 1 " + digest + " A\nbase 1.00\nold 1 " + digest + " B\n"},
      {"member after a base", header + "base 1.00\nmember 1 " + digest + " A\n"},
      {"control byte in a base name", header + "base 1.00\r\r\n"},
      {"two payloads", header + "payload 1 " + digest + "\npayload 1 " + digest + "\n"},
      {"unknown record", header + "members 1 " + digest + " A\n"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    Manifest m;
    std::string error;
    EXPECT_FALSE(Parse_Manifest(c.text.data(), c.text.size(), &m, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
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
