#pragma once
// A front end hosts the patch dialog on one kind of display. Start-up takes
// the first one of the platform's table that can start: on Windows the dialog
// manager; elsewhere an FLTK window when a display answers, else the terminal.
#include <cstdint>

#include "diag/message_box.h"
#include "installer/ui/patch_dialog.h"

struct FrontEnd {
  const char* name;
  // Whether this front end can show anything here (a display that answers).
  bool (*can_start)();
  // What the dialog's controls need before the first window is made.
  void (*init_common_controls)();
  // The program's icon and the heading font, kept until the process ends.
  const void* (*load_icon)(const char* name);
  const void* (*create_title_font)();
  // Runs the dialog of the template modally and gives the result passed to
  // end_dialog, or -1 when the dialog can't be made.
  intptr_t (*run_dialog)(int template_id, DialogProc proc);
  // Modal message boxes while this front end is in charge; null keeps the
  // platform's own.
  MessageBoxPresenter presenter;
  // The Retry/Cancel question while this front end is in charge; null keeps
  // the platform's own.
  RetryPresenter retry_presenter;
};

// The platform's front ends, best first, ending with null.
const FrontEnd* const* Front_End_Table();

// The first front end of `table` that can start, with its message boxes
// installed; null when none can.
const FrontEnd* Choose_Front_End(const FrontEnd* const* table);
