#pragma once
// Stops in an attached debugger before a heap error is reported, so that the
// damage can be inspected where it was found. Does nothing when no debugger
// is attached.

void break_if_debugger_attached();
