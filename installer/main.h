#pragma once
// Start-up and shut-down of the patch program around its one modal dialog.

struct FrontEnd;

// Prepares the process, runs the patch dialog on the first front end of
// `front_ends` that can start, and cleans up; gives the exit code: 0 unless
// an install ran and was rolled back (or left files unwritten).
int Patch_Main(const FrontEnd* const* front_ends);
