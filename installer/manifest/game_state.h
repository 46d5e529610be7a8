#pragma once
// What the platform can tell about the game directory before a patch is
// written into it: whether the game (or anything else of its Windows side)
// is running, how much room its file system has, and whether this user may
// write there. Paths are those of the file layer ("C:\Games\Quillmoor\").
#include <cstdint>
#include <string>
#include <vector>

// True when the game or another Windows program is running where the patch
// would replace `files` (paths below `game_directory`, "\" between parts);
// `what` then says what was seen. On linux: the Wine server of the prefix is
// alive, or a process has a file of the game directory mapped. On win32: one
// of the files can't be opened for writing with no sharing.
bool Game_In_Use(const char* game_directory, const std::vector<std::string>& files, std::string* what);

// The bytes this user may still write on the file system that holds
// `directory`; false when that can't be learnt.
bool Free_Space(const char* directory, uint64_t* bytes);

// True when `directory` is a directory.
bool Directory_Exists(const char* directory);

// True when this user may create and replace files in `directory`.
bool Directory_Writable(const char* directory);
