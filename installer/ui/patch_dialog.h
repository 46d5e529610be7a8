#pragma once
// The patch dialog: one procedure that fills the dialog in, runs the install
// when the user presses "Install" and closes the dialog on "Exit". Every front
// end drives it with the same Win32 message numbers.
#include <cstdint>

#include "installer/ui/dialog_host.h"

// What the install run reports back: null when it completed, else the text to
// show in place of the completion message. The text stays valid until the
// dialog has shown it.
using InstallRun = const char* (*)(DialogHost* window);

// Process-wide values, set once at start-up and read by the dialog procedure.
extern const void* Program_Icon;  // the front end's icon, or none
extern const void* Title_Font;    // the front end's heading font, or none
extern char* Release_Notes;       // heap block of the notes, or none
extern bool Install_Done;         // set once the install run has returned

// The install run that "Install" starts; returns the one installed before.
InstallRun Set_Install_Run(InstallRun run);

// The undo that "Uninstall patch" starts: gives the text the Done state
// shows in place of the completion message, valid until it is shown. While
// one is set the dialog offers the button (IDC_UNINSTALL, which the
// template that has it keeps hidden); returns the one set before.
using UninstallRun = const char* (*)(DialogHost* window);
UninstallRun Set_Uninstall_Run(UninstallRun run);

// The dialog procedure: true when it handled the message.
bool Patch_Dialog_Proc(DialogHost* window, unsigned message, uintptr_t wparam, intptr_t lparam);
using DialogProc = bool (*)(DialogHost* window, unsigned message, uintptr_t wparam, intptr_t lparam);

// The texts the dialog sets in place of those of its template.
extern const char* const PATCH_CAPTION;
extern const char* const PATCH_HEADING;
extern const char* const PATCH_DONE_TEXT;
extern const char* const PATCH_UNDOING_TEXT;  // while "Uninstall patch" runs
