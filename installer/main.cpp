#include "installer/main.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "diag/message_box.h"
#include "diag/process.h"
#include "files/host_files.h"
#include "heap/heap.h"
#include "installer/cli/elevation.h"
#include "installer/cli/console.h"
#include "installer/cli/exit_codes.h"
#include "installer/cli/install_exit_code.h"
#include "installer/cli/payload_view.h"
#include "installer/discovery/discovery.h"
#include "installer/cli/run_log.h"
#include "installer/install_run.h"
#include "installer/ui/patch_dialog.h"
#include "installer/ui/front_end.h"
#include "resources/resource_files.h"

namespace {

constexpr int32_t PROGRAM_HEAP_SIZE = 0x300000;
constexpr int PATCH_DIALOG_TEMPLATE = 101;
// The same dialog with an "Uninstall patch" button beside "Install".
constexpr int UNDO_DIALOG_TEMPLATE = 103;

PatchRun g_run;
int g_exit_code = EXIT_COMPLETE;
MessageBoxPresenter g_front_end_boxes = nullptr;
RetryPresenter g_front_end_retry = nullptr;

void log_registry_value(const char* key, const char* value, const char* text) {
  Log_Line("registry %s, %s: %s", key, value, text[0] ? text : "(not found)");
}
void log_game_directory(const char* directory) {
  Log_Line("game directory: %s", directory);
  // Whatever the patch finds there may then be someone else's; it acts on
  // none of it that is not its own, and the record says why that matters.
  if (host_others_may_write(host_path_of(directory)))
    Log_Line("game directory: other users may write to it; the patch's journal and backup are used only where "
             "they are this user's own");
}
void log_member(const char* path, bool written) {
  Log_Line("%s %s", written ? "written:    " : "NOT WRITTEN:", path_as_shown(path).c_str());
}
void log_undo_step(const char* line) { Log_Line("%s", line); }

// Set while the run undoes the patch rather than installs it.
bool g_undoing = false;

// A game directory this user can't write is said before anything is
// unpacked; a run started again as administrator ends this one. An undo
// started from the dialog is started again as the undo it is.
void offer_elevation(const GameCandidate& candidate) {
  std::vector<std::string> args = g_run.args;
  if (g_undoing && std::find(args.begin(), args.end(), "--uninstall") == args.end()) args.push_back("--uninstall");
  const int code = Offer_Elevation(candidate.game_dir, args, g_run.silent || g_run.suppress_boxes);
  if (code >= 0) exit_process(Finish_Run(code));
}

const InstallObserver log_observer = {log_registry_value, log_game_directory, log_member, Log_Discovery,
                                      offer_elevation,    log_undo_step};

// Every box of the run is written down in the log; an error box ends the
// program with the fatal code, so the log closes with it.
void logging_presenter(const char* caption, const char* text, unsigned style) {
  Log_Line("%s: %s", caption, text);
  const bool fatal = std::strncmp(caption, "Error", 5) == 0;
  std::string shown = text;
  const std::string notice = Run_Log_Notice();
  if (fatal && g_run.name_log && !notice.empty()) shown += "\n\n" + notice;
  if (g_run.silent || g_run.suppress_boxes) {
    // Nothing may wait for a person: the box is its text on standard error.
    std::fprintf(stderr, "%s: %s\n", caption, shown.c_str());
    std::fflush(stderr);
  } else {
    (g_front_end_boxes ? g_front_end_boxes : platform_message_box)(caption, shown.c_str(), style);
  }
  if (fatal) Close_Run_Log(EXIT_FATAL);
}

// The Retry/Cancel question, written down in the log like the boxes; an
// unattended run has no one to answer and gives up at once.
bool logging_retry(const char* caption, const char* text) {
  Log_Line("%s: %s", caption, text);
  bool retry = false;
  if (g_run.silent || g_run.suppress_boxes) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
  } else {
    retry = (g_front_end_retry ? g_front_end_retry : platform_retry_box)(caption, text);
  }
  Log_Line("%s", retry ? "answer: Retry" : "answer: Cancel");
  return retry;
}

// The log of the run, opened when it starts to install or undo; a log that
// can't be made stops nothing.
void open_log() {
  std::string error;
  if (!Open_Run_Log(g_run.log_file, g_run.command_line, &error)) {
    std::fprintf(stderr, "quillmoor-patch: %s\n", error.c_str());
    std::fflush(stderr);
  }
}

// The install run with its log: opened when the run starts, one line per
// member, the summary and the exit code.
InstallResult logged_install(DialogHost* window) {
  open_log();
  const InstallObserver* before = Set_Install_Observer(&log_observer);
  InstallOptions options;
  options.force = g_run.force;
  options.unattended = g_run.silent;
  InstallResult result = Install_Patch(window, options);
  Set_Install_Observer(before);
  // Every file installed over is named, however many the question left out.
  for (const std::string& file : result.forced_files)
    Log_Line("forced: Installed over %s at no version this patch knows.", file.c_str());
  char summary[INSTALL_DETAIL_SIZE + PATH_BUFFER_SIZE + 64];
  format_install_outcome(result, summary, sizeof summary);
  Log_Line("summary: %u of %u files written. %s", static_cast<unsigned>(result.written_files),
           static_cast<unsigned>(result.total_files), summary);
  // A run that left any file unwritten is no success, whatever was shown;
  // one refused before writing says why in its code. Whoever stopped the
  // run is told how it left the game, wherever the run was started from.
  // An unattended run that wrote nothing says why there too: no dialog will.
  const bool unattended = g_run.silent || g_run.suppress_boxes;
  if (result.stop != INSTALL_RAN ||
      (unattended && (result.status != InstallStatus::copied || result.refused != InstallRefusal::NONE))) {
    std::fprintf(stderr, "\n%s\n", summary);
    std::fflush(stderr);
  }
  g_exit_code = Install_Exit_Code(result);
  return result;
}

// "1 file", "2 files"; "1 directory", "0 directories".
std::string counted(uint32_t n, const std::string& noun) {
  if (n == 1) return "1 " + noun;
  const bool y = !noun.empty() && noun.back() == 'y';
  return std::to_string(n) + " " + (y ? noun.substr(0, noun.size() - 1) + "ies" : noun + "s");
}

// The undo with its log: what discovery found, one line per file restored
// or removed, the summary and the exit code.
UndoResult logged_uninstall(DialogHost* window) {
  open_log();
  g_undoing = true;
  const InstallObserver* before = Set_Install_Observer(&log_observer);
  InstallOptions options;
  options.unattended = g_run.silent;
  const UndoResult result = Uninstall_Patch(window, options);
  Set_Install_Observer(before);
  g_undoing = false;
  Log_Line("summary: %s restored, %u removed, %s removed. %s", counted(result.restored_files, "file").c_str(),
           static_cast<unsigned>(result.removed_files), counted(result.removed_directories, "directory").c_str(),
           result.text);
  g_exit_code = Uninstall_Exit_Code(result);
  return result;
}

// The text an undo ends with, followed by where its log is when the run
// names it.
std::string undo_text(const UndoResult& result) {
  const std::string notice = g_run.name_log ? Run_Log_Notice() : std::string();
  return std::string(result.text) + (notice.empty() ? "" : "\n\n" + notice);
}

// "Uninstall patch" pressed in the dialog: the text its Done state shows.
const char* run_uninstall(DialogHost* window) {
  static std::string text;
  text = undo_text(logged_uninstall(window));
  return text.c_str();
}

// The install run as the dialog sees it: nothing to say when every member
// was written into directories that were all there, otherwise the text that
// tells what else happened; either way followed by where the log is when
// the run names it. A run that was stopped ends the program: whoever
// stopped it (a signal, the player who gave up waiting for another run)
// wants it gone, and is told first.
const char* run_install(DialogHost* window) {
  static char outcome[INSTALL_DETAIL_SIZE + PATH_BUFFER_SIZE + 1024];
  InstallResult result = logged_install(window);
  const std::string notice = g_run.name_log ? Run_Log_Notice() : std::string();
  if (result.complete() && result.created_directories == 0 && result.recovered[0] == '\0' && notice.empty())
    return nullptr;
  format_install_outcome(result, outcome, sizeof outcome);
  if (result.stop != INSTALL_RAN) {
    // An unattended run names its log on the way out anyway.
    if (!notice.empty() && !(g_run.silent || g_run.suppress_boxes)) {
      std::fprintf(stderr, "%s\n", notice.c_str());
      std::fflush(stderr);
    }
    exit_process(Finish_Run(g_exit_code));
  }
  if (!notice.empty())
    std::snprintf(outcome + std::strlen(outcome), sizeof outcome - std::strlen(outcome), "\n\n%s",
                  notice.c_str());
  return outcome;
}

// The dialog as a progress window and nothing more: no question is asked,
// the install starts as soon as the window is up, and the window goes when
// the install is done.
bool progress_window_proc(DialogHost* window, unsigned message, uintptr_t wparam, intptr_t lparam) {
  if (message == WM_INITDIALOG_MSG) {
    Patch_Dialog_Proc(window, message, wparam, lparam);
    for (int id : {IDC_NOTES, IDC_INSTALL, IDC_EXIT}) window->show_item(id, false);
    window->show_item(IDC_PROGRESS, true);
    // A host with no queue runs the install before its window shows.
    if (!window->post_command(IDC_INSTALL)) {
      Patch_Dialog_Proc(window, WM_COMMAND_MSG, IDC_INSTALL, 0);
      window->end_dialog(0);
    }
    return true;
  }
  if (message == WM_COMMAND_MSG && static_cast<int>(wparam & 0xFFFF) == IDC_INSTALL && !Install_Done) {
    Patch_Dialog_Proc(window, message, wparam, lparam);
    window->end_dialog(0);
    return true;
  }
  return Patch_Dialog_Proc(window, message, wparam, lparam);
}

}  // namespace

void Start_Run(const PatchRun& run) {
  g_run = run;
  g_exit_code = EXIT_COMPLETE;
  // Before anything can fail: an unattended run shows no box even then.
  g_front_end_boxes = set_message_box_presenter(logging_presenter);
  g_front_end_retry = set_retry_presenter(logging_retry);
  // Every run hashes (the program's seal, the payload, the game's files);
  // the hash is made ready meanwhile, while the run starts and the dialog
  // waits for its answer.
  Sha256_Prepare();
  // The heap comes first: everything after it takes its blocks from there.
  // It stays current, and is not destroyed, until the process ends; the
  // record outlives this frame so that nothing run at exit finds it gone.
  static Heap heap;
  Create_Heap(PROGRAM_HEAP_SIZE, &heap, "BigBadMeanHeap");
}

int Finish_Run(int code) {
  Close_Run_Log(code);
  const std::string notice = Run_Log_Notice();
  if ((g_run.silent || g_run.suppress_boxes) && !notice.empty()) {
    std::fprintf(stderr, "%s\n", notice.c_str());
    std::fflush(stderr);
  }
  return code;
}

const FrontEnd* Named_Front_End(const FrontEnd* const* table, const std::string& name, bool* exists) {
  *exists = false;
  for (; *table; ++table) {
    const bool terminal = std::strcmp((*table)->name, "terminal") == 0;
    if (terminal != (name == "terminal")) continue;
    *exists = true;
    return (*table)->can_start && !(*table)->can_start() ? nullptr : *table;
  }
  return nullptr;
}

int Uninstall_Main(const PatchRun& run) {
  Start_Run(run);
  UndoResult result = logged_uninstall(nullptr);
  // With no dialog there is no one to pick an installation: the command
  // line has to name it.
  if (result.outcome == UndoOutcome::NOT_CHOSEN)
    std::snprintf(result.text + std::strlen(result.text), sizeof result.text - std::strlen(result.text),
                  " Name the one to undo with --game-dir (on linux also --prefix); --list shows them.");
  // An unattended run names its log on standard error as it ends; what
  // kept it from undoing goes there too, as an install's refusal does.
  const bool unattended = run.silent || run.suppress_boxes;
  if (unattended) {
    const bool answered = result.outcome == UndoOutcome::UNDONE || result.outcome == UndoOutcome::NOTHING_TO_UNDO;
    std::fprintf(answered ? stdout : stderr, "%s\n", result.text);
    std::fflush(answered ? stdout : stderr);
  } else {
    show_text("Quillmoor Patch", undo_text(result) + "\n");
  }
  return Finish_Run(g_exit_code);
}

int Patch_Main(const FrontEnd* const* front_ends) { return Patch_Main(front_ends, PatchRun()); }

int Patch_Main(const FrontEnd* const* front_ends, const PatchRun& run) {
  Start_Run(run);
  if (run.silent && !run.progress_window) {
    logged_install(nullptr);
    return Finish_Run(g_exit_code);
  }

  const FrontEnd* front_end = Choose_Front_End(front_ends);
  // The front end's boxes, with the log's record of each on top.
  MessageBoxPresenter front_end_boxes = set_message_box_presenter(logging_presenter);
  if (front_end_boxes != logging_presenter) g_front_end_boxes = front_end_boxes;
  RetryPresenter front_end_retry = set_retry_presenter(logging_retry);
  if (front_end_retry != logging_retry) g_front_end_retry = front_end_retry;
  intptr_t result = -1;
  if (front_end) {
    front_end->init_common_controls();
    Program_Icon = front_end->load_icon("QM_ICON");
    Title_Font = front_end->create_title_font();
  }
  Release_Notes = Load_Resource_File("README.TXT", "FILE");
  Set_Install_Run(run_install);
  // A game that holds this program's backup gets the choice to undo the
  // patch as well; the dialog of every other game is the one it always was.
  const bool offer_undo = front_end != nullptr && !run.progress_window && Patch_Can_Be_Undone();
  Set_Uninstall_Run(offer_undo ? run_uninstall : nullptr);
  if (front_end)
    result = front_end->run_dialog(offer_undo ? UNDO_DIALOG_TEMPLATE : PATCH_DIALOG_TEMPLATE,
                                   run.progress_window ? progress_window_proc : Patch_Dialog_Proc);
  if (result == -1) show_message_box("Oops", "Dialog box failed!", MB_STYLE_ERROR);

  if (Release_Notes) {
    Free_Memory(Release_Notes);
    Release_Notes = nullptr;
  }
  // The icon and the font are left to the end of the process.
  return Finish_Run(g_exit_code);
}
