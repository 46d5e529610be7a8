#include "installer/install_run.h"

#include <cstdio>
#include <cstring>

#include "diag/fatal.h"
#include "files/path_platform.h"
#include "files/path_utils.h"
#include "files/temp_files.h"
#include "installer/discovery/discovery.h"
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
  return Install_Patch_Found(window, write_payload_resource, nullptr, Get_Discovery_Options());
}

namespace {

// Unpacks the payload into the temporary directory; gives the expanded
// archive's path. Ends the program when it can't.
void unpack(PayloadWriter write_payload, void* context, char* expanded) {
  char temp_directory[PATH_BUFFER_SIZE];
  if (!get_temp_directory(temp_directory, sizeof temp_directory))
    Fatal_Error("Cannot find a temporary directory to unpack the patch in.");
  char compressed[PATH_BUFFER_SIZE];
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
}

// Copies the expanded payload over the game directory and removes it.
InstallResult copy_payload(DialogHost* window, const char* expanded, const char* game_directory,
                           bool create_directories) {
  if (observer && observer->game_directory) observer->game_directory(game_directory);
  send(window, PBM_SETPOS_MSG, 0, 0);
  const int32_t count = Count_Files(nullptr, expanded);
  // The bar's range holds 16-bit limits: 1 to the count modulo 65536.
  const uint32_t range = ((static_cast<uint32_t>(count) & 0xFFFFu) << 16) | 1u;
  send(window, PBM_SETRANGE_MSG, 0, static_cast<intptr_t>(range));

  CopyReport report;
  report.create_directories = create_directories;
  if (observer) report.on_member = observer->member;
  Update_Files(window, nullptr, expanded, game_directory, &report);
  delete_file(expanded);

  InstallResult result;
  result.total_files = count > 0 ? static_cast<uint32_t>(count) : 0;
  result.written_files = report.written;
  result.named_failures = report.named;
  for (int i = 0; i < report.named; ++i)
    copy_string_n(result.failed_names[i], PATH_BUFFER_SIZE, report.names[i]);
  result.created_directories = report.created;
  for (uint32_t i = 0; i < report.created && i < INSTALL_NAMED_FAILURES; ++i)
    copy_string_n(result.created_names[i], PATH_BUFFER_SIZE, report.created_names[i]);
  return result;
}

// A network, rooted or unix-style path from a registry must not become some
// host path outside the drives the game can be on. `expanded`, when given,
// is the unpacked payload, which goes first.
void refuse_if_on_no_drive(const char* game_directory, const char* expanded) {
  if (platform_path_on_a_drive(game_directory)) return;
  if (expanded != nullptr) delete_file(expanded);
  Fatal_Error("The installed game path %s is on no drive the installer can reach.", game_directory);
}

// The dialog says where the game was looked for; the box that ends the
// program then says it was not found.
[[noreturn]] void game_not_found(DialogHost* window, const Discovery& discovery) {
  const std::string searched = searched_text(discovery);
  if (window != nullptr) {
    window->set_item_text(IDC_DONE_TEXT, ("Cannot find installed game path.\n" + searched).c_str());
    window->show_item(IDC_PROGRESS, false);
    window->show_item(IDC_DONE_TEXT, true);
  }
  Fatal_Error("%s", not_found_message(discovery).c_str());
}

}  // namespace

InstallResult Install_Patch_Found(DialogHost* window, PayloadWriter write_payload, void* context,
                                  const DiscoveryOptions& options) {
  const Discovery discovery = discover_game(options);
  if (discovery.candidates.empty()) game_not_found(window, discovery);

  InstallResult result;
  size_t chosen = 0;
  if (discovery.candidates.size() > 1) {
    const int pick = window != nullptr
                         ? window->choose_item("The game is installed in more than one place. "
                                               "Which one should be patched?",
                                               candidate_lines(discovery))
                         : -1;
    if (pick < 0 || static_cast<size_t>(pick) >= discovery.candidates.size()) {
      result.status = InstallStatus::not_chosen;
      return result;
    }
    chosen = static_cast<size_t>(pick);
  }
  const GameCandidate& candidate = discovery.candidates[chosen];
  if (candidate.game_dir.size() >= static_cast<size_t>(GAME_DIRECTORY_SIZE)) game_not_found(window, discovery);

  use_candidate(candidate);
  if (!candidate.given) refuse_if_on_no_drive(candidate.game_dir.c_str(), nullptr);
  if (observer && observer->registry_value && !candidate.given)
    observer->registry_value(UNINSTALL_KEY, UNINSTALL_VALUE, candidate.uninstall_string.c_str());

  // A directory that lacks the game's own file is not the game's, whatever
  // the registry says; nothing is unpacked or written for it.
  if (!game_directory_holds(candidate, game_marker_name())) {
    result.status = InstallStatus::refused;
    copy_string_n(result.refused_directory, PATH_BUFFER_SIZE, candidate.game_dir.c_str());
    copy_string_n(result.marker, PATH_BUFFER_SIZE, game_marker_name());
    return result;
  }

  char expanded[PATH_BUFFER_SIZE];
  unpack(write_payload, context, expanded);
  return copy_payload(window, expanded, candidate.game_dir.c_str(), true);
}

InstallResult Install_Patch_From(DialogHost* window, PayloadWriter write_payload, void* context) {
  char expanded[PATH_BUFFER_SIZE];
  unpack(write_payload, context, expanded);

  // The game directory is the directory part of the uninstall command. A
  // text without one names no directory at all; installing into whatever
  // the current directory is would scatter the game's files.
  char uninstall[PATH_BUFFER_SIZE];
  Read_Uninstall_String(uninstall);
  if (observer && observer->registry_value) observer->registry_value(UNINSTALL_KEY, UNINSTALL_VALUE, uninstall);
  const int directory_length = Directory_Length(uninstall);
  if (uninstall[0] == '\0' || directory_length == 0 || directory_length >= GAME_DIRECTORY_SIZE) {
    delete_file(expanded);
    Fatal_Error("Cannot find installed game path.");
  }
  char game_directory[GAME_DIRECTORY_SIZE];
  copy_string_n(game_directory, sizeof game_directory, Get_Directory(uninstall));
  refuse_if_on_no_drive(game_directory, expanded);
  return copy_payload(window, expanded, game_directory, false);
}

void format_install_outcome(const InstallResult& result, char* text, size_t size) {
  if (size == 0) return;
  char out[1024];
  if (result.status == InstallStatus::not_chosen) {
    copy_string_n(text, size, "No installation of the game was chosen; nothing was written.");
    return;
  }
  if (result.status == InstallStatus::refused) {
    std::snprintf(out, sizeof out, "%s does not hold %s, so it is not the game's directory; nothing was written.",
                  result.refused_directory, result.marker);
    copy_string_n(text, size, out);
    return;
  }
  if (result.complete()) {
    int n = std::snprintf(out, sizeof out, "Installation complete.");
    for (uint32_t i = 0; i < result.created_directories && i < INSTALL_NAMED_FAILURES; ++i)
      n += std::snprintf(out + n, sizeof out - n, "%s%s", i == 0 ? " Created: " : ", ", result.created_names[i]);
    if (result.created_directories > INSTALL_NAMED_FAILURES)
      n += std::snprintf(out + n, sizeof out - n, " and %u more",
                         static_cast<unsigned>(result.created_directories - INSTALL_NAMED_FAILURES));
    if (result.created_directories > 0) std::snprintf(out + n, sizeof out - n, ".");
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
