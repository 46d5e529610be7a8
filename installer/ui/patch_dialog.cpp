#include "installer/ui/patch_dialog.h"

#include <utility>

const void* Program_Icon = nullptr;
const void* Title_Font = nullptr;
char* Release_Notes = nullptr;
bool Install_Done = false;

const char* const PATCH_CAPTION = "Quillmoor Patch";
const char* const PATCH_HEADING = "Quillmoor Patch Version: 1.10";
const char* const PATCH_DONE_TEXT = "Installation complete.";
const char* const PATCH_UNDOING_TEXT = "Removing the patch...";

namespace {
InstallRun install_run = nullptr;
UninstallRun uninstall_run = nullptr;

constexpr int SW_HIDE_STATE = 0;
constexpr int SW_SHOW_STATE = 5;

void show(DialogHost* window, int id, int state) { window->show_item(id, state == SW_SHOW_STATE); }

void init_dialog(DialogHost* window) {
  window->set_class_icon(Program_Icon);
  // The heading takes the title font at once; the dialog is not shown yet, so
  // there is nothing to redraw.
  window->send_item_message(IDC_TITLE, WM_SETFONT_MSG, reinterpret_cast<uintptr_t>(Title_Font), 0);
  window->set_item_text(IDC_TITLE, PATCH_HEADING);
  window->set_caption(PATCH_CAPTION);
  window->set_item_text(IDC_NOTES, Release_Notes ? Release_Notes : "");
  window->set_item_text(IDC_DONE_TEXT, PATCH_DONE_TEXT);
  if (uninstall_run) show(window, IDC_UNINSTALL, SW_SHOW_STATE);
}

// Ready is left for Installing or Undoing: the notes and the buttons that
// start something go.
void leave_ready(DialogHost* window) {
  show(window, IDC_NOTES, SW_HIDE_STATE);
  show(window, IDC_INSTALL, SW_HIDE_STATE);
  if (uninstall_run) show(window, IDC_UNINSTALL, SW_HIDE_STATE);
}

void run_install(DialogHost* window) {
  leave_ready(window);
  show(window, IDC_PROGRESS, SW_SHOW_STATE);
  const char* failure = install_run ? install_run(window) : nullptr;
  // A run that could not finish says why where the completion text would
  // stand, rather than claiming the game was patched.
  if (failure) window->set_item_text(IDC_DONE_TEXT, failure);
  show(window, IDC_PROGRESS, SW_HIDE_STATE);
  show(window, IDC_DONE_TEXT, SW_SHOW_STATE);
  Install_Done = true;
}

// The undo moves no bar: its files are renamed back, not copied. Where the
// completion text will stand, the dialog says what it is doing meanwhile;
// then the undo's own text, as "Installation complete." is not its.
void run_uninstall(DialogHost* window) {
  leave_ready(window);
  window->set_item_text(IDC_DONE_TEXT, PATCH_UNDOING_TEXT);
  show(window, IDC_DONE_TEXT, SW_SHOW_STATE);
  window->set_item_text(IDC_DONE_TEXT, uninstall_run(window));
  Install_Done = true;
}
}  // namespace

InstallRun Set_Install_Run(InstallRun run) {
  return std::exchange(install_run, run);
}

UninstallRun Set_Uninstall_Run(UninstallRun run) { return std::exchange(uninstall_run, run); }

bool Patch_Dialog_Proc(DialogHost* window, unsigned message, uintptr_t wparam, intptr_t lparam) {
  if (message == WM_INITDIALOG_MSG) {
    init_dialog(window);
    // True lets the dialog manager put the focus on the first tab stop, the
    // "Install" button.
    return true;
  }
  if (message != WM_COMMAND_MSG) return false;
  switch (static_cast<int>(wparam & 0xFFFF)) {
    case IDC_INSTALL:
      if (!Install_Done) {
        run_install(window);
      } else {
        window->end_dialog(1);
      }
      return true;
    case IDC_UNINSTALL:
      // Only the dialog that offers it has the button; once the dialog is
      // Done it acts as command 101 does there.
      if (!uninstall_run) return false;
      if (!Install_Done) {
        run_uninstall(window);
      } else {
        window->end_dialog(1);
      }
      return true;
    case IDC_EXIT:
      window->end_dialog(0);
      return true;
    default:
      return false;
  }
}
