#pragma once
// The window that hosts the patch dialog, as the portable code sees it. Each
// front end (the Win32 dialog manager, an FLTK window, a terminal) provides
// one. The messages and their numbers are those of the Win32 controls, so the
// Win32 front end passes them straight on to SendDlgItemMessageA.
#include <cstdint>

// Control and command ids of dialog template 101.
enum : int {
  IDC_EXIT = 2,
  IDC_INSTALL = 101,
  IDC_TITLE = 150,
  IDC_NOTES = 200,
  IDC_PROGRESS = 300,
  IDC_DONE_TEXT = 400,
};

// Progress-bar messages.
constexpr unsigned PBM_SETRANGE_MSG = 0x0401;  // lparam: low word min, high word max
constexpr unsigned PBM_SETPOS_MSG = 0x0402;    // wparam: new position
constexpr unsigned PBM_DELTAPOS_MSG = 0x0403;  // wparam: increment

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // SendDlgItemMessageA: a message to one control of the dialog.
  virtual intptr_t send_item_message(int id, unsigned message, uintptr_t wparam, intptr_t lparam) = 0;
};
