// The front ends of a system with X: an FLTK window when a display answers,
// the terminal otherwise. The window is laid out from the program's own
// dialog template and draws its own bitmap and icon.
#include "installer/ui/dib_image.h"
#include "installer/ui/front_end.h"
#include "installer/ui/posix/fltk_front_end.h"
#include "installer/ui/terminal_front_end.h"
#include "resources/resource_lookup.h"

namespace {

constexpr int PATCH_BITMAP = 112;

void nothing_to_prepare() {}

const void* fltk_icon(const char* name) {
  uint32_t group_size = 0;
  const uint8_t* group = find_resource(RESOURCE_TYPE_GROUP_ICON, name, &group_size);
  int id = first_icon_image_id(group, group_size);
  if (id < 0) return nullptr;
  uint32_t size = 0;
  const uint8_t* image = find_resource(RESOURCE_TYPE_ICON, id, &size);
  return fltk_load_icon(image, size);
}

intptr_t fltk_dialog(int template_id, DialogProc proc) {
  FltkDialogResources resources;
  uint32_t size = 0;
  resources.dialog_template = find_resource(RESOURCE_TYPE_DIALOG, template_id, &size);
  resources.dialog_template_size = size;
  size = 0;
  resources.bitmap = find_resource(RESOURCE_TYPE_BITMAP, PATCH_BITMAP, &size);
  resources.bitmap_size = size;
  if (!resources.dialog_template) return -1;
  return run_fltk_dialog(resources, proc);
}

bool always() { return true; }
const void* no_icon(const char*) { return nullptr; }
const void* no_font() { return nullptr; }
intptr_t terminal_dialog(int, DialogProc proc) { return run_terminal_dialog(standard_terminal_streams(), proc); }

const FrontEnd fltk_front_end = {
    "fltk", fltk_display_answers, nothing_to_prepare, fltk_icon, fltk_create_title_font, fltk_dialog,
    fltk_message_box, fltk_retry_box,
};
const FrontEnd terminal_front_end = {
    "terminal", always, nothing_to_prepare, no_icon, no_font, terminal_dialog, terminal_message_box_presenter,
    terminal_retry_presenter,
};

const FrontEnd* const table[] = {&fltk_front_end, &terminal_front_end, nullptr};

}  // namespace

const FrontEnd* const* Front_End_Table() { return table; }
