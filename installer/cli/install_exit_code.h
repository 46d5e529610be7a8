#pragma once
// The exit code that stands for the result of an install run.
#include "installer/cli/exit_codes.h"
#include "installer/install_run.h"

inline int Install_Exit_Code(const InstallResult& result) {
  switch (result.stopped) {
    case InstallStop::NONE: break;
    case InstallStop::PAYLOAD_DAMAGED: return EXIT_PAYLOAD_DAMAGED;
    case InstallStop::ALREADY_CURRENT: return EXIT_COMPLETE;
    case InstallStop::WRONG_VERSION: return EXIT_WRONG_VERSION;
    case InstallStop::GAME_RUNNING: return EXIT_GAME_RUNNING;
    case InstallStop::NO_ROOM: return EXIT_NO_ROOM;
  }
  return result.complete() ? EXIT_COMPLETE : EXIT_FILES_NOT_WRITTEN;
}
