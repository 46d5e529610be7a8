#include "installer/install_run.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "diag/fatal.h"
#include "diag/format.h"
#include "files/host_files.h"
#include "files/path_utils.h"
#include "files/temp_files.h"
#include "installer/journal/journal.h"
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

void send(DialogHost* window, unsigned message, uintptr_t wparam, intptr_t lparam) {
  if (window != nullptr) window->send_item_message(IDC_PROGRESS, message, wparam, lparam);
}

// The game directory, the directory part of the uninstall command; false
// when the entry names none. A text without a directory part names no
// directory at all; installing into whatever the current directory is would
// scatter the game's files.
bool find_game_directory(char* game_directory) {
  char uninstall[PATH_BUFFER_SIZE];
  Read_Uninstall_String(uninstall);
  const int directory_length = Directory_Length(uninstall);
  if (uninstall[0] == '\0' || directory_length == 0 || directory_length >= GAME_DIRECTORY_SIZE)
    return false;
  copy_string_n(game_directory, GAME_DIRECTORY_SIZE, Get_Directory(uninstall));
  return true;
}

// The game directory in the host's form, ending in its separator.
std::string game_host_directory(const char* game_directory) {
  std::string directory = game_directory;
  if (!directory.empty() && !is_path_separator(directory.back())) directory += '\\';
  return host_path_of(directory.c_str());
}

// A path as the user is shown it: below the game directory when it is
// there, with "\" between the names as the game's own paths are written.
std::string shown_path(const std::string& game, const std::string& path) {
  if (path.compare(0, game.size(), game) != 0) return path;
  std::string below = path.substr(game.size());
  for (char& c : below)
    if (c == '/') c = '\\';
  return below;
}

// "GAME.EXE (its original is QMPATCH.BAK\00000000), NEW.DAT (added)"
std::string unrestored_text(const std::string& game, const JournalOutcome& outcome) {
  std::string text;
  for (const Unrestored& u : outcome.unrestored) {
    if (!text.empty()) text += ", ";
    text += shown_path(game, u.target);
    text += u.backup.empty() ? " (added by the patch)" : " (its original is " + shown_path(game, u.backup) + ")";
  }
  return text;
}

void set_detail(InstallResult& result, const std::string& text) {
  copy_string_n(result.detail, sizeof result.detail, text.c_str());
}

// "N of M files could not be written: A, B and K more", without an end.
std::string failure_count_text(const InstallResult& result) {
  char out[INSTALL_DETAIL_SIZE];
  int n = std::snprintf(out, sizeof out, "%u of %u files could not be written",
                        static_cast<unsigned>(result.failed_files()),
                        static_cast<unsigned>(result.total_files));
  for (int i = 0; i < result.named_failures && n < static_cast<int>(sizeof out); ++i)
    n += std::snprintf(out + n, sizeof out - n, "%s%s", i == 0 ? ": " : ", ", result.failed_names[i]);
  const uint32_t named = static_cast<uint32_t>(result.named_failures);
  const uint32_t unnamed = result.failed_files() > named ? result.failed_files() - named : 0;
  if (result.named_failures > 0 && unnamed > 0 && n < static_cast<int>(sizeof out))
    std::snprintf(out + n, sizeof out - n, " and %u more", static_cast<unsigned>(unnamed));
  return out;
}

// A patch that an earlier run left unfinished is dealt with before anything
// else: rolled back, or finished when nothing of it is in doubt. False when
// it could not be rolled back; the game is then left for the user to mend,
// as the result says, and nothing more is done.
bool recover_unfinished(const std::string& game, InstallResult& result) {
  const JournalOutcome recovered = Recover_Patch(game);
  const char* said = nullptr;
  switch (recovered.kind) {
    case JournalOutcome::NOTHING:
      return true;
    case JournalOutcome::DONE:
      said = "An unfinished earlier patch was completed.";
      break;
    case JournalOutcome::ROLLED_BACK:
      said = "An unfinished earlier patch was rolled back.";
      break;
    case JournalOutcome::ROLLBACK_INCOMPLETE:
      said = "An unfinished earlier patch could not be rolled back.";
      result.outcome = InstallOutcome::ROLLBACK_INCOMPLETE;
      set_detail(result, recovered.unrestored.empty()
                             ? "its journal " + game + JOURNAL_NAME + " can't be read."
                             : unrestored_text(game, recovered) + ".");
      break;
  }
  Printf_Debug_Console("Install_Patch: %s\n", said);
  copy_string_n(result.recovered, sizeof result.recovered, said);
  return recovered.kind != JournalOutcome::ROLLBACK_INCOMPLETE;
}

// What the journal's commit did, in the result.
void take_commit(const std::string& game, const JournalOutcome& committed, InstallResult& result) {
  if (committed.kind == JournalOutcome::DONE) return;
  result.written_files = 0;
  if (committed.kind == JournalOutcome::ROLLED_BACK) {
    result.outcome = InstallOutcome::ROLLED_BACK;
    set_detail(result, committed.failed_target.empty()
                           ? "the journal could not be written to the disk"
                           : shown_path(game, committed.failed_target) + " could not be replaced");
  } else {
    result.outcome = InstallOutcome::ROLLBACK_INCOMPLETE;
    set_detail(result, unrestored_text(game, committed) + ".");
  }
}

}  // namespace

char* Read_Uninstall_String(char* buffer) {
  read_machine_value(UNINSTALL_KEY, UNINSTALL_VALUE, buffer);
  return buffer;
}

InstallResult Install_Patch(DialogHost* window) {
  return Install_Patch_From(window, write_payload_resource, nullptr);
}

InstallResult Install_Patch_From(DialogHost* window, PayloadWriter write_payload, void* context) {
  char temp_directory[PATH_BUFFER_SIZE];
  if (!get_temp_directory(temp_directory, sizeof temp_directory))
    Fatal_Error("Cannot find a temporary directory to unpack the patch in.");
  char compressed[PATH_BUFFER_SIZE];
  char expanded[PATH_BUFFER_SIZE];
  temp_path(compressed, temp_directory, PAYLOAD_RESOURCE);
  temp_path(expanded, temp_directory, EXPANDED_PAYLOAD);

  // An unpacking that failed must not leave an earlier run's UPDATE.PL to be
  // installed in its place, so both steps are checked.
  const bool unpacked =
      write_payload(compressed, context) == 1 && Expand_File(compressed, expanded) == 1;
  delete_file(compressed);
  if (!unpacked) {
    delete_file(expanded);
    Fatal_Error("Cannot unpack the patch into %s.", temp_directory);
  }

  char game_directory[GAME_DIRECTORY_SIZE];
  if (!find_game_directory(game_directory)) {
    delete_file(expanded);
    Fatal_Error("Cannot find installed game path.");
  }

  InstallResult result;
  const std::string game = game_host_directory(game_directory);
  PatchJournal journal(game);
  if (!game.empty()) {
    if (!recover_unfinished(game, result)) {
      delete_file(expanded);
      return result;
    }
    journal.begin();
  }

  send(window, PBM_SETPOS_MSG, 0, 0);
  const int32_t count = Count_Files(nullptr, expanded);
  // The bar's range holds 16-bit limits: 1 to the count modulo 65536.
  const uint32_t range = ((static_cast<uint32_t>(count) & 0xFFFFu) << 16) | 1u;
  send(window, PBM_SETRANGE_MSG, 0, static_cast<intptr_t>(range));

  // Every member is staged; none is in place until all of them are.
  CopyReport report;
  report.journal = &journal;
  const bool walked = Update_Files(window, nullptr, expanded, game_directory, &report);
  delete_file(expanded);

  result.total_files = count > 0 ? static_cast<uint32_t>(count) : 0;
  result.written_files = report.written;
  result.named_failures = report.named;
  for (int i = 0; i < report.named; ++i)
    copy_string_n(result.failed_names[i], PATH_BUFFER_SIZE, report.names[i]);

  if (!journal.active()) {
    result.outcome = InstallOutcome::ROLLED_BACK;
    set_detail(result, std::string("the game directory ") + game_directory + " can't be written to");
    result.written_files = 0;
  } else if (!walked || result.failed_files() > 0) {
    journal.abandon();
    result.outcome = InstallOutcome::ROLLED_BACK;
    set_detail(result, result.failed_files() > 0 ? failure_count_text(result) : "the patch could not be read");
    result.written_files = 0;
  } else {
    take_commit(game, journal.commit(), result);
  }
  return result;
}

void format_install_outcome(const InstallResult& result, char* text, size_t size) {
  if (size == 0) return;
  std::string out = result.recovered[0] != '\0' ? std::string(result.recovered) + " " : std::string();
  switch (result.outcome) {
    case InstallOutcome::ROLLED_BACK:
      out += std::string("Nothing was changed: ") + result.detail + ".";
      break;
    case InstallOutcome::ROLLBACK_INCOMPLETE:
      out += std::string("The patch failed and these files could not be put back: ") + result.detail;
      break;
    case InstallOutcome::COMPLETE:
      out += result.complete() ? "Installation complete." : failure_count_text(result) + ".";
      break;
  }
  copy_string_n(text, size, out.c_str());
}

UndoResult Uninstall_Patch() {
  char game_directory[GAME_DIRECTORY_SIZE];
  if (!find_game_directory(game_directory)) Fatal_Error("Cannot find installed game path.");
  const std::string game = game_host_directory(game_directory);
  UndoResult result;
  InstallResult recovered;
  std::string text;
  if (!game.empty() && !recover_unfinished(game, recovered)) {
    result.outcome = UndoOutcome::INCOMPLETE;
    format_install_outcome(recovered, result.text, sizeof result.text);
    return result;
  }
  if (recovered.recovered[0] != '\0') text = std::string(recovered.recovered) + " ";
  const JournalOutcome undone = game.empty() ? JournalOutcome() : Undo_Patch(game);
  switch (undone.kind) {
    case JournalOutcome::DONE:
    case JournalOutcome::ROLLED_BACK:
      result.outcome = UndoOutcome::UNDONE;
      text += "The patch was removed: the game's files are as they were before it.";
      break;
    case JournalOutcome::NOTHING:
      result.outcome = UndoOutcome::NOTHING_TO_UNDO;
      text += "There is nothing to undo: no backup of an earlier patch was found.";
      break;
    case JournalOutcome::ROLLBACK_INCOMPLETE:
      result.outcome = UndoOutcome::INCOMPLETE;
      text += undone.unrestored.empty()
                  ? "The backup's list " + game + BACKUP_NAME + " can't be read; nothing was changed."
                  : "These files could not be put back: " + unrestored_text(game, undone) + ".";
      break;
  }
  copy_string_n(result.text, sizeof result.text, text.c_str());
  return result;
}

bool Patch_Can_Be_Undone() {
  char game_directory[GAME_DIRECTORY_SIZE];
  if (!find_game_directory(game_directory)) return false;
  const std::string game = game_host_directory(game_directory);
  return !game.empty() && Has_Patch_Backup(game);
}
