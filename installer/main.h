#pragma once
// Start-up and shut-down of the patch program around its one modal dialog.

// Prepares the process, runs the patch dialog and cleans up; gives the exit
// code, 0 whatever the dialog's result.
int Patch_Main();
