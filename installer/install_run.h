#pragma once
// The install run: unpack the payload into the temporary directory, find the
// installed game through its uninstall entry, copy the payload tree over the
// game directory with the dialog's progress bar following along, and remove
// the temporary files again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/path_utils.h"
#include "installer/ui/dialog_host.h"

struct Discovery;
class Manifest;
struct DiscoveryOptions;
struct GameCandidate;

// How many of the members that could not be written are named in a result.
constexpr int INSTALL_NAMED_FAILURES = 4;

// Room for the text that says why a run changed nothing, or what a roll
// back could not put back.
constexpr size_t INSTALL_DETAIL_SIZE = 1024;

// How a run ended for the game directory as a whole.
enum class InstallOutcome {
  COMPLETE,             // every member is in place
  ROLLED_BACK,          // something failed and nothing was changed
  ROLLBACK_INCOMPLETE,  // something failed and some files could not be put back
};

// Why a run refused before it wrote anything. Each is a result the front
// ends show (the text is in InstallResult::refusal_text) and the command line
// turns into its exit code (installer/cli/install_exit_code.h).
enum class InstallRefusal : int {
  NONE = 0,
  PAYLOAD_DAMAGED,  // the payload as written out is not the one the patch was built with
  ALREADY_CURRENT,  // every file is already the new one; nothing was rewritten
  WRONG_VERSION,    // a file is at no accepted version, and the user stopped
  GAME_RUNNING,     // the game or another program of its prefix runs, and the user exited
  NO_ROOM,          // too little free space, or a directory that can't be written
  UNDO_UNFINISHED,  // an undo of the last patch was stopped half way and can't be finished
  JOURNAL_REFUSED,  // the journal or the backup found is not one the program wrote; nothing was touched
};

// How a run ended before copying anything, or that it copied.
enum class InstallStatus {
  copied,      // the payload was copied; the counts below say how much of it
  not_chosen,  // several installations hold the game and the player chose none
  refused,     // the game directory lacks the game's marker file: not the game's
};

// How a run ended, besides the members it wrote.
enum InstallStop : uint8_t {
  INSTALL_RAN = 0,          // through the whole payload
  INSTALL_INTERRUPTED,      // asked to stop from outside; it stopped after the file it was writing
  INSTALL_ANOTHER_RUNNING,  // another run was installing on the game, and the player gave up waiting
};

// What one run did. A run stages every member it can; the members it could
// not write (a missing subdirectory, a read-only or locked file, a short
// write, a full disk, a name that is not a plain file name) are counted here,
// and the first few are named. Only when all of them are staged are they put
// in place together; otherwise, or when putting them in place fails, the run
// is rolled back and the game is as it was.
struct InstallResult {
  uint32_t total_files = 0;    // plain members of the payload tree
  uint32_t written_files = 0;  // of those, the ones now in the game directory
  // The first INSTALL_NAMED_FAILURES members that were not written, each as
  // its path below the game directory ("script\INTRO.SCR"); named_failures
  // says how many entries are filled in.
  int named_failures = 0;
  char failed_names[INSTALL_NAMED_FAILURES][PATH_BUFFER_SIZE] = {};
  InstallStop stop = INSTALL_RAN;

  // Of the members not written, those whose bytes in the payload differ
  // from the manifest.
  uint32_t damaged_files = 0;
  // Set when the run refused before writing; refusal_text says why.
  InstallRefusal refused = InstallRefusal::NONE;
  char refusal_text[1024] = {};
  // The game's files were at no accepted version and were replaced anyway
  // (--force or "Install anyway"); forced_text says so in a sentence that
  // names the first few, forced_files names every one.
  bool forced = false;
  char forced_text[512] = {};
  std::vector<std::string> forced_files;

  InstallStatus status = InstallStatus::copied;
  // The directory a refused run found wanting, and the file it looked for.
  char refused_directory[PATH_BUFFER_SIZE] = {};
  char marker[PATH_BUFFER_SIZE] = {};
  // The subdirectories a nested library needed and the game lacked, which
  // the run made: how many, and the first INSTALL_NAMED_FAILURES of them by
  // their path below the game directory ("script\").
  uint32_t created_directories = 0;
  char created_names[INSTALL_NAMED_FAILURES][PATH_BUFFER_SIZE] = {};

  InstallOutcome outcome = InstallOutcome::COMPLETE;
  // Rolled back: why ("GAME.EXE could not be replaced"). Not wholly rolled
  // back: each file not put back and where its original is kept.
  char detail[INSTALL_DETAIL_SIZE] = {};
  // What the run did first with a patch that an earlier run left
  // unfinished (the process was killed, the machine lost power); empty
  // when there was none.
  char recovered[PATH_BUFFER_SIZE] = {};

  uint32_t failed_files() const {
    return written_files < total_files ? total_files - written_files : 0;
  }
  // True only when the run went ahead through the whole payload into the
  // game's directory and every member of it was written and put in place.
  bool complete() const {
    return stop == INSTALL_RAN && status == InstallStatus::copied && refused == InstallRefusal::NONE &&
           outcome == InstallOutcome::COMPLETE && failed_files() == 0;
  }
};

// How a run is made beyond the defaults.
struct InstallOptions {
  // The manifest the payload and the game are checked against. Install_Patch
  // takes the program's own when this is null; without any, nothing is
  // checked, as before manifests existed.
  const Manifest* manifest = nullptr;
  // Install over files at no accepted version without asking (--force).
  bool force = false;
  // Nobody is there to answer: every question takes the answer that writes
  // nothing (stop, exit) without being asked.
  bool unattended = false;
  // Called with the expanded payload's path before anything is checked or
  // copied; tests use it to damage the payload after its own check.
  void (*after_expand)(const char* expanded, void* context) = nullptr;
  void* after_expand_context = nullptr;
};

// The text that closes a run in the dialog: "Installation complete." when
// every member was written, followed by the directories the run made when
// it made any; the reason when the run stopped before writing;
// "Nothing was changed: " and the reason when the run was rolled back, for
// instance "Nothing was changed: 2 of 126 files could not be written:
// GAME.EXE, script\INTRO.SCR."; which files could not be put back, and
// where their originals are, when the roll back failed. A run that was
// stopped says so and in what state it left the game. What was done with an
// unfinished earlier run comes first. The text is cut to fit `size` bytes
// and always terminated.
void format_install_outcome(const InstallResult& result, char* text, size_t size);

// The whole installation, run once when the user presses "Install". `window`
// receives the progress-bar messages (control IDC_PROGRESS); it may be null.
// The game is looked for with the options of Set_Discovery_Options; when
// several installations hold it, `window` asks the player which one.
// Nothing is written into a directory that lacks the game's marker file.
// Does not return when a fatal error ends the program on the way, as it does
// with "Cannot find installed game path." when the game is not installed;
// its temporary files are removed then too.
//
// The payload is unpacked into a directory of the run's own, and only one
// run at a time writes to a game directory: while another holds it, the
// player is asked to Retry or Cancel. A request to stop from outside (a
// signal, a console event) ends the run after the file it is writing, with
// its temporary files removed.
InstallResult Install_Patch(DialogHost* window);
InstallResult Install_Patch(DialogHost* window, const InstallOptions& options);
// The same with the payload from `write_payload` (see below) and the game
// looked for with `discovery`. The marker file looked for is the manifest's.
using PayloadWriter = int (*)(const char* destination, void* context);
InstallResult Install_Patch_Found(DialogHost* window, PayloadWriter write_payload, void* context,
                                  const DiscoveryOptions& discovery, const InstallOptions& options = InstallOptions());

// Whoever keeps a record of a run (the run log) is told what it found and
// did. Every entry may be null.
struct InstallObserver {
  // `key` with its root: "HKEY_LOCAL_MACHINE\\Software\\...".
  void (*registry_value)(const char* key, const char* value, const char* text);
  void (*game_directory)(const char* directory);
  void (*member)(const char* path, bool written);  // its destination path
  // What discovery found and which candidate the run takes: its index, or
  // -1 when none was found or none chosen.
  void (*discovered)(const Discovery& discovery, int chosen);
  // The candidate the run is about to install into (or undo the patch of),
  // once it is known to be the game's and before anything is unpacked or
  // changed; may end the process (the run started again as administrator
  // does).
  void (*installing)(const GameCandidate& candidate);
  // What an undo did with one file or directory, as a line of the run's
  // record: "restored:     C:\Games\Quillmoor\GAME.EXE".
  void (*undo_step)(const char* line);
};
// Installs the observer of the runs that follow (null for none); gives the
// one installed before.
const InstallObserver* Set_Install_Observer(const InstallObserver* observer);

// Writes the compressed payload to `destination`; gives 1 when all of it was
// written. Install_Patch takes it from the program's "UPDATE.PL_" resource;
// tools and benchmarks may take it from elsewhere. Install_Patch_From is the
// plain run they use: the game directory is the directory part of the
// uninstall command of the current registry, taken as it is, and the copy
// makes no directories.
InstallResult Install_Patch_From(DialogHost* window, PayloadWriter write_payload, void* context,
                                 const InstallOptions& options = InstallOptions());

// What a payload writer may tell the run of the bytes it writes, in their
// order, so that the payload is checked against its record as it is written
// instead of being read back: the size told and the hash of the bytes told
// are what the file holds once every write was whole. A piece is hashed on
// a thread of its own while the writer writes on; its memory stays as it is
// until wait() for its mark returns. A writer that tells nothing has its
// file read back. Null while no run is writing its payload on this thread.
class PayloadTally {
 public:
  virtual uint64_t add(const void* data, size_t size) = 0;
  virtual void wait(uint64_t mark) = 0;

 protected:
  ~PayloadTally() = default;
};
PayloadTally* Payload_Tally();
// Writes `size` bytes of memory that stays as it is for the rest of the run
// (a mapped resource) to `destination`, each piece told to the tally first:
// the program's own writer, for a writer that has its payload in memory.
// Gives 1 when every byte was written, 0 when a write or the close failed,
// -1 when the file could not be created.
int Write_Payload_Bytes(const uint8_t* bytes, uint32_t size, const char* destination);

// What an install decides from the game's files before it writes one. The
// install goes by these, and --check says what they decide, so that the two
// never disagree.
struct GameVersionVerdict {
  bool already_current = false;      // every file of the patch is there and the new one
  std::vector<std::string> unknown;  // files at no version the patch knows, as the manifest names them
};
// Compares the files below `game_directory` with `manifest`.
GameVersionVerdict Judge_Game_Version(const char* game_directory, const Manifest& manifest);
// "A and B are at no version of Quillmoor this patch can update.", the first
// few named and the rest counted.
std::string Unknown_Version_Text(const std::vector<std::string>& files);
// Why the room the patch needs is not there ("the directory ... can't be
// written by this user.", "there is not enough room ..."), or empty when it is.
std::string Room_Refusal(const char* game_directory, const Manifest& manifest);
// "Quillmoor is already at version 1.10."
const char* Already_Current_Text();
// What an install does first with a patch an earlier run left unfinished in
// `game` (the game directory in the host's form, ending in its separator;
// `game_directory` as the player knows it): nothing when there is none, or
// rolls it back or completes it, or refuses it with `refusal` saying why.
enum class LeftJournal { NONE, RECOVER, REFUSE };
LeftJournal Judge_Left_Journal(const std::string& game, const char* game_directory, std::string* refusal);

// The program's own manifest, read once from its "MANIFEST.TXT" resource;
// null when it has none. A manifest resource that can't be read is a
// damaged program: the run refuses it as a damaged payload.
const Manifest* Program_Manifest(bool* damaged);

// Undoing the last patch: the files it replaced are put back from its
// backup, those it added and the directories it made are removed, and the
// backup goes. A patch left unfinished by an earlier run is dealt with
// first, as an install does it, and an undo that was stopped half way is
// taken up where it stopped. Before a file is moved back the game must not
// be running, as before an install.
enum class UndoOutcome {
  UNDONE,
  NOTHING_TO_UNDO,
  INCOMPLETE,       // some files could not be put back; the backup stays for another try
  NOT_CHOSEN,       // several installations hold the game and the player chose none
  NOT_THE_GAME,     // the directory chosen lacks the game's marker file
  ANOTHER_RUNNING,  // another run holds the game directory, and the player gave up waiting
  GAME_RUNNING,     // the game or another program of its prefix runs, and the user exited
};
struct UndoResult {
  UndoOutcome outcome = UndoOutcome::NOTHING_TO_UNDO;
  char text[INSTALL_DETAIL_SIZE] = {};  // what the user is told
  uint32_t restored_files = 0;          // originals put back
  uint32_t removed_files = 0;           // files the patch added, removed
  uint32_t removed_directories = 0;     // directories the patch made, removed
};
// Finds the game exactly as Install_Patch does, with the options of
// Set_Discovery_Options: it ends the program as the install does when the
// game is not installed, asks `window` which installation when several hold
// it (none when there is no window or the run is unattended), refuses a
// directory without the game's marker file (the manifest's: the options'
// or else the program's), and holds the game directory's lock while it
// works, asking to Retry while another run holds it, and to Retry or Exit
// while the game runs (exit when there is no window or the run is
// unattended).
UndoResult Uninstall_Patch(DialogHost* window = nullptr, const InstallOptions& options = InstallOptions());
// The undo of what Install_Patch_From installed: the game directory is the
// directory part of the registry's uninstall command, taken as it is.
UndoResult Uninstall_Patch_From(const InstallOptions& options = InstallOptions());
// True when an installation of the game that Uninstall_Patch could choose
// holds the backup of a patch that can be undone; false also when the game
// is not found. Asks nothing and ends nothing. The marker looked for is
// `manifest`'s, or the program's own manifest's when it is null.
bool Patch_Can_Be_Undone(const Manifest* manifest = nullptr);

// Fills the caller's 260-byte buffer with the game's uninstall command text,
// or with an empty text when the game's uninstall entry can't be read, and
// returns the buffer. The text always ends with its zero.
char* Read_Uninstall_String(char* buffer);
