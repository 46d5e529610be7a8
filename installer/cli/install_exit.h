#pragma once
// The exit code that tells a launcher or a script how an install or an undo
// ended.
#include "installer/cli/exit_codes.h"
#include "installer/install_run.h"

inline int Install_Exit_Code(const InstallResult& result) {
  switch (result.outcome) {
    case InstallOutcome::ROLLED_BACK:
      return EXIT_ROLLED_BACK;
    case InstallOutcome::ROLLBACK_INCOMPLETE:
      return EXIT_ROLLBACK_INCOMPLETE;
    case InstallOutcome::COMPLETE:
      break;
  }
  return result.complete() ? EXIT_COMPLETE : EXIT_FILES_NOT_WRITTEN;
}

inline int Uninstall_Exit_Code(const UndoResult& result) {
  switch (result.outcome) {
    case UndoOutcome::UNDONE:
      return EXIT_COMPLETE;
    case UndoOutcome::NOTHING_TO_UNDO:
      return EXIT_NOTHING_TO_UNDO;
    case UndoOutcome::INCOMPLETE:
      break;
  }
  return EXIT_ROLLBACK_INCOMPLETE;
}
