#pragma once
// Looking into the patch without installing it: the members it holds, and
// what an install would do with each of them.
#include <cstdio>

#include <string>

// Writes one line per member of the payload to `out`: its path below the
// game directory and its size in bytes. Gives the exit code.
int List_Payload_Files(std::FILE* out);

// Finds the game as an install would, makes the install's own checks (the
// version of the game's files, the room) and says on `out` and in the run
// log what an unattended install (with --force when `force`) would decide,
// and what it would do with each member; changes nothing in the game
// directory. Gives the exit code that install would end with as far as can
// be told beforehand: 0 (also for a game already at the new version),
// EXIT_WRONG_VERSION, EXIT_NO_ROOM, EXIT_ROLLED_BACK when some member could
// not be written, EXIT_CANDIDATE_NOT_CHOSEN when several installations hold
// the game (a check asks no one), EXIT_FATAL_ERROR when the directory lacks
// the game's marker file. Does not return when the game is not found, as the
// install does not.
int Check_Install(std::FILE* out, bool force);
