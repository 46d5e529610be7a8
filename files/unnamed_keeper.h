#pragma once
// An unnamed staging file (files/staging.h) lives as long as a handle to it
// is open, and one process may hold only so many handles. A keeper is a
// small child process of ours that holds more of them: handles are handed
// over through a socket and given back, in the order they were handed over,
// when their files are to be placed. The keeper ends when its owner lets it
// go or ends, however it ends, and with it every file it still holds: they
// have no names, so nothing is left behind. Where the system has no unnamed
// files there are no keepers.
#include <cstddef>
#include <memory>
#include <vector>

#include "files/file_handles.h"

class UnnamedKeeper {
 public:
  // The most handles one hand_over takes.
  static constexpr size_t MOST_AT_ONCE = 32;

  // Starts a keeper that takes at most `most` handles, fewer where its own
  // limit on open files is lower; null where none can be started.
  static std::unique_ptr<UnnamedKeeper> start(size_t most);
  // Lets the keeper go; one that still holds files is waited for, so that
  // they are gone when this returns.
  ~UnnamedKeeper();
  UnnamedKeeper(const UnnamedKeeper&) = delete;
  UnnamedKeeper& operator=(const UnnamedKeeper&) = delete;

  // How many more handles it takes.
  size_t room() const { return room_; }
  // Hands `count` handles (at most MOST_AT_ONCE, within room()) over, all or
  // none: true when the keeper has them, and this side's own are closed;
  // false when it could not take them, and they are left open here.
  bool hand_over(const FileHandle* handles, size_t count);
  // The oldest handle handed over and not yet given back, now this side's
  // own; NO_FILE when the keeper has none or can't give it.
  FileHandle give_back();

 private:
  UnnamedKeeper(int socket, size_t room) : socket_(socket), room_(room) {}
  int socket_;
  size_t room_;
  size_t held_ = 0;                // handed over and not yet back
  std::vector<FileHandle> back_;   // given back together, not yet taken
  size_t back_next_ = 0;
};
