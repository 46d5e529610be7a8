#pragma once
// What the platform can tell about the game directory before a patch is
// written into it: whether the game (or anything else of its Windows side)
// is running, how much room its file system has, and whether this user may
// write there. Paths are those of the file layer ("C:\Games\Quillmoor\").
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// True when the game or another Windows program is running where the patch
// would replace `files` (paths below `game_directory`, "\" between parts);
// `what` then says what was seen. On linux: the Wine server of the prefix is
// alive, or one of this user's Wine processes has a file of the game
// directory mapped. On win32: one
// of the files can't be opened for writing with no sharing.
bool Game_In_Use(const char* game_directory, const std::vector<std::string>& files, std::string* what);

// The same check begun ahead of its turn, so that its cost is spent while
// the patch is unpacked; on linux it reads the memory maps of this user's
// Wine processes, which takes longer than unpacking a small patch. The answer is taken at
// the check's place in the order. On win32 nothing is begun early: that
// check opens the game's files, which the version check reads meanwhile.
class GameUseLook {
 public:
  // Begins looking at `game_directory` (null or empty: nothing is begun).
  explicit GameUseLook(const char* game_directory);
  // Waits for a look still going on.
  ~GameUseLook();
  GameUseLook(const GameUseLook&) = delete;
  GameUseLook& operator=(const GameUseLook&) = delete;

  // Game_In_Use's answer: the early one the first time, when it was begun
  // for this game directory and not forgotten; a new look otherwise.
  bool in_use(const char* game_directory, const std::vector<std::string>& files, std::string* what);
  // The player was asked something since the look began, which may have
  // taken any time: the early answer is not used.
  void forget();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The bytes this user may still write on the file system that holds
// `directory`; false when that can't be learnt.
bool Free_Space(const char* directory, uint64_t* bytes);

// True when `directory` is a directory.
bool Directory_Exists(const char* directory);

// True when this user may create and replace files in `directory`.
bool Directory_Writable(const char* directory);
