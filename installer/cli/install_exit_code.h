#pragma once
// The exit code that stands for the result of an install run, or of an
// undo.
#include "installer/cli/exit_codes.h"
#include "installer/install_run.h"

inline int Install_Exit_Code(const InstallResult& result) {
  if (result.stop == INSTALL_INTERRUPTED) return EXIT_INTERRUPTED;
  if (result.stop == INSTALL_ANOTHER_RUNNING) return EXIT_ANOTHER_INSTALL;
  if (result.status == InstallStatus::not_chosen) return EXIT_CANDIDATE_NOT_CHOSEN;
  // A directory that is not the game's: the game was not found.
  if (result.status == InstallStatus::refused) return EXIT_FATAL_ERROR;
  switch (result.refused) {
    case InstallRefusal::NONE: break;
    case InstallRefusal::PAYLOAD_DAMAGED: return EXIT_PAYLOAD_DAMAGED;
    case InstallRefusal::ALREADY_CURRENT: return EXIT_COMPLETE;
    case InstallRefusal::WRONG_VERSION: return EXIT_WRONG_VERSION;
    case InstallRefusal::GAME_RUNNING: return EXIT_GAME_RUNNING;
    case InstallRefusal::NO_ROOM: return EXIT_NO_ROOM;
    // Some originals are still only in the backup: the game is at no one version.
    case InstallRefusal::UNDO_UNFINISHED: return EXIT_ROLLBACK_INCOMPLETE;
    // What is there may be an earlier run's: it is left for the user to look at.
    case InstallRefusal::JOURNAL_REFUSED: return EXIT_ROLLBACK_INCOMPLETE;
  }
  switch (result.outcome) {
    case InstallOutcome::ROLLED_BACK: return EXIT_ROLLED_BACK;
    case InstallOutcome::ROLLBACK_INCOMPLETE: return EXIT_ROLLBACK_INCOMPLETE;
    case InstallOutcome::COMPLETE: break;
  }
  return result.complete() ? EXIT_COMPLETE : EXIT_FILES_NOT_WRITTEN;
}

inline int Uninstall_Exit_Code(const UndoResult& result) {
  switch (result.outcome) {
    case UndoOutcome::UNDONE: return EXIT_COMPLETE;
    case UndoOutcome::NOTHING_TO_UNDO: return EXIT_NOTHING_TO_UNDO;
    case UndoOutcome::NOT_CHOSEN: return EXIT_CANDIDATE_NOT_CHOSEN;
    // A directory that is not the game's: the game was not found, as for an install.
    case UndoOutcome::NOT_THE_GAME: return EXIT_FATAL_ERROR;
    case UndoOutcome::ANOTHER_RUNNING: return EXIT_ANOTHER_INSTALL;
    case UndoOutcome::GAME_RUNNING: return EXIT_GAME_RUNNING;
    case UndoOutcome::INCOMPLETE: break;
  }
  return EXIT_ROLLBACK_INCOMPLETE;
}
