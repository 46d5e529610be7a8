#pragma once
// The patch dialog as an FLTK window, laid out from the bytes of the dialog
// template so that it has the controls, places and tab order of the Windows
// dialog.
#include <cstddef>
#include <cstdint>

#include "installer/ui/patch_dialog.h"

struct FltkDialogResources {
  const uint8_t* dialog_template = nullptr;  // the DIALOG resource
  size_t dialog_template_size = 0;
  const uint8_t* bitmap = nullptr;  // the BITMAP resource a bitmap control names
  size_t bitmap_size = 0;
};

// Whether an X display answers; the connection that answered stays open for
// the window and the boxes.
bool fltk_display_answers();

// The icon from the bytes of an ICON image resource, or none.
const void* fltk_load_icon(const uint8_t* image, size_t size);
// The heading font: bold italic sans serif, 26 pixels from top to bottom at
// 96 dpi, enlarged by the screen's scale.
const void* fltk_create_title_font();

// The screen's scale against 96 dpi, by which the window enlarges its
// layout, fonts and picture: GDK_SCALE where it is set, else
// QT_SCALE_FACTOR, else the Xft.dpi of the display's X resources over 96;
// 1 when none says, or says less, and at most 4. screen_scale_of is the rule
// on the three texts (each may be null).
double fltk_screen_scale();
double screen_scale_of(const char* gdk_scale, const char* qt_scale_factor, const char* xft_dpi);

// Runs the dialog modally and gives the result passed to end_dialog, or -1
// when the template can't be read.
intptr_t run_fltk_dialog(const FltkDialogResources& resources, DialogProc proc);

// Modal message box with the icon that the style names.
void fltk_message_box(const char* caption, const char* text, unsigned style);
// The Retry/Cancel question in a window; also written to standard error.
bool fltk_retry_box(const char* caption, const char* text);
