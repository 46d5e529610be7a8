#include "installer/install_run.h"

#include <cstdio>
#include <cstring>

#include "diag/fatal.h"
#include "diag/interrupt.h"
#include "diag/message_box.h"
#include "files/directory_lock.h"
#include "files/path_platform.h"
#include "files/path_utils.h"
#include "files/temp_files.h"
#include "installer/registry.h"
#include "installer/tree_copy.h"
#include "resources/expand_file.h"
#include "resources/resource_files.h"

namespace {

const char* const UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmoor";
const char* const UNINSTALL_VALUE = "UninstallString";
const char* const PAYLOAD_RESOURCE = "UPDATE.PL_";
const char* const EXPANDED_PAYLOAD = "UPDATE.PL";
// The game directory is held in a buffer of this size, terminator included.
constexpr int GAME_DIRECTORY_SIZE = 256;

int write_payload_resource(const char* destination, void*) {
  return Write_Resource_File(PAYLOAD_RESOURCE, "FILE", destination);
}

void temp_path(char* out, const char* directory, const char* name) {
  int n = std::snprintf(out, PATH_BUFFER_SIZE, "%s%s", directory, name);
  if (n < 0 || static_cast<size_t>(n) >= PATH_BUFFER_SIZE)
    Fatal_Error("The temporary directory %s is too long.", directory);
}

// The run directory of the run in progress, for the fatal error path: it is
// removed with its files before the program ends.
RunDirectory* g_run_directory = nullptr;

void remove_run_directory() {
  if (g_run_directory != nullptr) g_run_directory->remove();
}

// Keeps the fatal error path told of the run's directory while it lives.
class FatalCleanupScope {
 public:
  explicit FatalCleanupScope(RunDirectory* directory)
      : before_(Set_Fatal_Cleanup(remove_run_directory)), outer_(g_run_directory) {
    g_run_directory = directory;
  }
  ~FatalCleanupScope() {
    g_run_directory = outer_;
    Set_Fatal_Cleanup(before_);
  }
  FatalCleanupScope(const FatalCleanupScope&) = delete;
  FatalCleanupScope& operator=(const FatalCleanupScope&) = delete;

 private:
  FatalCleanup before_;
  RunDirectory* outer_;
};

// Waits for the game directory's lock, asking the player whether to try
// again while another run holds it. False when the player gives up (or a
// request to stop comes in). A directory that can't be locked at all (it is
// missing) is left to the copy, which reports what it can't write.
bool lock_game_directory(DirectoryLock& lock, const char* game_directory) {
  while (lock.acquire(game_directory) == DirectoryLock::BUSY) {
    if (interrupt_requested()) return false;
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Another installation of the patch is running on the game in %s.\n"
                  "Wait until it has finished, then press Retry.",
                  game_directory);
    if (!ask_retry("Quillmoor Patch", text)) return false;
  }
  return true;
}

// Makes a temporary file's name this run's own before anything is written
// under it: created here, exclusively, in the run's fresh directory.
bool reserve(const char* path) {
  FileHandle h = create_new_file(path);
  if (h == NO_FILE) return false;
  Close_File(h);
  return true;
}

const InstallObserver* observer = nullptr;

void send(DialogHost* window, unsigned message, uintptr_t wparam, intptr_t lparam) {
  if (window != nullptr) window->send_item_message(IDC_PROGRESS, message, wparam, lparam);
}

}  // namespace

char* Read_Uninstall_String(char* buffer) {
  read_machine_value(UNINSTALL_KEY, UNINSTALL_VALUE, buffer);
  return buffer;
}

const InstallObserver* Set_Install_Observer(const InstallObserver* next) {
  const InstallObserver* before = observer;
  observer = next;
  return before;
}

InstallResult Install_Patch(DialogHost* window) {
  return Install_Patch_From(window, write_payload_resource, nullptr);
}

InstallResult Install_Patch_From(DialogHost* window, PayloadWriter write_payload, void* context) {
  InterruptCatcher catcher;
  InstallResult result;
  RunDirectory run;
  char reason[RUN_DIRECTORY_REASON_SIZE];
  if (!run.make(reason)) Fatal_Error("Cannot find a temporary directory to unpack the patch in: %s.", reason);
  FatalCleanupScope cleanup(&run);
  // A copy: the fatal path removes the directory, and with it run.path(),
  // before its message names it.
  char temp_directory[PATH_BUFFER_SIZE];
  copy_string_n(temp_directory, sizeof temp_directory, run.path());
  char compressed[PATH_BUFFER_SIZE];
  char expanded[PATH_BUFFER_SIZE];
  temp_path(compressed, temp_directory, PAYLOAD_RESOURCE);
  temp_path(expanded, temp_directory, EXPANDED_PAYLOAD);

  // The names are this run's before anything is written under them, and
  // an unpacking that failed must not leave a partial UPDATE.PL to be
  // installed, so every step is checked.
  const bool unpacked = reserve(compressed) && reserve(expanded) && write_payload(compressed, context) == 1 &&
                        Expand_File(compressed, expanded) == 1;
  delete_file(compressed);
  if (!unpacked) Fatal_Error("Cannot unpack the patch into %s.", temp_directory);

  // The game directory is the directory part of the uninstall command. A
  // text without one names no directory at all; installing into whatever
  // the current directory is would scatter the game's files.
  char uninstall[PATH_BUFFER_SIZE];
  Read_Uninstall_String(uninstall);
  if (observer && observer->registry_value) observer->registry_value(UNINSTALL_KEY, UNINSTALL_VALUE, uninstall);
  const int directory_length = Directory_Length(uninstall);
  if (uninstall[0] == '\0' || directory_length == 0 || directory_length >= GAME_DIRECTORY_SIZE)
    Fatal_Error("Cannot find installed game path.");
  char game_directory[GAME_DIRECTORY_SIZE];
  copy_string_n(game_directory, sizeof game_directory, Get_Directory(uninstall));
  // A network, rooted or unix-style path from the registry must not become
  // some host path outside the drives the game can be on.
  if (!platform_path_on_a_drive(game_directory))
    Fatal_Error("The installed game path %s is on no drive the installer can reach.", game_directory);
  if (observer && observer->game_directory) observer->game_directory(game_directory);

  DirectoryLock lock;
  if (!lock_game_directory(lock, game_directory)) {
    result.stop = interrupt_requested() ? INSTALL_INTERRUPTED : INSTALL_ANOTHER_RUNNING;
    return result;
  }

  send(window, PBM_SETPOS_MSG, 0, 0);
  const int32_t count = Count_Files(nullptr, expanded);
  result.total_files = count > 0 ? static_cast<uint32_t>(count) : 0;
  // The bar's range holds 16-bit limits: 1 to the count modulo 65536.
  const uint32_t range = ((static_cast<uint32_t>(count) & 0xFFFFu) << 16) | 1u;
  send(window, PBM_SETRANGE_MSG, 0, static_cast<intptr_t>(range));

  CopyReport report;
  if (observer) report.on_member = observer->member;
  if (!interrupt_requested()) Update_Files(window, nullptr, expanded, game_directory, &report);
  // A request that came in after the last file changes nothing.
  if (interrupt_requested() && report.seen < result.total_files) result.stop = INSTALL_INTERRUPTED;

  result.written_files = report.written;
  result.named_failures = report.named;
  for (int i = 0; i < report.named; ++i)
    copy_string_n(result.failed_names[i], PATH_BUFFER_SIZE, report.names[i]);
  return result;
}

void format_install_outcome(const InstallResult& result, char* text, size_t size) {
  if (size == 0) return;
  if (result.complete()) {
    copy_string_n(text, size, "Installation complete.");
    return;
  }
  char out[1024];
  if (result.stop == INSTALL_ANOTHER_RUNNING) {
    copy_string_n(text, size, "Another installation of the patch is running on this game; nothing was changed.");
    return;
  }
  if (result.stop == INSTALL_INTERRUPTED) {
    if (result.written_files == 0)
      std::snprintf(out, sizeof out, "The installation was interrupted before any game file was changed.");
    else
      std::snprintf(out, sizeof out,
                    "The installation was interrupted: %u of %u files were updated and the others "
                    "are as they were. Run the patch again to finish it.",
                    static_cast<unsigned>(result.written_files), static_cast<unsigned>(result.total_files));
    copy_string_n(text, size, out);
    return;
  }
  int n = std::snprintf(out, sizeof out, "%u of %u files could not be written",
                        static_cast<unsigned>(result.failed_files()),
                        static_cast<unsigned>(result.total_files));
  for (int i = 0; i < result.named_failures && n < static_cast<int>(sizeof out); ++i)
    n += std::snprintf(out + n, sizeof out - n, "%s%s", i == 0 ? ": " : ", ", result.failed_names[i]);
  const uint32_t named = static_cast<uint32_t>(result.named_failures);
  const uint32_t unnamed = result.failed_files() > named ? result.failed_files() - named : 0;
  if (result.named_failures > 0 && unnamed > 0 && n < static_cast<int>(sizeof out))
    n += std::snprintf(out + n, sizeof out - n, " and %u more", static_cast<unsigned>(unnamed));
  if (n < static_cast<int>(sizeof out)) std::snprintf(out + n, sizeof out - n, ".");
  copy_string_n(text, size, out);
}
