// The patch dialog on the Windows dialog manager: template 101 from the
// program's resources, the progress-bar class of the common controls, and the
// dialog procedure reached through a thin host over the real window calls.
#include <windows.h>
#include <commctrl.h>

#include "installer/ui/win32/win32_front_end.h"

namespace {

class Win32Host : public DialogHost {
 public:
  HWND window = nullptr;
  DialogProc proc = nullptr;

  intptr_t send_item_message(int id, unsigned message, uintptr_t wparam, intptr_t lparam) override {
    return SendDlgItemMessageA(window, id, message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
  }
  void show_item(int id, bool visible) override { ShowWindow(GetDlgItem(window, id), visible ? SW_SHOW : SW_HIDE); }
  void set_item_text(int id, const char* text) override { SetDlgItemTextA(window, id, text); }
  void set_caption(const char* text) override { SetWindowTextA(window, text); }
  void set_class_icon(const void* icon) override {
    SetClassLongA(window, GCL_HICON, static_cast<LONG>(reinterpret_cast<LONG_PTR>(icon)));
  }
  void end_dialog(intptr_t result) override { EndDialog(window, result); }
  // The default button is the one that writes nothing.
  DialogAnswer ask(DialogQuestion question, const char* caption, const char* text) override {
    if (question == DialogQuestion::RETRY_OR_EXIT)
      return MessageBoxA(window, text, caption, MB_RETRYCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) == IDRETRY
                 ? ANSWER_RETRY
                 : ANSWER_EXIT;
    return MessageBoxA(window, text, caption, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES
               ? ANSWER_INSTALL_ANYWAY
               : ANSWER_STOP;
  }
  bool post_command(int id) override {
    // The dialog manager shows a modal dialog only once its queue is empty,
    // which a posted command would put off until after the command.
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return PostMessageA(window, WM_COMMAND, static_cast<WPARAM>(id), 0) != 0;
  }
};

// The program shows one dialog at a time, so one host serves it.
Win32Host current_host;

INT_PTR CALLBACK dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  current_host.window = window;
  if (!current_host.proc) return FALSE;
  return current_host.proc(&current_host, message, wparam, lparam) ? TRUE : FALSE;
}

bool can_start() { return true; }

void init_common_controls() { InitCommonControls(); }

const void* load_icon(const char* name) { return LoadIconA(GetModuleHandleA(nullptr), name); }

const void* create_title_font() {
  return CreateFontA(26, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_ROMAN | DEFAULT_PITCH, "arial");
}

intptr_t run_dialog(int template_id, DialogProc proc) {
  current_host.proc = proc;
  INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(template_id), nullptr,
                                   dialog_proc, 0);
  current_host.proc = nullptr;
  current_host.window = nullptr;
  return result;
}

}  // namespace

const FrontEnd Win32_Front_End = {
    "win32", can_start, init_common_controls, load_icon, create_title_font, run_dialog,
    nullptr,  // MessageBoxA, the platform's own
    nullptr,  // the same with Retry and Cancel
};
