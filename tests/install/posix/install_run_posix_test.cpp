// What the install run makes of a prefix whose registry or game path a
// hostile or unlucky hand has shaped: the linux program reads only a regular
// hive of a hive's size, and writes only below a drive of the prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/install_run.h"
#include "tests/install/install_fixture.h"
#include "tests/install/platform_fixture.h"
#include "tests/support/test_prefix.h"

namespace {

namespace fs = std::filesystem;

int write_image(const char* destination, void* context) {
  write_whole_file(destination, *static_cast<std::string*>(context));
  return 1;
}

// A prefix with drive C: only (no Z: for the host's root), a game directory
// on it, and a host directory outside it that a path could lead to.
class HostileRegistry : public HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    prefix_.link_drive_c("../drive_c");
    fs::create_directories(prefix_.path() + "/drive_c/Games/Quillmoor");
    fs::create_directories(outside_);
    fs::create_directories(temp_);
    ::chmod(temp_.c_str(), 0700);
  }
  void set_uninstall(const std::string& text) {
    std::string escaped;
    for (char c : text) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    prefix_.write_registry(
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Quillmoor] 1\n"
        "\"UninstallString\"=\"" + escaped + "\"\n");
  }
  InstallResult install() {
    TempEnvironment temp(temp_);
    RecordingHost host;
    return Install_Patch_From(&host, write_image, &image_);
  }

  TempDir dir_;
  TestPrefix prefix_{dir_.path() + "prefix"};
  std::string outside_ = dir_.path() + "outside/";
  std::string temp_ = dir_.path() + "tmp";
  std::string image_ = make_library({lib2_member("GAME.EXE", "new")});
};

TEST_F(HostileRegistry, AHiveThatIsNoRegularFileOrTooLargeIsNamedNotRead) {
  set_uninstall("C:\\Games\\Quillmoor\\UNINST.EXE");
  const std::string hive = prefix_.path() + "/system.reg";
  fs::remove(hive);
  ASSERT_EQ(::mkfifo(hive.c_str(), 0600), 0);
  EXPECT_EXIT(install(), ::testing::ExitedWithCode(10),
              "The registry of the Wine prefix, .*system\\.reg, is not a regular file");
  fs::remove(hive);
  set_uninstall("C:\\Games\\Quillmoor\\UNINST.EXE");
  ASSERT_EQ(::truncate(hive.c_str(), off_t{8} << 30), 0);
  EXPECT_EXIT(install(), ::testing::ExitedWithCode(10),
              "system\\.reg, is larger than 256 MiB; it was not read");
  EXPECT_FALSE(file_exists(prefix_.path() + "/drive_c/Games/Quillmoor/GAME.EXE"));
}

TEST_F(HostileRegistry, GamePathsOnNoDriveOfThePrefixAreRefused) {
  // Each of these reaches the host directory `outside_` as a host path.
  const std::string host = without_separator(outside_);
  std::string rooted = host;
  for (char& c : rooted)
    if (c == '/') c = '\\';
  const std::string cases[] = {
      "\\\\" + rooted.substr(1) + "\\UNINST.EXE",  // network: \\tmp\...
      rooted + "\\UNINST.EXE",                     // rooted on the current drive
      host + "/UNINST.EXE",                         // unix-style
      "D:\\Games\\Quillmoor\\UNINST.EXE",           // a drive the prefix lacks
  };
  for (const std::string& text : cases) {
    set_uninstall(text);
    EXPECT_EXIT(install(), ::testing::ExitedWithCode(10),
                "The installed game path .* is on no drive the installer can reach")
        << text;
    EXPECT_FALSE(file_exists(outside_ + "GAME.EXE")) << text;
  }
  set_uninstall("c:\\games\\quillmoor\\UNINST.EXE");
  EXPECT_TRUE(install().complete());
  EXPECT_EQ(read_whole_file(prefix_.path() + "/drive_c/Games/Quillmoor/GAME.EXE"), "new");
}

}  // namespace
