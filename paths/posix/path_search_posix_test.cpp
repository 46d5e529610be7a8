/*
 * Checks drive and directory handling against small Wine prefixes built in temporary directories
 * or on a TestDrive. One test lays out drive links and a registry file and reads back the CD
 * letters; the others make Process_Path meet a current directory it cannot name and a directory
 * name too long for its buffer. These are plain tests without a fixture, so each puts back the
 * message box presenter itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diag/message_box.h"
#include "files/path_platform.h"
#include "paths/path_search.h"
#include "tests/support/test_drive.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

TEST(CdDrives, AreTheDrivesWineMarksOrWhoseDeviceIsOptical) {
  TempDir dir;
  std::string prefix = dir.path() + "prefix";
  fs::create_directories(prefix + "/dosdevices");
  for (const char* d : {"drive_c", "cd_d", "cd_f", "data_e"}) fs::create_directories(prefix + "/" + d);
  fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
  fs::create_directory_symlink("../cd_d", prefix + "/dosdevices/d:");
  // The double colon names the device behind a drive, the single colon its directory. A symbolic
  // link needs no existing target, so the test runs on machines without such a device.
  fs::create_symlink("/dev/cdrom", prefix + "/dosdevices/d::");
  fs::create_directory_symlink("../data_e", prefix + "/dosdevices/e:");
  fs::create_symlink("/dev/sda1", prefix + "/dosdevices/e::");
  fs::create_directory_symlink("../cd_f", prefix + "/dosdevices/f:");
  // F: has no device link, so only this registry entry can make it a CD drive. E: has a device
  // that is not optical, and C: has neither mark.
  write_whole_file(prefix + "/system.reg",
                   "[Software\\\\Wine\\\\Drives] 1\n\"F:\"=\"CDROM\"\n");
  ScopedEnv env("WINEPREFIX", prefix.c_str());
  std::string letters = CD_Drive_Letters();
  int count = Count_CD_Drives();
  char out[CD_LETTERS_BUFFER_SIZE];
  List_CD_Drives(out);
  EXPECT_EQ(letters, "DF");
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(out, "DF");
}

namespace {
std::vector<std::string> boxes;
void record_box(const char*, const char* text, unsigned) { boxes.emplace_back(text); }
}  // namespace

TEST(ProcessPath, CarriesOnWhenTheCurrentDirectoryIsOnNoDrive) {
  TempDir dir;
  std::string prefix = dir.path() + "prefix";
  fs::create_directories(prefix + "/dosdevices");
  fs::create_directories(prefix + "/drive_c");
  fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
  ScopedEnv env("WINEPREFIX", prefix.c_str());
  fs::path saved = fs::current_path();
  fs::current_path(dir.path());  // outside drive_c, and there is no Z:
  MessageBoxPresenter old_box = set_message_box_presenter(record_box);
  boxes.clear();
  char full[PATH_BUFFER_SIZE];
  Process_Path("X\\", full, nullptr, nullptr);
  // Presenter and directory are restored before the assertions, because a failing ASSERT leaves
  // the test at once.
  set_message_box_presenter(old_box);
  fs::current_path(saved);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Can't get cwd (2).");
  // Without a current directory to join to, the path is returned on its own, less its trailing
  // backslash.
  EXPECT_STREQ(full, "X");
}

TEST(ProcessPath, DoesNotChangeToADirectoryCutToItsBuffer) {
  // Here a name may be as long as a whole path buffer; cut, the directory
  // would be its existing neighbour.
  TestDrive drive;
  const std::string name(255, 'n');
  // The neighbour has 253 of the 255 letters, so a shortened path could reach it and the change
  // would wrongly succeed.
  drive.make_directory("X\\" + name.substr(0, 253));
  ASSERT_TRUE(platform_set_current_directory(drive.dos().c_str()));
  MessageBoxPresenter old_box = set_message_box_presenter(record_box);
  boxes.clear();
  Process_Path(("X\\" + name).c_str(), nullptr, nullptr, nullptr);
  set_message_box_presenter(old_box);
  ASSERT_EQ(boxes.size(), 1u);
  // Only the beginning is compared: rfind from position 0 gives 0 exactly when the text starts
  // this way.
  EXPECT_EQ(boxes[0].rfind("Can't set path to C:\\X\\nnn", 0), 0u) << boxes[0];
  char cwd[PATH_BUFFER_SIZE];
  int error = 0;
  ASSERT_TRUE(platform_get_current_directory(cwd, sizeof cwd, &error));
  EXPECT_STREQ(cwd, "C:\\");
}
