#include "installer/install_run.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "crypto/background_hash.h"
#include "crypto/sha256.h"
#include "diag/fatal.h"
#include "diag/format.h"
#include "diag/interrupt.h"
#include "diag/message_box.h"
#include "files/directory_lock.h"
#include "files/file_guards.h"
#include "files/helper_thread.h"
#include "files/host_files.h"
#include "files/path_platform.h"
#include "files/path_utils.h"
#include "files/temp_files.h"
#include "installer/discovery/discovery.h"
#include "installer/journal/journal.h"
#include "installer/manifest/checks.h"
#include "installer/manifest/game_state.h"
#include "installer/manifest/manifest.h"
#include "installer/manifest/program_seal.h"
#include "installer/registry.h"
#include "installer/staged_file.h"
#include "installer/tree_copy.h"
#include "resources/expand_file.h"
#include "resources/resource_files.h"
#include "resources/resource_lookup.h"

namespace {

const char* const UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmoor";
const char* const UNINSTALL_VALUE = "UninstallString";
const char* const PAYLOAD_RESOURCE = "UPDATE.PL_";
const char* const EXPANDED_PAYLOAD = "UPDATE.PL";
// The game directory is held in a buffer of this size, terminator included.
constexpr int GAME_DIRECTORY_SIZE = 256;

thread_local PayloadTally* current_tally = nullptr;

// The resource's bytes are the program's, mapped and left alone: they are
// hashed from where they are while the very same bytes are written.
int write_payload_resource(const char* destination, void*) {
  uint32_t size = 0;
  const uint8_t* bytes = find_resource("FILE", PAYLOAD_RESOURCE, &size);
  if (bytes == nullptr || current_tally == nullptr) return Write_Resource_File(PAYLOAD_RESOURCE, "FILE", destination);
  return Write_Payload_Bytes(bytes, size, destination);
}

// The tally of one run's payload: the bytes told and their digest.
class PayloadCheck final : public PayloadTally {
 public:
  PayloadCheck() : before_(current_tally) {
    hash_.start();
    current_tally = this;
  }
  ~PayloadCheck() {
    current_tally = before_;
    hash_.wait(marks_);
  }
  PayloadCheck(const PayloadCheck&) = delete;
  PayloadCheck& operator=(const PayloadCheck&) = delete;

  // Each piece goes to the hash and to the expansion, which decodes it
  // from where it is; both number the pieces alike, from 1.
  uint64_t add(const void* data, size_t size) override {
    told_ = true;
    size_ += size;
    const uint64_t mark = marks_ = hash_.add(data, size);
    pieces.tell(data, size);
    return mark;
  }
  void wait(uint64_t mark) override {
    hash_.wait(mark);
    pieces.wait_taken(mark);
  }
  // Told by the writer's thread of each piece and of its end, for the
  // expansion that takes them as they come.
  ToldPieces pieces;
  // Whether the writer told of its bytes, then whether they are `expected`.
  bool told() const { return told_; }
  bool matches(const ManifestFile& expected) {
    current_tally = before_;
    Sha256Digest digest;
    return hash_.finish(&digest) && size_ == expected.size && digest == expected.sha256;
  }

 private:
  PayloadTally* before_;
  BackgroundHash hash_;
  uint64_t size_ = 0;
  uint64_t marks_ = 0;
  bool told_ = false;
};

// Removes a file on a thread of its own, so that giving a large file's room
// back goes on beside the work that follows; the file is gone once the
// object is (the run's directory, removed after it, holds it until then).
class RemovedAside {
 public:
  explicit RemovedAside(const char* path) {
    copy_string_n(path_, sizeof path_, path);
    try {
      thread_ = HelperThread([this] { delete_file(path_); });
    } catch (const std::system_error&) {
      delete_file(path_);
    }
  }
  ~RemovedAside() {
    if (thread_.joinable()) thread_.join();
  }
  RemovedAside(const RemovedAside&) = delete;
  RemovedAside& operator=(const RemovedAside&) = delete;

 private:
  char path_[PATH_BUFFER_SIZE];
  HelperThread thread_;
};

// Writes the payload and expands it at once, the expansion decoding what the
// writer (on a thread of its own) has told so far. The payload is judged
// only once both are done; an expansion of a payload that turns out damaged
// is thrown away with it, and the game is not touched either way. `unpacked`
// is false unless the expansion was whole.
bool write_and_expand(PayloadWriter write_payload, void* context, const char* compressed, const char* expanded,
                      PayloadCheck& check, bool* unpacked) {
  int written = 0;
  try {
    HelperThread writer([&] {
      current_tally = &check;
      written = write_payload(compressed, context);
      current_tally = nullptr;
      check.pieces.done();
    });
    *unpacked = Expand_Told_File(compressed, expanded, check.pieces) == 1;
    writer.join();
  } catch (const std::system_error&) {
    // No thread: one step after the other, as without a record.
    written = write_payload(compressed, context);
    *unpacked = written == 1 && Expand_File(compressed, expanded) == 1;
  }
  return written == 1;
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
  stop_catching_interrupts();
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
// `asked` learns whether the player was asked.
bool lock_game_directory(DirectoryLock& lock, const char* game_directory, bool* asked = nullptr) {
  while (lock.acquire(game_directory) == DirectoryLock::BUSY) {
    if (interrupt_requested()) return false;
    if (asked != nullptr) *asked = true;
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
  // Nothing was written to it: a close that fails says nothing of bytes.
  (void)Close_File(h);
  return true;
}

// A network, rooted or unix-style path from a registry must not become some
// host path outside the drives the game can be on.
void refuse_if_on_no_drive(const char* game_directory) {
  if (!platform_path_on_a_drive(game_directory))
    Fatal_Error("The installed game path %s is on no drive the installer can reach.", game_directory);
}

const InstallObserver* observer = nullptr;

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

// " N of them are damaged in the patch ...", or nothing when none is.
std::string damaged_text(const InstallResult& result) {
  if (result.damaged_files == 0) return std::string();
  const bool one = result.damaged_files == 1;
  return " " + std::to_string(result.damaged_files) + " of them " + (one ? "is" : "are") +
         " damaged in the patch and " + (one ? "was" : "were") + " not installed; please download it again.";
}

// What an undo tells its observer, one line a step, each path as the
// install names it: below the game directory it was given.
struct UndoRecord {
  const std::string* game;  // host form
  const char* game_directory;
  UndoResult* result;
};

void record_undo_step(UndoStep step, const std::string& target, const std::string& backup, void* context) {
  UndoRecord* record = static_cast<UndoRecord*>(context);
  auto named = [&](const std::string& path) {
    const std::string below = shown_path(*record->game, path);
    return path_as_shown(below == path ? path : std::string(record->game_directory) + below);
  };
  std::string line;
  switch (step) {
    case UndoStep::RESTORED:
      ++record->result->restored_files;
      line = "restored:     " + named(target);
      break;
    case UndoStep::NOT_RESTORED:
      line = "NOT RESTORED: " + named(target) + " (its original is " + named(backup) + ")";
      break;
    case UndoStep::REMOVED:
      ++record->result->removed_files;
      line = "removed:      " + named(target);
      break;
    case UndoStep::NOT_REMOVED:
      line = "NOT REMOVED:  " + named(target) + " (added by the patch)";
      break;
    case UndoStep::DIRECTORY_REMOVED:
      ++record->result->removed_directories;
      line = "removed directory: " + named(target);
      break;
    case UndoStep::DIRECTORY_KEPT:
      line = "kept directory: " + named(target) + " (it holds files the patch did not make)";
      break;
  }
  if (observer && observer->undo_step) observer->undo_step(line.c_str());
}

const char* const CHECK_CAPTION = "Quillmoor Patch";
const char* const DAMAGED_TEXT =
    "The patch is damaged: its contents are not those it was built with. "
    "Please download it again.";
const char* const ALREADY_CURRENT_TEXT = "Quillmoor is already at version 1.10.";

DialogAnswer ask(DialogHost* window, const InstallOptions& options, DialogQuestion question, const char* text) {
  if (window != nullptr && !options.unattended) return window->ask(question, CHECK_CAPTION, text);
  return question == DialogQuestion::RETRY_OR_EXIT ? ANSWER_EXIT : ANSWER_STOP;
}

// The checks against a manifest need the system's SHA-256; without one the
// patch can't be checked, and is not installed unchecked or called damaged.
void require_hashes() {
  if (const char* why = Sha256_Unavailable()) Fatal_Error("The patch can't be checked: %s.", why);
}

void refuse(InstallResult& result, InstallRefusal why, const std::string& text) {
  result.refused = why;
  copy_string_n(result.refusal_text, sizeof result.refusal_text, text.c_str());
}

// What a staged file is checked against before an unfinished patch is
// completed: its member's size and SHA-256 in the manifest.
struct StagedAgainst {
  const std::string* game;
  const Manifest* manifest;
};

bool staged_as_built(const std::string& staged, const std::string& target, void* context) {
  const StagedAgainst* against = static_cast<const StagedAgainst*>(context);
  const ManifestMember* member = against->manifest->find(shown_path(*against->game, target));
  return member != nullptr && File_Matches(staged.c_str(), member->file);
}

// Why the journal or the backup found was not acted on, for a player:
// `journal` for a recovery's refusal, else an undo's.
std::string refused_text(const std::string& game, const char* game_directory, const JournalOutcome& outcome,
                         bool journal) {
  const std::string backup = path_as_shown(std::string(game_directory) + shown_path(game, game + BACKUP_NAME));
  if (outcome.refusal == JournalOutcome::NOT_OWN)
    return path_as_shown(std::string(game_directory) + shown_path(game, outcome.failed_target)) +
           " is not the patch's own: it is a link, not a plain file or directory, or another user's; nothing was "
           "changed.";
  if (journal) return std::string("The patch's journal in ") + game_directory + " is damaged; nothing was changed.";
  if (outcome.refusal == JournalOutcome::NOT_MARKED)
    return "The backup's list in " + backup + " could not be renamed to " + UNDO_LIST_NAME +
           "; nothing was changed.";
  return "The backup's list in " + backup + " is damaged; nothing was changed.";
}

// A patch that an earlier run left unfinished is dealt with before anything
// else: rolled back, or completed when nothing of it is in doubt: every
// staged file still to be placed has its member's bytes in `manifest`.
// Without a manifest nothing can vouch for them, and it is rolled back.
// With `finish_undo`, an undo that was stopped half way is finished next:
// the game is part old and part new until it is, and a patch taken over it
// would put the new files in the backup in place of the originals. False
// when either could not be done; the game is then left for the user to
// mend, as the result says, and nothing more is done.
bool recover_unfinished(const std::string& game, const char* game_directory, const Manifest* manifest,
                        bool finish_undo, InstallResult& result) {
  StagedAgainst against{&game, manifest};
  const bool can_check = manifest != nullptr && !manifest->members().empty();
  const JournalOutcome recovered =
      Recover_Patch(game, can_check ? staged_as_built : nullptr, can_check ? &against : nullptr);
  const char* said = nullptr;
  switch (recovered.kind) {
    case JournalOutcome::NOTHING:
      break;
    case JournalOutcome::DONE:
      said = "An unfinished earlier patch was completed.";
      break;
    case JournalOutcome::ROLLED_BACK:
      said = "An unfinished earlier patch was rolled back.";
      break;
    case JournalOutcome::ROLLBACK_INCOMPLETE:
      said = "An unfinished earlier patch could not be rolled back.";
      result.outcome = InstallOutcome::ROLLBACK_INCOMPLETE;
      set_detail(result, unrestored_text(game, recovered) + ".");
      break;
    case JournalOutcome::REFUSED:
      refuse(result, InstallRefusal::JOURNAL_REFUSED, refused_text(game, game_directory, recovered, true));
      Printf_Debug_Console("Install_Patch: %s\n", result.refusal_text);
      return false;
  }
  if (said == nullptr && finish_undo && Undo_Unfinished(game)) {
    UndoResult counts;
    UndoRecord record{&game, game_directory, &counts};
    const JournalOutcome undone = Undo_Patch(game, record_undo_step, &record);
    if (undone.kind == JournalOutcome::DONE) {
      said = "An unfinished undo of the last patch was finished.";
    } else {
      said = "An unfinished undo of the last patch could not be finished.";
      refuse(result, InstallRefusal::UNDO_UNFINISHED,
             undone.kind == JournalOutcome::REFUSED
                 ? refused_text(game, game_directory, undone, false)
                 : "Nothing was installed: these files could not be put back: " + unrestored_text(game, undone) +
                       ". Run the undo again once they can be written.");
    }
  }
  if (said == nullptr) return true;
  Printf_Debug_Console("Install_Patch: %s\n", said);
  copy_string_n(result.recovered, sizeof result.recovered, said);
  return result.outcome != InstallOutcome::ROLLBACK_INCOMPLETE && result.refused == InstallRefusal::NONE;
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

// The first few of `files` by name, the rest as a count: "script\INTRO.SCR",
// "A and B", "A, B, C, D and 3 other files".
std::string named_files(const std::vector<std::string>& files) {
  constexpr size_t NAMED = 4;
  std::string text;
  const size_t named = files.size() <= NAMED + 1 ? files.size() : NAMED;
  for (size_t i = 0; i < named; ++i)
    text += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + files[i];
  const size_t rest = files.size() - named;
  if (rest > 0) text += " and " + std::to_string(rest) + (rest == 1 ? " other file" : " other files");
  return text;
}

// The game's files opened as the copy will find them: each directory of the
// game is resolved and read once, however many members it holds.
class GameDirectories {
 public:
  static FileHandle open(const char* game_directory, const std::string& path, void* context) {
    auto* self = static_cast<GameDirectories*>(context);
    const size_t cut = path.rfind('\\');
    const std::string directory = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    std::unique_ptr<DestinationDirectory>& d = self->directories_[directory];
    if (!d) {
      std::string full = game_directory;
      if (!full.empty() && !is_path_separator(full.back())) full += '\\';
      d.reset(new DestinationDirectory((full + directory).c_str()));
    }
    return d->open_existing(path.c_str() + (cut == std::string::npos ? 0 : cut + 1));
  }

 private:
  std::map<std::string, std::unique_ptr<DestinationDirectory>> directories_;
};

// Asks to Retry or Exit for as long as the game or another program of its
// prefix runs where `files` (below the game directory) would be written.
// False when the answer is Exit; `what` then says what runs, as a sentence.
// `look` gives the answer of a check begun early first, where one was begun.
bool wait_while_game_runs(DialogHost* window, const char* game_directory, const std::vector<std::string>& files,
                          const InstallOptions& options, GameUseLook& look, std::string* what) {
  std::string seen;
  while (look.in_use(game_directory, files, &seen)) {
    const std::string text =
        "Quillmoor or another Windows program is running (" + seen + "). Close it, then press Retry.";
    if (ask(window, options, DialogQuestion::RETRY_OR_EXIT, text.c_str()) != ANSWER_RETRY) {
      *what = "Quillmoor or another Windows program is running (" + seen + ").";
      return false;
    }
  }
  return true;
}

// The checks against the game directory, in their order: the version of its
// files, the game not running, the room. False when the run is to stop; the
// reason is then in `result`. `look` is the running-game check begun early.
bool game_is_ready(DialogHost* window, const char* game_directory, const Manifest& manifest,
                   const InstallOptions& options, GameUseLook& look, InstallResult& result) {
  // The checks look up every member's folder by its path: a game directory
  // whose folders are spelt in another case is listed once for them all,
  // not once per folder.
  const KeptListings listings;
  const GameVersionVerdict version = Judge_Game_Version(game_directory, manifest);
  if (version.already_current) {
    refuse(result, InstallRefusal::ALREADY_CURRENT, ALREADY_CURRENT_TEXT);
    return false;
  }
  if (!version.unknown.empty()) {
    const std::string files = named_files(version.unknown);
    if (!options.force) {
      look.forget();
      const std::string question = Unknown_Version_Text(version.unknown) +
                                   " Installing anyway may leave the game unusable.\n\nInstall anyway?";
      if (ask(window, options, DialogQuestion::STOP_OR_INSTALL_ANYWAY, question.c_str()) != ANSWER_INSTALL_ANYWAY) {
        refuse(result, InstallRefusal::WRONG_VERSION, "Nothing was installed: " + Unknown_Version_Text(version.unknown));
        return false;
      }
    }
    result.forced = true;
    copy_string_n(result.forced_text, sizeof result.forced_text,
                  ("Installed over " + files + " at no version this patch knows.").c_str());
    result.forced_files = version.unknown;
  }

  // Every member's file, not only those the version check could open: a
  // file the game holds with no sharing opens for nobody.
  std::vector<std::string> files;
  files.reserve(manifest.members().size());
  for (const ManifestMember& m : manifest.members()) files.push_back(m.path);
  std::string what;
  if (!wait_while_game_runs(window, game_directory, files, options, look, &what)) {
    refuse(result, InstallRefusal::GAME_RUNNING, "Nothing was installed: " + what);
    return false;
  }

  const std::string no_room = Room_Refusal(game_directory, manifest);
  if (!no_room.empty()) {
    refuse(result, InstallRefusal::NO_ROOM, "Nothing was installed: " + no_room);
    return false;
  }
  return true;
}

}  // namespace

GameVersionVerdict Judge_Game_Version(const char* game_directory, const Manifest& manifest) {
  VersionReport version;
  {
    GameDirectories directories;
    version = Check_Game_Version(game_directory, manifest, GameDirectories::open, &directories);
  }
  GameVersionVerdict verdict;
  verdict.already_current = !manifest.members().empty() && version.already_current();
  verdict.unknown = std::move(version.others);
  return verdict;
}

std::string Unknown_Version_Text(const std::vector<std::string>& files) {
  return named_files(files) + (files.size() == 1 ? " is" : " are") +
         " at no version of Quillmoor this patch can update.";
}

std::string Room_Refusal(const char* game_directory, const Manifest& manifest) {
  const RoomReport room = Check_Room(game_directory, manifest);
  if (!room.unwritable.empty())
    return "the directory " + room.unwritable +
           (Directory_Exists(room.unwritable.c_str()) ? " can't be written by this user." : " does not exist.");
  if (!room.enough())
    return "there is not enough room on the disk of " + std::string(game_directory) + ". The patch needs " +
           Grouped(room.needed) + " bytes, " + Grouped(room.free) + " are free; free " +
           Grouped(room.needed - room.free) + " more bytes and try again.";
  return std::string();
}

const char* Already_Current_Text() { return ALREADY_CURRENT_TEXT; }

LeftJournal Judge_Left_Journal(const std::string& game, const char* game_directory, std::string* refusal) {
  JournalOutcome refused;
  if (Journal_Left(game, &refused)) return LeftJournal::RECOVER;
  if (refused.kind != JournalOutcome::REFUSED) return LeftJournal::NONE;
  *refusal = refused_text(game, game_directory, refused, true);
  return LeftJournal::REFUSE;
}

const Manifest* Program_Manifest(bool* damaged) {
  static Manifest manifest;
  static int state = 0;  // 0 not read, 1 none, 2 read, 3 unreadable
  if (state == 0) {
    uint32_t size = 0;
    const uint8_t* bytes = find_resource("FILE", MANIFEST_RESOURCE, &size);
    if (bytes == nullptr) {
      state = 1;
    } else {
      std::string error;
      state = Parse_Manifest(reinterpret_cast<const char*>(bytes), size, &manifest, &error) ? 2 : 3;
    }
  }
  if (damaged) *damaged = state == 3;
  return state == 2 ? &manifest : nullptr;
}

char* Read_Uninstall_String(char* buffer) {
  read_machine_value(UNINSTALL_KEY, UNINSTALL_VALUE, buffer);
  return buffer;
}

PayloadTally* Payload_Tally() { return current_tally; }

// The bytes stay where they are for the rest of the run, so the first
// pieces are told at once, before any is written: the hash and the
// expansion take them from memory, the expansion from the first byte on,
// while the file is written beside them. Each further piece is told once
// the hash and the expansion are past one written before it, whose pages
// are then let go: what the payload holds of the process's memory stays a
// few pieces, whatever its size. A payload of a few pieces is told whole.
int Write_Payload_Bytes(const uint8_t* bytes, uint32_t size, const char* destination) {
  constexpr uint32_t PIECE = 1u << 20;
  constexpr uint32_t TOLD_AHEAD = 4;
  const uint32_t pieces = size / PIECE + (size % PIECE != 0 ? 1 : 0);
  auto piece_at = [&](uint32_t k) { return bytes + static_cast<size_t>(k) * PIECE; };
  auto piece_size = [&](uint32_t k) { return k + 1 < pieces ? PIECE : size - k * PIECE; };
  PayloadTally* const tally = current_tally;
  uint64_t marks[TOLD_AHEAD] = {};
  auto tell = [&](uint32_t k) { marks[k % TOLD_AHEAD] = tally->add(piece_at(k), piece_size(k)); };
  for (uint32_t k = 0; tally != nullptr && k < pieces && k < TOLD_AHEAD; ++k) tell(k);
  FileCloser file(Create_File(destination));
  if (!file.is_open()) return -1;
  int result = 1;
  for (uint32_t k = 0; k < pieces; ++k) {
    if (result == 1 && Write_File(file.get(), piece_at(k), piece_size(k)) != piece_size(k)) result = 0;
    // The last pieces make room for none: they are not waited for.
    if (tally == nullptr || k + TOLD_AHEAD >= pieces) continue;
    tally->wait(marks[k % TOLD_AHEAD]);
    Release_Mapped_Memory(piece_at(k), piece_at(k) + piece_size(k));
    tell(k + TOLD_AHEAD);
  }
  // A close the platform refuses may have lost the last bytes written.
  if (!file.close()) result = 0;
  return result;
}

const InstallObserver* Set_Install_Observer(const InstallObserver* next) {
  const InstallObserver* before = observer;
  observer = next;
  return before;
}

InstallResult Install_Patch(DialogHost* window) { return Install_Patch(window, InstallOptions()); }

InstallResult Install_Patch(DialogHost* window, const InstallOptions& options) {
  InstallOptions with_manifest = options;
  bool damaged = false;
  const Manifest* own = Program_Manifest(&damaged);
  if (with_manifest.manifest == nullptr) with_manifest.manifest = own;
  // A program that carries a manifest was sealed when it was built; one cut
  // short or changed since is refused before its payload is even written out.
  if (own != nullptr && !damaged) {
    require_hashes();
    const std::string program = Program_File_Path();
    damaged = !program.empty() && !Seal_Matches(program.c_str());
  }
  if (damaged) {
    InstallResult result;
    refuse(result, InstallRefusal::PAYLOAD_DAMAGED, DAMAGED_TEXT);
    return result;
  }
  return Install_Patch_Found(window, write_payload_resource, nullptr, Get_Discovery_Options(), with_manifest);
}

namespace {

// The install itself. The game directory is `found`'s, in which case the
// subdirectories the payload needs are made; or, with none found, the
// directory part of the uninstall command as the plain run takes it.
InstallResult install_into(DialogHost* window, PayloadWriter write_payload, void* context,
                           const GameCandidate* found, const InstallOptions& options) {
  const Manifest* manifest = options.manifest;
  // The game directory is the directory part of the uninstall command when
  // none was found. It is read now so that the check for a running game can
  // go on while the patch is unpacked; it is told and judged in its turn.
  char uninstall[PATH_BUFFER_SIZE] = "";
  if (found == nullptr) Read_Uninstall_String(uninstall);
  GameUseLook look(manifest == nullptr ? nullptr
                   : found != nullptr  ? found->game_dir.c_str()
                                       : Get_Directory(uninstall));
  // Where the program's start has not made the hashing ready (a run that a
  // test or a benchmark drives), it is begun now.
  if (manifest != nullptr) Sha256_Prepare();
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
  // Only a payload with a record to match is told to a tally, and only one
  // that is judged before it is used is expanded while it is written.
  std::unique_ptr<PayloadCheck> check(manifest != nullptr && manifest->has_payload ? new PayloadCheck : nullptr);
  bool unpacked = false;
  bool written = reserve(compressed) && reserve(expanded);
  if (written && check) {
    written = write_and_expand(write_payload, context, compressed, expanded, *check, &unpacked);
  } else if (written) {
    written = write_payload(compressed, context) == 1;
    unpacked = written && Expand_File(compressed, expanded) == 1;
  }
  // A run that could not hash is not told it has a damaged payload.
  if (manifest != nullptr) require_hashes();
  // A payload that is not the one the patch was built with (a download cut
  // short, a flipped bit) goes no further than the run's directory.
  const bool damaged = written && check &&
                       !(check->told() ? check->matches(manifest->payload) : File_Matches(compressed, manifest->payload));
  check.reset();
  if (damaged) {
    delete_file(compressed);
    delete_file(expanded);
    refuse(result, InstallRefusal::PAYLOAD_DAMAGED, DAMAGED_TEXT);
    return result;
  }
  const RemovedAside compressed_gone(compressed);
  unpacked = unpacked && written;
  if (!unpacked) Fatal_Error("Cannot unpack the patch into %s.", temp_directory);
  if (options.after_expand) options.after_expand(expanded, options.after_expand_context);

  char game_directory[GAME_DIRECTORY_SIZE];
  if (found != nullptr) {
    copy_string_n(game_directory, sizeof game_directory, found->game_dir.c_str());
  } else {
    // The game directory is the directory part of the uninstall command. A
    // text without one names no directory at all; installing into whatever
    // the current directory is would scatter the game's files.
    if (observer && observer->registry_value)
      observer->registry_value((std::string("HKEY_LOCAL_MACHINE\\") + UNINSTALL_KEY).c_str(), UNINSTALL_VALUE,
                               uninstall);
    const int directory_length = Directory_Length(uninstall);
    if (uninstall[0] == '\0' || directory_length == 0 || directory_length >= GAME_DIRECTORY_SIZE)
      Fatal_Error("Cannot find installed game path.");
    copy_string_n(game_directory, sizeof game_directory, Get_Directory(uninstall));
    refuse_if_on_no_drive(game_directory);
  }
  if (observer && observer->game_directory) observer->game_directory(game_directory);

  DirectoryLock lock;
  bool asked = false;
  const bool locked = lock_game_directory(lock, game_directory, &asked);
  if (asked) look.forget();
  if (!locked) {
    result.stop = interrupt_requested() ? INSTALL_INTERRUPTED : INSTALL_ANOTHER_RUNNING;
    return result;
  }

  // A patch an earlier run left unfinished is dealt with first: the checks
  // below must see the game at one version.
  const std::string game = game_host_directory(game_directory);
  PatchJournal journal(game);
  if (!game.empty() && !recover_unfinished(game, game_directory, manifest, true, result)) return result;
  if (manifest != nullptr && !game_is_ready(window, game_directory, *manifest, options, look, result)) return result;
  if (!game.empty()) journal.begin();

  send(window, PBM_SETPOS_MSG, 0, 0);
  const int32_t count = Count_Files(nullptr, expanded);
  result.total_files = count > 0 ? static_cast<uint32_t>(count) : 0;
  // The bar's range holds 16-bit limits: 1 to the count modulo 65536.
  const uint32_t range = ((static_cast<uint32_t>(count) & 0xFFFFu) << 16) | 1u;
  send(window, PBM_SETRANGE_MSG, 0, static_cast<intptr_t>(range));

  // Every member is staged; none is in place until all of them are.
  CopyReport report;
  report.journal = &journal;
  report.manifest = manifest;
  report.create_directories = found != nullptr;
  if (observer) report.on_member = observer->member;
  bool walked = false;
  {
    // The walk makes each missing folder by its path: a game directory
    // whose folders are spelt in another case is listed once for them all.
    const KeptListings listings;
    if (!interrupt_requested()) walked = Update_Files(window, nullptr, expanded, game_directory, &report);
  }
  // The staged files hold every byte now: the expanded patch goes during
  // the commit.
  const RemovedAside expanded_gone(expanded);
  // A request that came in after the last file changes nothing.
  if (interrupt_requested() && report.seen < result.total_files) result.stop = INSTALL_INTERRUPTED;

  result.damaged_files = report.damaged;
  result.written_files = report.written;
  result.named_failures = report.named;
  for (int i = 0; i < report.named; ++i)
    copy_string_n(result.failed_names[i], PATH_BUFFER_SIZE, report.names[i]);
  result.created_directories = report.created;
  for (uint32_t i = 0; i < report.created && i < INSTALL_NAMED_FAILURES; ++i)
    copy_string_n(result.created_names[i], PATH_BUFFER_SIZE, report.created_names[i]);

  // Whatever was staged or made goes again unless all of it is put in place.
  if (!journal.active()) {
    result.outcome = InstallOutcome::ROLLED_BACK;
    set_detail(result, std::string("the game directory ") + game_directory + " can't be written to");
  } else if (result.stop == INSTALL_INTERRUPTED) {
    journal.abandon();
  } else if (!walked || result.failed_files() > 0) {
    journal.abandon();
    result.outcome = InstallOutcome::ROLLED_BACK;
    set_detail(result, result.failed_files() > 0 ? failure_count_text(result) : "the patch could not be read");
  } else {
    take_commit(game, journal.commit(), result);
  }
  if (!result.complete()) {
    result.written_files = 0;
    result.created_directories = 0;
  }
  return result;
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

// The installation a run works on, found and chosen as every run does it:
// the only one, the one given, or the one the player picks in `window`
// (`question` asks which, `action` names the button that takes it). Ends
// the program when there is none. Null when none was chosen or the one
// chosen lacks the game's marker file, which `result` then says; nothing
// has been touched.
const GameCandidate* choose_game(DialogHost* window, const Discovery& discovery, bool unattended,
                                 const char* question, const char* action, InstallResult& result) {
  auto tell = [&](int chosen) {
    if (observer && observer->discovered) observer->discovered(discovery, chosen);
  };
  if (discovery.candidates.empty()) {
    tell(-1);
    game_not_found(window, discovery);
  }

  size_t chosen = 0;
  if (discovery.candidates.size() > 1) {
    const int pick =
        window != nullptr && !unattended
            ? window->choose_item((std::string("The game is installed in more than one place. ") + question).c_str(),
                                  candidate_lines(discovery), action)
            : -1;
    if (pick < 0 || static_cast<size_t>(pick) >= discovery.candidates.size()) {
      tell(-1);
      result.status = InstallStatus::not_chosen;
      return nullptr;
    }
    chosen = static_cast<size_t>(pick);
  }
  tell(static_cast<int>(chosen));
  const GameCandidate& candidate = discovery.candidates[chosen];
  if (candidate.game_dir.size() >= static_cast<size_t>(GAME_DIRECTORY_SIZE)) game_not_found(window, discovery);

  use_candidate(candidate);
  // A directory the player gave or a launcher named outside any registry
  // is a directory of the host, which is on no drive of a prefix.
  const bool from_registry = !candidate.given && !candidate.host_directory;
  if (from_registry) refuse_if_on_no_drive(candidate.game_dir.c_str());
  if (observer && observer->registry_value && from_registry) {
    observer->registry_value(candidate.registry_key.c_str(), UNINSTALL_VALUE, candidate.uninstall_string.c_str());
    if (!candidate.install_location.empty())
      observer->registry_value(candidate.registry_key.c_str(), "InstallLocation", candidate.install_location.c_str());
  }

  // A directory that lacks the game's own file is not the game's, whatever
  // the registry says; nothing is unpacked or written for it.
  if (!game_directory_holds(candidate, game_marker_name())) {
    result.status = InstallStatus::refused;
    copy_string_n(result.refused_directory, PATH_BUFFER_SIZE, candidate.game_dir.c_str());
    copy_string_n(result.marker, PATH_BUFFER_SIZE, game_marker_name());
    return nullptr;
  }
  return &candidate;
}

}  // namespace

InstallResult Install_Patch_Found(DialogHost* window, PayloadWriter write_payload, void* context,
                                  const DiscoveryOptions& discovery_options, const InstallOptions& options) {
  // The manifest names the file that marks the game's directory; a run
  // without one looks for the marker the program was built with.
  const Manifest* manifest = options.manifest;
  const GameMarkerScope marker(manifest != nullptr ? manifest->marker.c_str() : nullptr);
  const Discovery discovery = discover_game(discovery_options);
  InstallResult result;
  const GameCandidate* candidate =
      choose_game(window, discovery, options.unattended, "Which one should be patched?", "Install", result);
  if (candidate == nullptr) return result;
  if (observer && observer->installing) observer->installing(*candidate);
  return install_into(window, write_payload, context, candidate, options);
}

InstallResult Install_Patch_From(DialogHost* window, PayloadWriter write_payload, void* context,
                                 const InstallOptions& options) {
  return install_into(window, write_payload, context, nullptr, options);
}

void format_install_outcome(const InstallResult& result, char* text, size_t size) {
  if (size == 0) return;
  char out[INSTALL_DETAIL_SIZE + PATH_BUFFER_SIZE];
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
  // What was done with an unfinished earlier run comes first.
  const std::string recovered = result.recovered[0] != '\0' ? std::string(result.recovered) + " " : std::string();
  auto finish = [&](const char* said) { copy_string_n(text, size, (recovered + said).c_str()); };
  if (result.refused != InstallRefusal::NONE) {
    finish(result.refusal_text);
    return;
  }
  if (result.outcome == InstallOutcome::ROLLED_BACK) {
    finish((std::string("Nothing was changed: ") + result.detail + "." + damaged_text(result)).c_str());
    return;
  }
  if (result.outcome == InstallOutcome::ROLLBACK_INCOMPLETE) {
    finish((std::string("The patch failed and these files could not be put back: ") + result.detail).c_str());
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
    finish(out);
    return;
  }
  if (result.stop == INSTALL_ANOTHER_RUNNING) {
    finish("Another installation of the patch is running on this game; nothing was changed.");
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
    finish(out);
    return;
  }
  finish((failure_count_text(result) + "." + damaged_text(result)).c_str());
}

namespace {

// The undo in the game directory as the install names it, under its lock.
UndoResult undo_in(DialogHost* window, const char* game_directory, const Manifest* manifest,
                   const InstallOptions& options) {
  UndoResult result;
  if (observer && observer->game_directory) observer->game_directory(game_directory);
  DirectoryLock lock;
  if (!lock_game_directory(lock, game_directory)) {
    result.outcome = UndoOutcome::ANOTHER_RUNNING;
    copy_string_n(result.text, sizeof result.text,
                  "Another installation of the patch is running on this game; nothing was changed.");
    return result;
  }
  const std::string game = game_host_directory(game_directory);
  InstallResult recovered;
  std::string text;
  // An undo that was stopped is not finished here: the undo below takes it
  // up where it stopped.
  if (!game.empty() && !recover_unfinished(game, game_directory, manifest, false, recovered)) {
    result.outcome = UndoOutcome::INCOMPLETE;
    format_install_outcome(recovered, result.text, sizeof result.text);
    return result;
  }
  if (recovered.recovered[0] != '\0') text = std::string(recovered.recovered) + " ";
  // The files go back only once nothing runs that holds them, as they came.
  std::string what;
  GameUseLook fresh(nullptr);  // nothing begun early: each look is a new one
  if (!game.empty() && Has_Patch_Backup(game) &&
      !wait_while_game_runs(window, game_directory, Undo_Targets(game), options, fresh, &what)) {
    result.outcome = UndoOutcome::GAME_RUNNING;
    copy_string_n(result.text, sizeof result.text, (text + "Nothing was changed: " + what).c_str());
    return result;
  }
  UndoRecord record{&game, game_directory, &result};
  const JournalOutcome undone = game.empty() ? JournalOutcome() : Undo_Patch(game, record_undo_step, &record);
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
      text += "These files could not be put back: " + unrestored_text(game, undone) +
              ". Run the undo again once they can be written.";
      break;
    case JournalOutcome::REFUSED:
      result.outcome = UndoOutcome::INCOMPLETE;
      text += refused_text(game, game_directory, undone, false);
      break;
  }
  copy_string_n(result.text, sizeof result.text, text.c_str());
  return result;
}

const Manifest* manifest_or_own(const Manifest* manifest) {
  return manifest != nullptr ? manifest : Program_Manifest(nullptr);
}

}  // namespace

UndoResult Uninstall_Patch(DialogHost* window, const InstallOptions& options) {
  const Manifest* manifest = manifest_or_own(options.manifest);
  const GameMarkerScope marker(manifest != nullptr ? manifest->marker.c_str() : nullptr);
  const Discovery discovery = discover_game(Get_Discovery_Options());
  InstallResult chosen;
  const GameCandidate* candidate =
      choose_game(window, discovery, options.unattended, "Which one should be restored?", "Uninstall", chosen);
  if (candidate == nullptr) {
    UndoResult result;
    result.outcome = chosen.status == InstallStatus::not_chosen ? UndoOutcome::NOT_CHOSEN : UndoOutcome::NOT_THE_GAME;
    format_install_outcome(chosen, result.text, sizeof result.text);
    return result;
  }
  if (observer && observer->installing) observer->installing(*candidate);
  return undo_in(window, candidate->game_dir.c_str(), manifest, options);
}

UndoResult Uninstall_Patch_From(const InstallOptions& options) {
  char game_directory[GAME_DIRECTORY_SIZE];
  if (!find_game_directory(game_directory)) Fatal_Error("Cannot find installed game path.");
  return undo_in(nullptr, game_directory, options.manifest, options);
}

bool Patch_Can_Be_Undone(const Manifest* manifest) {
  manifest = manifest_or_own(manifest);
  const GameMarkerScope marker(manifest != nullptr ? manifest->marker.c_str() : nullptr);
  const Discovery discovery = discover_game(Get_Discovery_Options());
  for (const GameCandidate& candidate : discovery.candidates) {
    if (candidate.game_dir.size() >= static_cast<size_t>(GAME_DIRECTORY_SIZE) ||
        !game_directory_holds(candidate, game_marker_name()))
      continue;
    const std::string game = candidate_host_directory(candidate);
    if (!game.empty() && Has_Patch_Backup(game)) return true;
  }
  return false;
}
