#pragma once
// The program's exit codes, the same on both targets. Launchers and scripts
// that run the patch unattended read them, so a code once given keeps its
// meaning. 10 and 15 are the fatal-error codes of diag/fatal.h.
#include "diag/fatal.h"

enum ExitCode : int {
  EXIT_COMPLETE = 0,            // installed, already up to date, or Exit pressed before installing
  EXIT_USAGE = 1,               // unknown option or bad value; nothing touched
  EXIT_PAYLOAD_DAMAGED = 2,     // the program's own payload fails its check; download it again
  EXIT_WRONG_VERSION = 3,       // a game file is at no version the patch accepts (refused without --force)
  EXIT_GAME_RUNNING = 4,        // the game or another program of its prefix is running, or files are in use
  EXIT_NO_ROOM = 5,             // too little free space, or the game directory is not writable
  EXIT_ROLLED_BACK = 6,         // the install failed and was rolled back: nothing was changed
  EXIT_ROLLBACK_INCOMPLETE = 7, // the install failed and some files could not be restored, or a stopped undo can't be finished
  EXIT_CANDIDATE_NOT_CHOSEN = 8,// several installations hold the game and none was chosen
  EXIT_FILES_NOT_WRITTEN = 9,   // some files could not be written
  EXIT_FATAL_ERROR = EXIT_FATAL,            // 10: a fatal error, the game not found among them
  EXIT_ANOTHER_INSTALL = 11,    // another installation is running on the same game directory
  EXIT_INTERRUPTED = 12,        // stopped by a signal or a console event
  EXIT_NOTHING_TO_UNDO = 13,    // --uninstall found no backup of an earlier patch
  EXIT_FATAL_DURING_FATAL = EXIT_FATAL_REENTERED,  // 15: a fatal error while another was reported
};
