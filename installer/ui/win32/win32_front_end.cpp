// The patch dialog on the Windows dialog manager: template 101 from the
// program's resources, the progress-bar class of the common controls, and the
// dialog procedure reached through a thin host over the real window calls.
#include <windows.h>
#include <commctrl.h>

#include "installer/ui/dialog_template.h"
#include "installer/ui/win32/win32_front_end.h"

namespace {

// An edit control made with a horizontal scroll bar shows it whatever its
// text; it is shown only when a line of the text is wider than the box.
void fit_scroll_bar(HWND edit, const char* text) {
  char name[16];
  if (edit == nullptr || text == nullptr || GetClassNameA(edit, name, sizeof name) == 0 ||
      lstrcmpiA(name, "Edit") != 0 || !(GetWindowLongA(edit, GWL_STYLE) & WS_HSCROLL))
    return;
  RECT room;
  SendMessageA(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&room));
  HDC dc = GetDC(edit);
  if (dc == nullptr) return;
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(edit, WM_GETFONT, 0, 0)));
  LONG widest = 0;
  for (const char* line = text; *line != '\0';) {
    const char* end = line;
    while (*end != '\0' && *end != '\r' && *end != '\n') ++end;
    const DWORD extent = GetTabbedTextExtentA(dc, line, static_cast<int>(end - line), 0, nullptr);
    if (static_cast<LONG>(LOWORD(extent)) > widest) widest = LOWORD(extent);
    line = end;
    while (*line == '\r' || *line == '\n') ++line;
  }
  SelectObject(dc, old);
  ReleaseDC(edit, dc);
  ShowScrollBar(edit, SB_HORZ, widest > room.right - room.left);
}

class Win32Host : public DialogHost {
 public:
  HWND window = nullptr;
  DialogProc proc = nullptr;

  intptr_t send_item_message(int id, unsigned message, uintptr_t wparam, intptr_t lparam) override {
    return SendDlgItemMessageA(window, id, message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
  }
  void show_item(int id, bool visible) override { ShowWindow(GetDlgItem(window, id), visible ? SW_SHOW : SW_HIDE); }
  void set_item_text(int id, const char* text) override {
    SetDlgItemTextA(window, id, text);
    fit_scroll_bar(GetDlgItem(window, id), text);
  }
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

// The screen's scale against 96 dpi, which the program's manifest asks the
// system to give it unscaled.
double screen_scale() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

// Pictures enlarged for the screen, for as long as their dialog shows them.
HBITMAP enlarged_pictures[4];
size_t enlarged_count = 0;

// The bitmap `bitmap`, `times` as wide and as high, each pixel a square;
// null when it can't be made.
HBITMAP enlarged(HBITMAP bitmap, const BITMAP& size, int times) {
  const int width = size.bmWidth * times;
  const int height = size.bmHeight * times;
  HDC screen = GetDC(nullptr);
  HDC from = CreateCompatibleDC(screen);
  HDC to = CreateCompatibleDC(screen);
  HBITMAP out = CreateCompatibleBitmap(screen, width, height);
  bool drawn = false;
  if (from != nullptr && to != nullptr && out != nullptr) {
    HGDIOBJ old_from = SelectObject(from, bitmap);
    HGDIOBJ old_to = SelectObject(to, out);
    SetStretchBltMode(to, COLORONCOLOR);
    drawn = StretchBlt(to, 0, 0, width, height, from, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY) != 0;
    SelectObject(to, old_to);
    SelectObject(from, old_from);
  }
  if (!drawn && out != nullptr) {
    DeleteObject(out);
    out = nullptr;
  }
  if (to != nullptr) DeleteDC(to);
  if (from != nullptr) DeleteDC(from);
  ReleaseDC(nullptr, screen);
  return out;
}

// The dialog manager makes a bitmap control as large as its bitmap with the
// frame counted in, and then stretches the bitmap into what the frame
// leaves: a few rows and columns go, which dithered art shows as a grid of
// dark lines. Each bitmap control is given the size that holds its bitmap
// whole inside its frame, the bitmap first enlarged for a screen of high
// density (picture_scale).
BOOL CALLBACK fit_picture(HWND control, LPARAM) {
  char name[16];
  if (GetClassNameA(control, name, sizeof name) == 0 || lstrcmpiA(name, "Static") != 0) return TRUE;
  if ((GetWindowLongA(control, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP) return TRUE;
  HBITMAP bitmap = reinterpret_cast<HBITMAP>(SendMessageA(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
  BITMAP size;
  if (bitmap == nullptr || GetObjectA(bitmap, sizeof size, &size) == 0) return TRUE;
  const int times = picture_scale(screen_scale());
  if (times > 1 && enlarged_count < sizeof enlarged_pictures / sizeof enlarged_pictures[0]) {
    if (HBITMAP larger = enlarged(bitmap, size, times)) {
      enlarged_pictures[enlarged_count++] = larger;
      SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(larger));
      size.bmWidth *= times;
      size.bmHeight *= times;
    }
  }
  RECT window;
  RECT client;
  if (!GetWindowRect(control, &window) || !GetClientRect(control, &client)) return TRUE;
  const int frame_x = (window.right - window.left) - client.right;
  const int frame_y = (window.bottom - window.top) - client.bottom;
  SetWindowPos(control, nullptr, 0, 0, size.bmWidth + frame_x, size.bmHeight + frame_y,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

INT_PTR CALLBACK dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  current_host.window = window;
  if (message == WM_INITDIALOG) EnumChildWindows(window, fit_picture, 0);
  if (!current_host.proc) return FALSE;
  return current_host.proc(&current_host, message, wparam, lparam) ? TRUE : FALSE;
}

bool can_start() { return true; }

void init_common_controls() { InitCommonControls(); }

const void* load_icon(const char* name) { return LoadIconA(GetModuleHandleA(nullptr), name); }

// The title's font is as large on the screen at every density.
const void* create_title_font() {
  return CreateFontA(static_cast<int>(26 * screen_scale() + 0.5), 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_ROMAN | DEFAULT_PITCH, "arial");
}

intptr_t run_dialog(int template_id, DialogProc proc) {
  current_host.proc = proc;
  INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(template_id), nullptr,
                                   dialog_proc, 0);
  current_host.proc = nullptr;
  current_host.window = nullptr;
  while (enlarged_count > 0) DeleteObject(enlarged_pictures[--enlarged_count]);
  return result;
}

}  // namespace

const FrontEnd Win32_Front_End = {
    "win32", can_start, init_common_controls, load_icon, create_title_font, run_dialog,
    nullptr,  // MessageBoxA, the platform's own
    nullptr,  // the same with Retry and Cancel
};
