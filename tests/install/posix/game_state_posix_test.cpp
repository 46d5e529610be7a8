// The running game as linux sees it: a live Wine server of the prefix, in
// the server directory upstream Wine names and in the one Debian's Wine
// names, told from a server that is gone; and a game file mapped by another
// of the user's Wine processes.
#include "installer/manifest/game_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/install/platform_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The server directory's name for a prefix: its device and inode in hex.
std::string server_leaf(const std::string& prefix) {
  struct stat st;
  EXPECT_EQ(::stat(prefix.c_str(), &st), 0);
  char leaf[64];
  std::snprintf(leaf, sizeof leaf, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return leaf;
}

// A child that does `hold` (true when it could), says so, and waits; ended
// when the object is.
class HoldingChild {
 public:
  template <class Hold>
  explicit HoldingChild(Hold hold) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      const char answer = hold() ? 'y' : 'n';
      if (::write(ready[1], &answer, 1) != 1) _exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 'n';
    EXPECT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(answer, 'y');
  }
  ~HoldingChild() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;

 private:
  pid_t pid_ = -1;
};

// A child that holds a write lock on `lock`, as a running server does.
class LockHolder : public HoldingChild {
 public:
  explicit LockHolder(const std::string& lock)
      : HoldingChild([&lock] {
          const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
          struct flock l {};
          l.l_type = F_WRLCK;
          l.l_whence = SEEK_SET;
          return fd >= 0 && ::fcntl(fd, F_SETLK, &l) == 0;
        }) {}
};

class GameState : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = prefix_.path() + "drive_c/Games/Quillmoor/";
    fs::create_directories(game_);
  }
  bool in_use(std::string* what) { return Game_In_Use(game_.c_str(), {"GAME.EXE"}, what); }

  TempDir prefix_;
  TempDir tmp_;
  ScopedEnv wineprefix_{"WINEPREFIX", prefix_.path().c_str()};
  ScopedEnv tmpdir_{"TMPDIR", tmp_.path().c_str()};
  std::string game_;
};

TEST_F(GameState, ALiveServerInEitherNamingIsSeenAndALeftOverLockIsNot) {
  const std::string leaf = server_leaf(prefix_.path());
  // Debian's Wine: a private directory of its own below TMPDIR.
  const std::string debian = tmp_.path() + "wine-Ab12Cd/" + leaf;
  // Upstream Wine: /tmp/.wine-UID, which this test makes only when it is
  // not there already, and then removes again.
  const std::string root = "/tmp/.wine-" + std::to_string(::getuid());
  const bool made_root = !fs::exists(root);
  const std::string upstream = root + "/" + leaf;
  for (const std::string& dir : {debian, upstream}) {
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    std::string what;
    {
      LockHolder server(dir + "/lock");
      EXPECT_TRUE(in_use(&what)) << dir;
      EXPECT_NE(what.find("Wine server"), std::string::npos) << what;
      EXPECT_NE(what.find(prefix_.path().substr(0, prefix_.path().size() - 1)), std::string::npos) << what;
    }
    // The lock file stays when a server is killed; nobody holds it.
    EXPECT_FALSE(in_use(&what)) << dir << ": " << what;
    fs::remove_all(dir);
  }
  if (made_root) fs::remove_all(root);
}

TEST_F(GameState, TheServerOfAnotherPrefixDoesNotCount) {
  TempDir other;
  const std::string dir = tmp_.path() + "wine-Zz99Yy/" + server_leaf(other.path());
  fs::create_directories(dir);
  LockHolder server(dir + "/lock");
  std::string what;
  EXPECT_FALSE(in_use(&what)) << what;
}

TEST_F(GameState, AGameFileMappedByAnotherProcessIsSeen) {
  std::FILE* f = std::fopen((game_ + "GAME.EXE").c_str(), "wb");
  std::fputs("MZ the game", f);
  std::fclose(f);
  std::string what;
  EXPECT_FALSE(in_use(&what)) << what;
  GameFileUser game(game_ + "GAME.EXE");
  ASSERT_TRUE(game.holding());
  EXPECT_TRUE(in_use(&what));
  EXPECT_NE(what.find("GAME.EXE"), std::string::npos) << what;
  game.release();
  EXPECT_FALSE(in_use(&what)) << what;
}

// Only this user's Wine processes have their maps read: a program that is not
// Wine's, or a Wine process of another user, that maps a game file is passed
// over, which is what keeps the look cheap beside thousands of processes.
TEST_F(GameState, OnlyThisUsersWineProcessesAreLookedAt) {
  std::FILE* f = std::fopen((game_ + "GAME.EXE").c_str(), "wb");
  std::fputs("MZ the game", f);
  std::fclose(f);
  std::string what;
  {
    // The test program itself, whose name is not Wine's, maps the file.
    const HoldingChild native([this] {
      const int fd = ::open((game_ + "GAME.EXE").c_str(), O_RDONLY);
      return fd >= 0 && ::mmap(nullptr, 11, PROT_READ, MAP_PRIVATE, fd, 0) != MAP_FAILED;
    });
    EXPECT_FALSE(in_use(&what)) << what;
  }
  if (::geteuid() == 0) {
    // Root can make a process of another user; its maps are not read.
    GameFileUser other(game_ + "GAME.EXE", 65534);
    ASSERT_TRUE(other.holding());
    EXPECT_FALSE(in_use(&what)) << what;
  }
  // The same file mapped by this user's Wine process is seen.
  GameFileUser game(game_ + "GAME.EXE");
  ASSERT_TRUE(game.holding());
  EXPECT_TRUE(in_use(&what));
}

// The server and the maps are looked at side by side; with both to be
// seen, the server is what is told, and either alone is seen after the other
// is gone.
TEST_F(GameState, WithTheServerAliveAndAFileMappedTheServerIsTold) {
  std::FILE* f = std::fopen((game_ + "GAME.EXE").c_str(), "wb");
  std::fputs("MZ the game", f);
  std::fclose(f);
  const std::string dir = tmp_.path() + "wine-Qq42Rr/" + server_leaf(prefix_.path());
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  GameFileUser game(game_ + "GAME.EXE");
  ASSERT_TRUE(game.holding());
  std::string what;
  {
    LockHolder server(dir + "/lock");
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(in_use(&what));
      EXPECT_NE(what.find("Wine server"), std::string::npos) << what;
    }
  }
  EXPECT_TRUE(in_use(&what));
  EXPECT_NE(what.find("GAME.EXE"), std::string::npos) << what;
}

// The look begun ahead of its turn sees the game as the check does; its
// answer is used once, and not at all once the player was asked something
// meanwhile: a game closed since then is not reported.
TEST_F(GameState, TheLookBegunEarlyAnswersOnceAndNotAfterAQuestion) {
  std::FILE* f = std::fopen((game_ + "GAME.EXE").c_str(), "wb");
  std::fputs("MZ the game", f);
  std::fclose(f);
  std::string what;
  {
    GameFileUser game(game_ + "GAME.EXE");
    ASSERT_TRUE(game.holding());
    GameUseLook look(game_.c_str());
    EXPECT_TRUE(look.in_use(game_.c_str(), {"GAME.EXE"}, &what));
    EXPECT_NE(what.find("GAME.EXE"), std::string::npos) << what;
    game.release();
    EXPECT_FALSE(look.in_use(game_.c_str(), {"GAME.EXE"}, &what)) << what;
  }
  {
    GameFileUser game(game_ + "GAME.EXE");
    ASSERT_TRUE(game.holding());
    GameUseLook look(game_.c_str());
    look.forget();
    game.release();
    EXPECT_FALSE(look.in_use(game_.c_str(), {"GAME.EXE"}, &what)) << what;
  }
  // Begun for some other directory, it is not this one's answer.
  const std::string other = prefix_.path() + "drive_c/Other/";
  fs::create_directories(other);
  GameFileUser game(game_ + "GAME.EXE");
  ASSERT_TRUE(game.holding());
  GameUseLook look(other.c_str());
  EXPECT_TRUE(look.in_use(game_.c_str(), {"GAME.EXE"}, &what));
}

TEST_F(GameState, RoomAndRightsOfTheGameDirectory) {
  uint64_t free = 0;
  EXPECT_TRUE(Free_Space(game_.c_str(), &free));
  EXPECT_GT(free, 0u);
  EXPECT_TRUE(Directory_Writable(game_.c_str()));
  EXPECT_TRUE(Directory_Exists(game_.c_str()));
  EXPECT_FALSE(Directory_Exists((game_ + "absent/").c_str()));
  EXPECT_FALSE(Directory_Writable((game_ + "absent/").c_str()));
  if (::geteuid() != 0) {  // root writes anywhere
    ::chmod(game_.c_str(), 0555);
    EXPECT_FALSE(Directory_Writable(game_.c_str()));
    ::chmod(game_.c_str(), 0755);
  }
}

}  // namespace
