#pragma once
// Looking into the patch without installing it: the members it holds, and
// what an install would do with each of them.
#include <cstdio>

#include <string>

// The game directory as the install finds it, ending in a separator; false
// when the game is not registered. `uninstall_text`, when given, receives the
// registry's text it comes from.
bool Registered_Game_Directory(std::string* directory, std::string* uninstall_text = nullptr);

// Writes one line per member of the payload to `out`: its path below the
// game directory and its size in bytes. Gives the exit code.
int List_Payload_Files(std::FILE* out);

// Finds the game as an install would, then says on `out` and in the run log
// what the install would do with each member; changes nothing in the game
// directory. Gives the exit code the install would end with as far as can be
// told beforehand: 0, or EXIT_FILES_NOT_WRITTEN when some member could not be
// written. Does not return when the game is not found, as the install does
// not.
int Check_Install(std::FILE* out);
