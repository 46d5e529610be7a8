#pragma once
// The patch dialog as text, for a machine with no display: the heading, the
// release notes, a choice between Install and Exit, a progress bar and the
// completion text. Input may come from a pipe, so that a script can answer.
#include <cstdint>
#include <cstdio>

#include "installer/patch_dialog.h"

struct TerminalStreams {
  FILE* in;
  FILE* out;           // the dialog
  FILE* err;           // message boxes
  bool in_is_terminal;   // message boxes wait for Enter only on a terminal
  bool out_is_terminal;  // the progress bar redraws in place only on a terminal
};

// The process's standard streams, each asked whether it is a terminal.
TerminalStreams standard_terminal_streams();

// Runs the dialog to its end and gives the result passed to end_dialog.
intptr_t run_terminal_dialog(const TerminalStreams& streams, DialogProc proc);

// A message box as text; on a terminal it waits for Enter.
void terminal_message_box(const TerminalStreams& streams, const char* caption, const char* text, unsigned style);
// The same on the standard streams, in the form a presenter takes.
void terminal_message_box_presenter(const char* caption, const char* text, unsigned style);

// Asks the platform whether a stream is a terminal.
bool stream_is_terminal(FILE* stream);
