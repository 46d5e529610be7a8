// A write that comes back short, as on a full disk: the file size limit makes
// every write past it fail, and the copy must neither shorten a game file nor
// leave a partial new one.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>

#include "installer/tree_copy.h"
#include "tests/install/install_fixture.h"
#include "tests/install/platform_fixture.h"

namespace {

// Lowers the process's file size limit for its lifetime; writes beyond it
// fail instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

class ShortWrite : public HeapTest {};

TEST_F(ShortWrite, LeavesTheOldFileAndNoPartialNewOne) {
  TempDir files;
  const std::string path = files.file("UPDATE.PL");
  write_whole_file(path, make_library({lib2_member("GAME.EXE", pattern(200000, 1)),
                                       lib2_member("NEWBIG.DAT", pattern(200000, 2)),
                                       lib2_member("SMALL.DAT", "fits")}));
  TempDir game;
  write_whole_file(game.file("GAME.EXE"), "the old executable");

  CopyReport report;
  {
    FileSizeLimit limit(100000);
    EXPECT_TRUE(Update_Files(nullptr, nullptr, path.c_str(), game.path().c_str(), &report));
  }
  EXPECT_EQ(read_whole_file(game.file("GAME.EXE")), "the old executable");
  EXPECT_EQ(read_whole_file(game.file("SMALL.DAT")), "fits");
  EXPECT_EQ(list_directory(game.path()), "GAME.EXE SMALL.DAT");
  EXPECT_EQ(report.seen, 3u);
  EXPECT_EQ(report.written, 1u);
  ASSERT_EQ(report.named, 2);
  EXPECT_STREQ(report.names[0], "GAME.EXE");
  EXPECT_STREQ(report.names[1], "NEWBIG.DAT");
}

}  // namespace
