#include "installer/main.h"

#include "diag/message_box.h"
#include "heap/heap.h"
#include "installer/install_run.h"
#include "installer/ui/patch_dialog.h"
#include "installer/ui/front_end.h"
#include "resources/resource_files.h"

namespace {

constexpr int32_t PROGRAM_HEAP_SIZE = 0x300000;
constexpr int PATCH_DIALOG_TEMPLATE = 101;

// The install run as the dialog sees it: nothing to say when every member
// was written, otherwise the text that tells how many were not.
const char* run_install(DialogHost* window) {
  static char outcome[1024];
  InstallResult result = Install_Patch(window);
  if (result.complete()) return nullptr;
  format_install_outcome(result, outcome, sizeof outcome);
  return outcome;
}

}  // namespace

int Patch_Main(const FrontEnd* const* front_ends) {
  // The heap comes first: everything after it takes its blocks from there.
  // It stays current, and is not destroyed, until the process ends; the
  // record outlives this frame so that nothing run at exit finds it gone.
  static Heap heap;
  Create_Heap(PROGRAM_HEAP_SIZE, &heap, "BigBadMeanHeap");

  const FrontEnd* front_end = Choose_Front_End(front_ends);
  intptr_t result = -1;
  if (front_end) {
    front_end->init_common_controls();
    Program_Icon = front_end->load_icon("QM_ICON");
    Title_Font = front_end->create_title_font();
  }
  Release_Notes = Load_Resource_File("README.TXT", "FILE");
  Set_Install_Run(run_install);
  if (front_end) result = front_end->run_dialog(PATCH_DIALOG_TEMPLATE, Patch_Dialog_Proc);
  if (result == -1) show_message_box("Oops", "Dialog box failed!", MB_STYLE_ERROR);

  if (Release_Notes) {
    Free_Memory(Release_Notes);
    Release_Notes = nullptr;
  }
  // The icon and the font are left to the end of the process.
  return 0;
}
