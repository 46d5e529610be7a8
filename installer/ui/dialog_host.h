#pragma once
// The window that hosts the patch dialog, as the portable code sees it. Each
// front end (the Win32 dialog manager, an FLTK window, a terminal) provides
// one. The messages and their numbers are those of the Win32 controls, so the
// Win32 front end passes them straight on to SendDlgItemMessageA.
#include <cstdint>
#include <string>
#include <vector>

// Control and command ids of dialog template 101.
enum : int {
  IDC_EXIT = 2,
  IDC_INSTALL = 101,
  IDC_UNINSTALL = 102,  // only in the dialog that offers to undo the patch
  IDC_TITLE = 150,
  IDC_NOTES = 200,
  IDC_PROGRESS = 300,
  IDC_DONE_TEXT = 400,
};

// Progress-bar messages.
constexpr unsigned PBM_SETRANGE_MSG = 0x0401;  // lparam: low word min, high word max
constexpr unsigned PBM_SETPOS_MSG = 0x0402;    // wparam: new position
constexpr unsigned PBM_DELTAPOS_MSG = 0x0403;  // wparam: increment

// Window messages that reach the dialog procedure or its controls.
constexpr unsigned WM_SETFONT_MSG = 0x0030;     // wparam: font, lparam: redraw flag
constexpr unsigned WM_INITDIALOG_MSG = 0x0110;  // sent once before the dialog is shown
constexpr unsigned WM_COMMAND_MSG = 0x0111;     // wparam: low word command id

// A question the install asks before it writes anything, and its answers.
enum class DialogQuestion : int {
  STOP_OR_INSTALL_ANYWAY,  // answers: ANSWER_STOP (the default) or ANSWER_INSTALL_ANYWAY
  RETRY_OR_EXIT,           // answers: ANSWER_RETRY or ANSWER_EXIT (the default)
};
enum DialogAnswer : int {
  ANSWER_STOP = 0,
  ANSWER_INSTALL_ANYWAY = 1,
  ANSWER_EXIT = 2,
  ANSWER_RETRY = 3,
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // SendDlgItemMessageA: a message to one control of the dialog.
  virtual intptr_t send_item_message(int id, unsigned message, uintptr_t wparam, intptr_t lparam) = 0;

  // The operations below are the rest of what the dialog procedure does to its
  // window. They do nothing by default so that a host which only carries the
  // progress bar (a test of the install run, say) needs to provide only the
  // message above.

  // ShowWindow on one control: shown or hidden.
  virtual void show_item(int id, bool visible) {}
  // SetDlgItemTextA.
  virtual void set_item_text(int id, const char* text) {}
  // SetWindowTextA on the dialog itself.
  virtual void set_caption(const char* text) {}
  // SetClassLongA with GCL_HICON: the icon that start-up loaded.
  virtual void set_class_icon(const void* icon) {}
  // EndDialog: the modal loop ends once the current message has been handled.
  virtual void end_dialog(intptr_t result) {}
  // Asks the user, modally, and gives the answer. A host that can't ask
  // gives the default answer, the one that writes nothing.
  virtual DialogAnswer ask(DialogQuestion question, const char* caption, const char* text) {
    return question == DialogQuestion::RETRY_OR_EXIT ? ANSWER_EXIT : ANSWER_STOP;
  }
  // Asks the player to pick one of `items` (printable lines), with `prompt`
  // above them and `action` on the button that takes the line picked; gives
  // its index, or -1 when none was picked. A host that can't ask picks none.
  virtual int choose_item(const char* prompt, const std::vector<std::string>& items,
                          const char* action = "Install") {
    return -1;
  }
  // Shows the dialog and posts it WM_COMMAND with `id` (PostMessageA): the
  // command arrives once the messages before it are handled. False where the
  // host has no queue to post to.
  virtual bool post_command(int id) { return false; }
};
