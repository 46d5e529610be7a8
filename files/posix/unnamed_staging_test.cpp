/*
 * Checks the two ways of having many nameless files open at once: a keeper process that holds
 * handles for its owner, and a staging place that makes files and later names them. The keeper
 * tests pass handles over a socket and get them back in order, or watch a pipe to learn that the
 * keeper has let go. The staging test makes all its files first and places them afterwards, then
 * compares the open handles and the directories' contents with what they should be.
 */
#include "files/unnamed_keeper.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "files/staging.h"
#include "tests/support/temp_dir.h"

namespace {

// Whether the read end of a pipe sees its write end closed everywhere
// within a few seconds.
bool write_end_closed(int read_end) {
  // poll reports a hang-up without being asked for it, and read gives 0 once no write end is open
  // in any process. One still open somewhere lets the 5000 ms run out.
  pollfd p{read_end, POLLIN, 0};
  char c;
  return ::poll(&p, 1, 5000) == 1 && ::read(read_end, &c, 1) == 0;
}

}  // namespace

TEST(UnnamedKeeper, GivesBackWhatItWasHandedInTheSameOrderAndTakesNoMoreThanItsRoom) {
  TempDir dir;
  const size_t count = 300;  // more than one message's worth either way
  // start cuts the room to the handle limit less 64, so a room of 300 needs a limit of at least
  // 364; with 1024 it would be 960, cut down to the 300 asked for.
  std::unique_ptr<UnnamedKeeper> keeper = UnnamedKeeper::start(count);
  ASSERT_NE(keeper, nullptr);
  EXPECT_EQ(keeper->room(), count);
  for (size_t n = 0; n < count;) {
    std::vector<FileHandle> batch;
    for (; batch.size() < UnnamedKeeper::MOST_AT_ONCE && n < count; ++n) {
      const FileHandle h = create_unnamed_staging_file(dir.path());
      ASSERT_NE(h, NO_FILE);
      const std::string text = std::to_string(n);
      ASSERT_EQ(::pwrite(h, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
      batch.push_back(h);
    }
    // hand_over closes the handles here once they are sent, so this process holds one batch at a
    // time.
    ASSERT_TRUE(keeper->hand_over(batch.data(), batch.size())) << n;
  }
  EXPECT_EQ(keeper->room(), 0u);
  int extra[2];
  ASSERT_EQ(::pipe(extra), 0);
  EXPECT_FALSE(keeper->hand_over(&extra[1], 1));
  // Refused, the handle is still the caller's.
  EXPECT_EQ(::close(extra[1]), 0);
  ::close(extra[0]);

  // The handles come back in messages of at most 128, here 128, 128 and 44; the number written in
  // each file shows that the order holds across them.
  for (size_t n = 0; n < count; ++n) {
    const FileHandle h = keeper->give_back();
    ASSERT_NE(h, NO_FILE) << n;
    char text[16] = {};
    EXPECT_GT(::pread(h, text, sizeof text - 1, 0), 0);
    EXPECT_EQ(std::string(text), std::to_string(n));
    ::close(h);
  }
  EXPECT_EQ(keeper->give_back(), NO_FILE);
}

TEST(UnnamedKeeper, WhatItHoldsIsClosedWhenItsOwnerLetsGoOrIsKilled) {
  for (const bool killed : {false, true}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    if (!killed) {
      std::unique_ptr<UnnamedKeeper> keeper = UnnamedKeeper::start(4);
      ASSERT_NE(keeper, nullptr);
      ASSERT_TRUE(keeper->hand_over(&ends[1], 1));
      keeper.reset();
    } else {
      const pid_t owner = ::fork();
      ASSERT_GE(owner, 0);
      if (owner == 0) {
        ::close(ends[0]);
        std::unique_ptr<UnnamedKeeper> keeper = UnnamedKeeper::start(4);
        // SIGKILL runs no destructor, so the keeper has to notice by itself that its socket has
        // closed. Reaching _exit means that the keeper failed, which the parent tells from the
        // missing signal.
        if (keeper != nullptr && keeper->hand_over(&ends[1], 1)) ::kill(::getpid(), SIGKILL);
        ::_exit(1);
      }
      ::close(ends[1]);
      int status = 0;
      ASSERT_EQ(::waitpid(owner, &status, 0), owner);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the owner could not start its keeper";
    }
    EXPECT_TRUE(write_end_closed(ends[0])) << (killed ? "killed" : "let go");
    ::close(ends[0]);
  }
}

namespace {

// The iterator's own handle is counted as well, the same in each call, so two counts can be
// compared.
size_t open_handles() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

}  // namespace

TEST(UnnamedStagingPlace, FilesMadeAheadInABusyDirectoryAreTheRunsOwnAndNoneIsLeftBehind) {
  TempDir dir;
  const std::string busy = dir.path() + "/busy/", quiet = dir.path() + "/quiet/";
  std::filesystem::create_directory(busy);
  std::filesystem::create_directory(quiet);
  const size_t before = open_handles();
  std::set<std::string> busy_names, quiet_names;
  {
    UnnamedStagingPlace place;
    // Far more than are made before some are made ahead, then a directory
    // of a few; placed only once all are made, as a commit does.
    std::vector<std::pair<FileHandle, std::string>> made;
    for (size_t n = 0; n < 600; ++n) {
      // The last five files, 595 to 599, go to the other directory, so anything made ahead for the
      // busy one must not turn up there.
      const bool in_quiet = n >= 595;
      const std::string name = "F" + std::to_string(n);
      const FileHandle h = place.create(in_quiet ? quiet : busy);
      ASSERT_NE(h, NO_FILE) << n;
      ASSERT_EQ(::write(h, name.data(), name.size()), static_cast<ssize_t>(name.size()));
      made.emplace_back(h, (in_quiet ? quiet : busy) + name);
      (in_quiet ? quiet_names : busy_names).insert(name);
    }
    for (const auto& [handle, target] : made) ASSERT_TRUE(place.place(handle, target)) << target;
  }
  // Counted after `place` is gone, so its directory handle, unused spares and placed files must
  // all be closed by then.
  EXPECT_EQ(open_handles(), before);
  EXPECT_EQ(names_in(busy), busy_names);
  EXPECT_EQ(names_in(quiet), quiet_names);
  // Each file holds its own name, which would show two handles swapped on the way to their
  // targets.
  for (const std::string& name : busy_names) EXPECT_EQ(read_whole_file(busy + name), name);
}
