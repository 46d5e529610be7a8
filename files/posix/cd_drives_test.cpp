/*
 * Builds a Wine prefix in a temporary directory, with drive links, device links and a registry
 * file, and checks that the three ways of asking for CD drives agree on it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/path_search.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

TEST(CdDrives, AreTheDrivesWineMarksOrWhoseDeviceIsOptical) {
  TempDir dir;
  std::string prefix = dir.path() + "prefix";
  fs::create_directories(prefix + "/dosdevices");
  for (const char* d : {"drive_c", "cd_d", "cd_f", "data_e"}) fs::create_directories(prefix + "/" + d);
  fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
  fs::create_directory_symlink("../cd_d", prefix + "/dosdevices/d:");
  // The link only has to name an optical device, which need not exist. D counts through this link
  // and F through the registry text below; E points to a disk and C has no mark at all, so both
  // stay out.
  fs::create_symlink("/dev/cdrom", prefix + "/dosdevices/d::");
  fs::create_directory_symlink("../data_e", prefix + "/dosdevices/e:");
  fs::create_symlink("/dev/sda1", prefix + "/dosdevices/e::");
  fs::create_directory_symlink("../cd_f", prefix + "/dosdevices/f:");
  write_whole_file(prefix + "/system.reg",
                   "[Software\\\\Wine\\\\Drives] 1\n\"F:\"=\"CDROM\"\n");
  // Copied into a string because setenv may invalidate the pointer getenv gave. An empty value is
  // treated like an unset one when it is put back.
  std::string old = std::getenv("WINEPREFIX") ? std::getenv("WINEPREFIX") : "";
  ::setenv("WINEPREFIX", prefix.c_str(), 1);
  // All three answers are collected while WINEPREFIX names the test prefix and compared after it
  // is restored.
  std::string letters = CD_Drive_Letters();
  int count = Count_CD_Drives();
  char out[CD_LETTERS_BUFFER_SIZE];
  List_CD_Drives(out);
  if (old.empty())
    ::unsetenv("WINEPREFIX");
  else
    ::setenv("WINEPREFIX", old.c_str(), 1);
  EXPECT_EQ(letters, "DF");
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(out, "DF");
}
