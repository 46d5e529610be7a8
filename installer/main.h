#pragma once
// Start-up and shut-down of the patch program around its one modal dialog.
#include <string>
#include <vector>

struct FrontEnd;

// What the command line asked of a run that installs. The default is the
// program without arguments.
struct PatchRun {
  // No window and no question: the install runs at once, and what a box
  // would say goes to standard error and the log.
  bool silent = false;
  // With `silent`: the dialog shows the install's progress and nothing else.
  bool progress_window = false;
  // Boxes go to standard error and the log instead of waiting for a person.
  bool suppress_boxes = false;
  // The Done text and the error boxes end with the place of the log; without
  // arguments they keep their texts.
  bool name_log = false;
  // Install over game files at no version the patch accepts (--force).
  bool force = false;
  std::string log_file;      // the log goes exactly here; empty: a new one
  std::string command_line;  // for the log
  std::vector<std::string> args;  // for a run started again as administrator
};

// What every run does first: the process's heap, and the boxes written down
// in the run log (and kept from waiting when the run is unattended).
void Start_Run(const PatchRun& run);
// Closes the log with the exit code and gives the code back; an unattended
// run says on standard error where the log is.
int Finish_Run(int code);

// The front end of `table` that `name` asks for: "window" is the first one
// that is not the terminal, "terminal" the terminal. Null when there is none
// of that name (`exists` false) or it can't start here.
const FrontEnd* Named_Front_End(const FrontEnd* const* table, const std::string& name, bool* exists);

// The undo of the last patch as --uninstall asks for it: no dialog; the
// text that says what was done, the log, and the exit code.
int Uninstall_Main(const PatchRun& run);

// Prepares the process, runs the patch dialog on the first front end of
// `front_ends` that can start, and cleans up. When the game holds this
// program's backup, the dialog offers to undo the patch too. Gives the exit
// code: 0 unless an install ran and was rolled back (or left files
// unwritten), or an undo did not end with the patch undone.
int Patch_Main(const FrontEnd* const* front_ends);
int Patch_Main(const FrontEnd* const* front_ends, const PatchRun& run);
