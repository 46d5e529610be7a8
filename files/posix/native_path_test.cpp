#include "files/posix/native_path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <sys/stat.h>

#include "files/file_handles.h"
#include "files/path_platform.h"
#include "files/posix/wine_prefix.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A prefix with drive C: linked to drive_c and one installed game.
class FakePrefix : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = dir_.path() + "prefix";
    fs::create_directories(prefix_ + "/dosdevices");
    fs::create_directories(prefix_ + "/drive_c/Games/Quillmoor/Data");
    fs::create_directory_symlink("../drive_c", prefix_ + "/dosdevices/c:");
    game_ = prefix_ + "/drive_c/Games/Quillmoor/";
    write_whole_file(game_ + "GAME.EXE", "old game");
  }

  std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }

  TempDir dir_;
  std::string prefix_;
  std::string game_;
};

}  // namespace

TEST_F(FakePrefix, DrivePathsAreMatchedWithoutRegardToCase) {
  ScopedEnv env("WINEPREFIX", prefix_.c_str());
  const struct {
    const char* dos;
    std::string native;
  } cases[] = {
      {"C:\\Games\\Quillmoor\\GAME.EXE", prefix_ + "/dosdevices/c:/Games/Quillmoor/GAME.EXE"},
      {"c:\\GAMES\\quillmoor\\game.exe", prefix_ + "/dosdevices/c:/Games/Quillmoor/GAME.EXE"},
      {"C:/games/QUILLMOOR/data/", prefix_ + "/dosdevices/c:/Games/Quillmoor/Data"},
      // The first missing component and all after it keep the given case.
      {"C:\\Games\\Quillmoor\\New\\Sub.dat", prefix_ + "/dosdevices/c:/Games/Quillmoor/New/Sub.dat"},
      // Dots are folded as Windows does; ".." at the root stays there.
      {"C:\\..\\..\\games\\.\\Quillmoor\\Data\\..\\game.exe",
       prefix_ + "/dosdevices/c:/Games/Quillmoor/GAME.EXE"},
      {"C:games", prefix_ + "/dosdevices/c:/Games"},
      // Trailing dots and spaces are cut as Windows cuts them: all of them
      // from the last component, one dot from the others.
      {"C:\\Games\\Quillmoor\\GAME.EXE. .", prefix_ + "/dosdevices/c:/Games/Quillmoor/GAME.EXE"},
      {"C:\\Games.\\Quillmoor.\\game.exe", prefix_ + "/dosdevices/c:/Games/Quillmoor/GAME.EXE"},
      {"C:\\Games\\Quillmoor\\...", prefix_ + "/dosdevices/c:/Games/Quillmoor"},
      {"C:\\Games\\Quillmoor\\Data..\\X", prefix_ + "/dosdevices/c:/Games/Quillmoor/Data./X"},
      {"C:\\Games \\Quillmoor", prefix_ + "/dosdevices/c:/Games /Quillmoor"},
      {"C:\\Games\\Quillmoor\\Data \\", prefix_ + "/dosdevices/c:/Games/Quillmoor/Data "},
      {"C:\\", prefix_ + "/dosdevices/c:/"},
      // Other paths are used as they are, backslashes read as separators.
      {"/tmp/Some\\Where", "/tmp/Some/Where"},
      {"rel\\GAME.exe", "rel/GAME.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(native_path(c.dos), c.native) << c.dos;
}

TEST_F(FakePrefix, CreateReplacesAnExistingFileSpelledInAnotherCase) {
  ScopedEnv env("WINEPREFIX", prefix_.c_str());
  FileHandle h = Create_File("C:\\GAMES\\QUILLMOOR\\game.exe");
  ASSERT_NE(h, NO_FILE);
  EXPECT_EQ(Write_File(h, "new", 3), 3u);
  EXPECT_NE(Close_File(h), 0);
  EXPECT_EQ(read_whole_file(game_ + "GAME.EXE"), "new");

  h = Create_File("C:\\Games\\Quillmoor\\Readme.Txt");
  ASSERT_NE(h, NO_FILE);
  EXPECT_NE(Close_File(h), 0);
  EXPECT_EQ(names_in(game_), (std::set<std::string>{"Data", "GAME.EXE", "Readme.Txt"}));

  h = Open_File("c:\\games\\quillmoor\\readme.txt");
  EXPECT_NE(h, NO_FILE);
  EXPECT_NE(Close_File(h), 0);
}

TEST_F(FakePrefix, AnAnsiNameFindsTheUtf8NameWineKeepsOnItsDrive) {
  ScopedEnv env("WINEPREFIX", prefix_.c_str());
  // "Qu\xE9bec \x80" in Windows-1252, as the registry gives a directory
  // that Wine made as "Qu\xC3\xA9bec \xE2\x82\xAC".
  fs::create_directories(prefix_ + "/drive_c/Jeux/Qu\xC3\xA9" "bec \xE2\x82\xAC");
  const std::string host = prefix_ + "/dosdevices/c:/Jeux/Qu\xC3\xA9" "bec \xE2\x82\xAC/GAME.EXE";
  EXPECT_EQ(native_path("C:\\JEUX\\Qu\xE9" "bec \x80\\GAME.EXE"), host);
  // The UTF-8 spelling, as a directory listing gives it, still finds it.
  EXPECT_EQ(native_path("C:\\Jeux\\Qu\xC3\xA9" "bec \xE2\x82\xAC\\GAME.EXE"), host);
  FileHandle h = Create_File("C:\\Jeux\\Qu\xE9" "bec \x80\\GAME.EXE");
  ASSERT_NE(h, NO_FILE);
  EXPECT_NE(Close_File(h), 0);
  EXPECT_TRUE(fs::exists(host));
  // A name made anew is made in UTF-8, as Wine makes it; a byte the code
  // page leaves undefined stands for the control character of its value.
  EXPECT_EQ(native_path("C:\\Jeux\\Qu\x81" "bec\\N\xC9.TXT"),
            prefix_ + "/dosdevices/c:/Jeux/Qu\xC2\x81" "bec/N\xC3\x89.TXT");
  h = Create_File("C:\\Jeux\\CAF\xC9.TXT");
  ASSERT_NE(h, NO_FILE);
  EXPECT_NE(Close_File(h), 0);
  EXPECT_TRUE(fs::exists(prefix_ + "/drive_c/Jeux/CAF\xC3\x89.TXT"));
  EXPECT_EQ(native_path("C:\\jeux\\caf\xC9.txt"), prefix_ + "/dosdevices/c:/Jeux/CAF\xC3\x89.TXT");
}

TEST_F(FakePrefix, MissingDirectoriesAndDrivesFail) {
  ScopedEnv env("WINEPREFIX", prefix_.c_str());
  EXPECT_EQ(Create_File("C:\\Games\\Missing\\X.DAT"), NO_FILE);
  EXPECT_FALSE(fs::exists(prefix_ + "/drive_c/Games/Missing"));
  EXPECT_EQ(Create_File("D:\\X.DAT"), NO_FILE);
  EXPECT_EQ(Open_File("C:\\Games\\Quillmoor\\NOPE.EXE"), NO_FILE);
}

TEST_F(FakePrefix, AnExactSpellingWinsOverAFoldedOne) {
  ScopedEnv env("WINEPREFIX", prefix_.c_str());
  write_whole_file(game_ + "game.exe", "lower");
  std::string found;
  ASSERT_TRUE(find_name_ignoring_case(game_, "game.exe", &found));
  EXPECT_EQ(found, "game.exe");
  ASSERT_TRUE(find_name_ignoring_case(game_, "Game.Exe", &found));
  EXPECT_EQ(found, "GAME.EXE");  // first in byte order
  EXPECT_FALSE(find_name_ignoring_case(game_, "game.ex", &found));
  EXPECT_FALSE(find_name_ignoring_case(game_ + "nowhere", "x", &found));
}

// The game's folders spelt in small letters, each of its files looked up by
// the archive's spelling: while listings are kept, the game directory is
// listed once for all of them, and again only once it has changed; outside
// that, every lookup lists it.
namespace {

// Waits until the clock has left the tick of the directory's last change,
// after which a listing of it may be kept.
void wait_past_change(const std::string& directory) {
  for (int tries = 0; tries < 5000; ++tries) {
    struct stat st {};
    ASSERT_EQ(::stat(directory.c_str(), &st), 0);
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const bool past = st.st_ctim.tv_nsec == 0 ? st.st_ctim.tv_sec + 2 < now.tv_sec
                                               : (st.st_ctim.tv_sec < now.tv_sec ||
                                                  (st.st_ctim.tv_sec == now.tv_sec && st.st_ctim.tv_nsec < now.tv_nsec));
    if (past) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  FAIL() << "the clock did not pass the change of " << directory;
}

}  // namespace

TEST_F(FakePrefix, WhileListingsAreKeptAFolderSpeltOtherwiseIsListedOnce) {
  ScopedEnv env("WINEPREFIX", prefix_.c_str());
  const std::string drive = prefix_ + "/dosdevices/c:/Games/Quillmoor/";
  const int folders = 8;
  for (int i = 0; i < folders; ++i) {
    fs::create_directories(game_ + "lib000" + std::to_string(i));
    for (int j = 0; j < 4; ++j) write_whole_file(game_ + "lib000" + std::to_string(i) + "/FILE" + std::to_string(j) + ".DAT", "x");
  }
  // A listing read in the tick of its directory's last change is not kept:
  // a change later in that tick would leave the stamp as it was.
  wait_past_change(game_);
  auto look_up_all = [&] {
    for (int i = 0; i < folders; ++i)
      for (int j = 0; j < 4; ++j) {
        const std::string tail = "000" + std::to_string(i) + "\\FILE" + std::to_string(j) + ".DAT";
        EXPECT_EQ(native_path(("C:\\Games\\Quillmoor\\LIB" + tail).c_str()),
                  drive + "lib000" + std::to_string(i) + "/FILE" + std::to_string(j) + ".DAT");
      }
  };
  size_t before = Directory_Listings_Read();
  look_up_all();
  EXPECT_EQ(Directory_Listings_Read() - before, size_t{4 * folders});
  {
    const KeptListings kept;
    before = Directory_Listings_Read();
    look_up_all();
    look_up_all();
    EXPECT_EQ(Directory_Listings_Read() - before, 1u);
    // A folder made since is found: the changed directory is listed anew,
    // once, or at each lookup while the clock is still in its change's tick.
    fs::create_directories(game_ + "new");
    before = Directory_Listings_Read();
    EXPECT_EQ(native_path("C:\\Games\\Quillmoor\\NEW"), drive + "new");
    EXPECT_EQ(native_path("C:\\Games\\Quillmoor\\NEW"), drive + "new");
    EXPECT_GE(Directory_Listings_Read() - before, 1u);
    EXPECT_LE(Directory_Listings_Read() - before, 2u);
    // Any change of the directory's status moves its change time, which no
    // one can set back: the listing is read again, once.
    ASSERT_EQ(::chmod(game_.c_str(), 0755), 0);
    wait_past_change(game_);
    before = Directory_Listings_Read();
    look_up_all();
    EXPECT_EQ(native_path("C:\\Games\\Quillmoor\\NEW"), drive + "new");
    EXPECT_EQ(Directory_Listings_Read() - before, 1u);
  }
  before = Directory_Listings_Read();
  EXPECT_EQ(native_path("C:\\Games\\Quillmoor\\LIB0001\\FILE0.DAT"), drive + "lib0001/FILE0.DAT");
  EXPECT_EQ(Directory_Listings_Read() - before, 1u);
}

TEST(WinePrefix, ComesFromTheEnvironmentOrTheHomeDirectory) {
  {
    ScopedEnv prefix("WINEPREFIX", "/opt/pfx//");
    EXPECT_EQ(wine_prefix_dir(), "/opt/pfx");
    EXPECT_EQ(wine_dosdevices_dir(), "/opt/pfx/dosdevices");
    EXPECT_EQ(wine_drive_dir('C'), "/opt/pfx/dosdevices/c:");
    EXPECT_EQ(wine_drive_dir('z'), "/opt/pfx/dosdevices/z:");
    EXPECT_EQ(wine_drive_dir('1'), "");
  }
  ScopedEnv prefix("WINEPREFIX", nullptr);
  ScopedEnv home("HOME", "/home/player");
  EXPECT_EQ(wine_prefix_dir(), "/home/player/.wine");
  EXPECT_EQ(drive_letter_of("q:\\x"), 'Q');
  EXPECT_EQ(drive_letter_of("1:\\x"), 0);
  EXPECT_EQ(drive_letter_of("/x:"), 0);
}

TEST(WinePrefix, WithoutAPrefixTheOneDriveIsZForTheRoot) {
  TempDir dir;
  ScopedEnv env("WINEPREFIX", (dir.path() + "none").c_str());
  EXPECT_EQ(native_path("Z:\\tmp\\x"), "/tmp/x");
  EXPECT_EQ(native_path("z:\\"), "/");
  EXPECT_EQ(native_path("C:\\tmp"), "");
  EXPECT_EQ(Open_File("C:\\tmp"), NO_FILE);
}

TEST_F(FakePrefix, DrivesAreTheDosdevicesLinksAndCdRomsAreTold) {
  fs::create_directories(prefix_ + "/cd1");
  fs::create_directories(prefix_ + "/cd2");
  fs::create_directory_symlink("../cd1", prefix_ + "/dosdevices/d:");
  fs::create_symlink("/dev/sr0", prefix_ + "/dosdevices/d::");
  fs::create_directory_symlink("../cd2", prefix_ + "/dosdevices/e:");
  fs::create_directory_symlink("/", prefix_ + "/dosdevices/z:");
  // A link to nowhere is no drive.
  fs::create_directory_symlink("../gone", prefix_ + "/dosdevices/g:");
  const std::string drives =
      "[Software\\\\Wine\\\\Drives] 1700000000\n"
      "#time=1d\n"
      "\"c:\"=\"hd\"\r\n"
      "\"e:\"=\"cdrom\"\r\n\n"
      "[Software\\\\Other] 1700000000\n"
      "\"c:\"=\"cdrom\"\n";
  ScopedEnv env("WINEPREFIX", prefix_.c_str());
  // Wine keeps the drive types where its own 64-bit parts read them, so a
  // 64-bit prefix holds them under the same key.
  for (const char* arch : {"", "#arch=win32\n\n", "#arch=win64\n\n"}) {
    SCOPED_TRACE(arch);
    write_whole_file(prefix_ + "/system.reg", "WINE REGISTRY Version 2\n\n" + std::string(arch) + drives);
    char roots[500];
    size_t n = platform_logical_drive_strings(roots, sizeof roots);
    EXPECT_EQ(std::string(roots, n), std::string("C:\\\0D:\\\0E:\\\0Z:\\\0", 16));
    EXPECT_FALSE(platform_is_cd_drive("C:\\"));
    EXPECT_TRUE(platform_is_cd_drive("D:\\"));  // its device is an optical drive
    EXPECT_TRUE(platform_is_cd_drive("e:\\"));  // Wine marks it so
    EXPECT_FALSE(platform_is_cd_drive("Z:\\"));
    EXPECT_FALSE(platform_is_cd_drive("\\\\x"));
  }
}

TEST_F(FakePrefix, TheCurrentDirectoryIsToldByTheDriveThatHoldsItMostClosely) {
  fs::create_directory_symlink("/", prefix_ + "/dosdevices/z:");
  ScopedEnv env("WINEPREFIX", prefix_.c_str());
  fs::path saved = fs::current_path();
  fs::current_path(game_ + "Data");
  char buf[PATH_BUFFER_SIZE];
  int error = 0;
  bool ok = platform_get_current_directory(buf, sizeof buf, &error);
  fs::current_path("/tmp");
  bool ok2 = platform_get_current_directory(buf + 100, sizeof buf - 100, &error);
  fs::current_path(saved);
  ASSERT_TRUE(ok);
  EXPECT_STREQ(buf, "C:\\Games\\Quillmoor\\Data");
  ASSERT_TRUE(ok2);
  EXPECT_EQ(std::string(buf + 100), "Z:\\" + fs::canonical("/tmp").relative_path().string());
}
