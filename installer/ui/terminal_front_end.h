#pragma once
// The patch dialog as text, for a machine with no display: the heading, the
// release notes, a choice between Install and Exit, a progress bar and the
// completion text. Input may come from a pipe, so that a script can answer.
#include <cstdint>
#include <cstdio>

#include "installer/ui/patch_dialog.h"

struct TerminalStreams {
  FILE* in;
  FILE* out;           // the dialog
  FILE* err;           // message boxes
  bool in_is_terminal;   // message boxes wait for Enter only on a terminal
  bool out_is_terminal;  // the progress bar redraws in place only on a terminal
  // Whatever else writes to `err` while the bar is drawn in place (the
  // developer traces of the install run) would break into the bar's line
  // when both are one terminal; it is held back until the bar is finished.
  bool err_is_terminal = false;
};

// The process's standard streams, each asked whether it is a terminal.
TerminalStreams standard_terminal_streams();

// Runs the dialog to its end and gives the result passed to end_dialog.
intptr_t run_terminal_dialog(const TerminalStreams& streams, DialogProc proc);

// A message box as text; on a terminal it waits for Enter.
void terminal_message_box(const TerminalStreams& streams, const char* caption, const char* text, unsigned style);
// The same on the standard streams, in the form a presenter takes.
void terminal_message_box_presenter(const char* caption, const char* text, unsigned style);

// The Retry/Cancel question as text; the answer is read from the input, a
// terminal or not: an empty line or "r" is Retry, "c" or the end of the
// input Cancel.
bool terminal_retry_box(const TerminalStreams& streams, const char* caption, const char* text);
bool terminal_retry_presenter(const char* caption, const char* text);

// Asks the platform whether a stream is a terminal.
bool stream_is_terminal(FILE* stream);

// The descriptor layer under the standard streams, for holding back what is
// written to one: a copy of a stream's descriptor (-1 when none can be made),
// a stream's descriptor made to stand for another one (false when it can't),
// the descriptor of a stream, and closing a copy.
int copy_descriptor(FILE* stream);
bool redirect_descriptor(FILE* stream, int descriptor);
int stream_descriptor(FILE* stream);
void close_descriptor(int descriptor);
