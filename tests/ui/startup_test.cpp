// Start-up and shut-down around the dialog, with a front end that records
// what it is asked to do. Each case runs in a process of its own, since
// start-up makes the process's one heap.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "heap/heap.h"
#include "installer/main.h"
#include "installer/ui/front_end.h"

namespace {

std::string log_text;
intptr_t dialog_result;

void note(const std::string& s) { log_text += s + ";"; }
std::string current_heap() {
  Heap* heap = Get_Current_Heap();
  if (!heap || !heap->name) return "none";
  return std::string(heap->name) + " " + std::to_string(heap->size);
}

bool can_start() {
  note("probe " + current_heap());
  return true;
}
void init_controls() { note("controls"); }
int icon_token, font_token;
const void* load_icon(const char* name) {
  note(std::string("icon ") + name);
  return &icon_token;
}
const void* create_font() {
  note("font");
  return &font_token;
}
intptr_t run_dialog(int id, DialogProc proc) {
  std::string notes = Release_Notes ? std::string(Release_Notes).substr(0, 25) : "none";
  note("dialog " + std::to_string(id) + (proc == Patch_Dialog_Proc ? " proc" : " ?") +
       (Program_Icon == &icon_token ? " icon" : " ?") + (Title_Font == &font_token ? " font" : " ?") +
       " notes=" + notes);
  return dialog_result;
}
void presenter(const char* caption, const char* text, unsigned style) {
  note(std::string("box ") + caption + "|" + text + "|" + std::to_string(style));
}

const FrontEnd recording = {"recording", can_start, init_controls, load_icon, create_font, run_dialog, presenter, nullptr};
const FrontEnd* const table[] = {&recording, nullptr};

// Runs start-up and reports on standard error what happened, then ends the
// process with start-up's exit code.
[[noreturn]] void run_start_up(intptr_t result) {
  dialog_result = result;
  int rc = Patch_Main(table);
  note(std::string("notes after ") + (Release_Notes ? "kept" : "freed"));
  std::fprintf(stderr, "[%s]\n", log_text.c_str());
  std::fflush(stderr);
  std::exit(rc);
}

TEST(StartUp, PreparesInOrderRunsTheDialogAndFreesTheNotes) {
  EXPECT_EXIT(run_start_up(0), ::testing::ExitedWithCode(0),
              "\\[probe BigBadMeanHeap 3145728;controls;icon QM_ICON;font;"
              "dialog 101 proc icon font notes=QUILLMOOR - RELEASE NOTES;notes after freed;\\]");
}

TEST(StartUp, EitherResultOfTheDialogExitsWithZero) {
  EXPECT_EXIT(run_start_up(1), ::testing::ExitedWithCode(0), "dialog 101 .*;notes after freed;\\]");
}

TEST(StartUp, ADialogThatCantBeMadeSaysSoAndStillExitsWithZero) {
  EXPECT_EXIT(run_start_up(-1), ::testing::ExitedWithCode(0),
              "dialog 101 .*;box Oops\\|Dialog box failed!\\|16;notes after freed;\\]");
}

}  // namespace
