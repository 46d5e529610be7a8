#include "installer/cli/payload_view.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "diag/fatal.h"
#include "files/host_files.h"
#include "files/path_utils.h"
#include "installer/cli/destination_probe.h"
#include "installer/cli/exit_codes.h"
#include "installer/cli/run_log.h"
#include "installer/discovery/discovery.h"
#include "files/path_platform.h"
#include "installer/cli/install_exit_code.h"
#include "installer/install_run.h"
#include "installer/manifest/game_state.h"
#include "installer/journal/journal.h"
#include "files/temp_files.h"
#include "installer/tree_copy.h"
#include "library/library.h"
#include "resources/expand_file.h"
#include "resources/resource_files.h"

namespace {

// The payload unpacked into a directory of this run's own, made as the
// install makes its (beside the per-user directory when that one can't be
// trusted), so that looking into the patch never touches the files of
// another run; removed with the directory when this goes.
class ExpandedPayload {
 public:
  ExpandedPayload() {
    char reason[RUN_DIRECTORY_REASON_SIZE];
    if (!run_.make(reason)) Fatal_Error("Cannot find a temporary directory to unpack the patch in: %s.", reason);
    compressed_ = std::string(run_.path()) + "VIEW.PL_";
    expanded_ = std::string(run_.path()) + "VIEW.PL";
    const bool unpacked = Write_Resource_File("UPDATE.PL_", "FILE", compressed_.c_str()) == 1 &&
                          Expand_File(compressed_.c_str(), expanded_.c_str()) == 1;
    delete_file(compressed_.c_str());
    if (!unpacked) {
      const std::string directory = run_.path();
      run_.remove();
      Fatal_Error("Cannot unpack the patch into %s.", directory.c_str());
    }
  }
  ExpandedPayload(const ExpandedPayload&) = delete;
  ExpandedPayload& operator=(const ExpandedPayload&) = delete;
  const char* path() const { return expanded_.c_str(); }

 private:
  RunDirectory run_;
  std::string compressed_, expanded_;
};

// A member as the tree copy places it: its path below the game directory
// ("script\INTRO.SCR"), its size, and whether it can be placed at all.
using MemberVisit = std::function<void(const std::string& below, uint32_t size, bool placeable)>;

// Goes through one library depth first, calling itself for nested ones. With a null parent `name`
// is a file on disk; otherwise it is a member of the parent. `below` is empty at the top and ends
// in a backslash further down, so a member's name can be added directly.
void walk(LibraryCursor* parent, const char* name, const std::string& below, const MemberVisit& visit) {
  LibraryCursor cursor;
  if (!cursor.Open(parent, name)) return;
  for (cursor.First(); cursor.Valid(); cursor.Next()) {
    char member[16];
    copy_string_n(member, sizeof member, cursor.Name());
    const uint32_t size = cursor.Size();
    // A nested library stands for a directory named after it without its extension: if that name
    // is "script", its member INTRO.SCR is visited as "script\INTRO.SCR". The library itself gets
    // no visit.
    if (cursor.Attributes() == LIBRARY_ATTRIBUTE_NESTED) {
      char subdirectory[16];
      copy_string_n(subdirectory, sizeof subdirectory, member);
      Strip_Extension(subdirectory);
      // The full name is tested for separators and colons as well, because the stripped one no
      // longer shows what was cut off. A library that fails is visited once as not placeable, with
      // its own size, and its members aren't looked at.
      if (Is_Plain_Member_Name(subdirectory) && std::strpbrk(member, "\\/:") == nullptr)
        walk(&cursor, member, below + subdirectory + "\\", visit);
      else
        visit(below + member, size, false);
      continue;
    }
    visit(below + member, size, Is_Plain_Member_Name(member));
  }
  cursor.Close();
}

// What the install does with the member at `below` (a path below the game
// directory `game`). A subdirectory the game lacks is made by the install
// as it comes to it, each level in the one above, so such a member is
// created with it wherever the deepest directory that is there can be
// written.
const char* member_outcome(const std::string& game, const std::string& below) {
  switch (probe_destination((game + below).c_str())) {
    case DestinationOutcome::CREATE: return "would create";
    case DestinationOutcome::REPLACE: return "would replace";
    case DestinationOutcome::NOT_WRITABLE: return "CANNOT WRITE (read-only or not writable)";
    case DestinationOutcome::NO_DIRECTORY: break;
  }
  std::string there = below;
  do {
    const size_t cut = there.rfind('\\');
    there = cut == std::string::npos ? std::string() : there.substr(0, cut);
  } while (!there.empty() && !Directory_Exists((game + there).c_str()));
  const std::string existing = game + there;
  if (!Directory_Exists(existing.c_str())) return "CANNOT WRITE (its directory is missing)";
  return Directory_Writable(existing.c_str()) ? "would create (and its directory)"
                                              : "CANNOT WRITE (its directory can't be made)";
}

}  // namespace

// Members that can't be installed are marked but still counted, in both the number of files and
// the bytes.
int List_Payload_Files(std::FILE* out) {
  ExpandedPayload payload;
  uint32_t count = 0, bytes = 0;
  walk(nullptr, payload.path(), "", [&](const std::string& below, uint32_t size, bool placeable) {
    std::fprintf(out, "%10u  %s%s\n", static_cast<unsigned>(size), below.c_str(),
                 placeable ? "" : "  (a name that can't be installed)");
    ++count;
    bytes += size;
  });
  std::fprintf(out, "%u files, %u bytes\n", static_cast<unsigned>(count), static_cast<unsigned>(bytes));
  return EXIT_COMPLETE;
}

int Check_Install(std::FILE* out, bool force) {
  ExpandedPayload payload;
  // The game as an install would find it, with the same options.
  const Discovery discovery = discover_game(Get_Discovery_Options());
  if (discovery.candidates.empty()) {
    Log_Discovery(discovery, -1);
    Fatal_Error("%s", not_found_message(discovery).c_str());
  }
  if (discovery.candidates.size() > 1) {
    // An install would ask; a check has no one to ask, and says how to name one.
    Log_Discovery(discovery, -1);
    std::fprintf(out, "The game is installed in more than one place:\n");
    for (const std::string& line : candidate_lines(discovery)) std::fprintf(out, "  %s\n", line.c_str());
    std::fprintf(out, "check: none was chosen; name one with --prefix or --game-dir. Nothing was changed.\n");
    Log_Line("summary: check only, several installations and none chosen");
    return EXIT_CANDIDATE_NOT_CHOSEN;
  }
  Log_Discovery(discovery, 0);
  const GameCandidate& candidate = discovery.candidates.front();
  use_candidate(candidate);
  if (!candidate.given && !candidate.host_directory) {
    Log_Line("registry %s, UninstallString: %s", candidate.registry_key.c_str(),
             candidate.uninstall_string.empty() ? "(not found)" : candidate.uninstall_string.c_str());
    if (!candidate.install_location.empty())
      Log_Line("registry %s, InstallLocation: %s", candidate.registry_key.c_str(),
               candidate.install_location.c_str());
    if (!platform_path_on_a_drive(candidate.game_dir.c_str()))
      Fatal_Error("The installed game path %s is on no drive the installer can reach.", candidate.game_dir.c_str());
  }
  const std::string& directory = candidate.game_dir;
  if (!game_directory_holds(candidate, game_marker_name())) {
    std::fprintf(out, "%s does not hold %s, so it is not the game's directory; nothing would be written.\n",
                 directory.c_str(), game_marker_name());
    Log_Line("check: %s does not hold %s, so it is not the game's directory", directory.c_str(),
             game_marker_name());
    Log_Line("summary: check only, not the game's directory");
    return EXIT_FATAL_ERROR;
  }
  std::fprintf(out, "game directory: %s\n", directory.c_str());
  Log_Line("game directory: %s", directory.c_str());
  // What an install deals with before it writes a member: a patch an
  // earlier run left half done, an undo stopped half way.
  std::string host = directory;
  if (!host.empty() && !is_path_separator(host.back())) host += '\\';
  host = host_path_of(host.c_str());
  auto unfinished = [&](const char* text) {
    std::fprintf(out, "check: %s\n", text);
    Log_Line("check: %s", text);
  };
  // The install's own decisions, in its order, before any member: what it
  // would end with is told by the exit code it would give.
  InstallResult predicted;
  auto verdict = [&](InstallRefusal refused, const std::string& text) {
    unfinished(text.c_str());
    Log_Line("summary: check only, %s", text.c_str());
    predicted.refused = refused;
    return Install_Exit_Code(predicted);
  };
  std::string refusal, shown = directory;
  if (!shown.empty() && !is_path_separator(shown.back())) shown += '\\';
  const LeftJournal left = host.empty() ? LeftJournal::NONE : Judge_Left_Journal(host, shown.c_str(), &refusal);
  if (left == LeftJournal::REFUSE) return verdict(InstallRefusal::JOURNAL_REFUSED, refusal);
  if (left == LeftJournal::RECOVER)
    unfinished("a patch an earlier run left unfinished is in the game directory; an install rolls it back, "
               "or completes it, first");
  if (!host.empty() && Undo_Unfinished(host))
    unfinished("an undo of the last patch was stopped half way; an install finishes it first");
  // Nothing here changes the game: its folders are listed once for every lookup.
  const KeptListings listings;
  if (const Manifest* manifest = Program_Manifest(nullptr)) {
    const GameVersionVerdict version = Judge_Game_Version(directory.c_str(), *manifest);
    if (version.already_current)
      return verdict(InstallRefusal::ALREADY_CURRENT,
                     std::string(Already_Current_Text()) + " An install would write nothing.");
    if (!version.unknown.empty()) {
      if (!force)
        return verdict(InstallRefusal::WRONG_VERSION,
                       Unknown_Version_Text(version.unknown) +
                           " An install would ask, and write nothing unless told to install anyway (--force).");
      unfinished((Unknown_Version_Text(version.unknown) + " With --force an install replaces them.").c_str());
    }
    const std::string no_room = Room_Refusal(directory.c_str(), *manifest);
    if (!no_room.empty()) return verdict(InstallRefusal::NO_ROOM, "an install would write nothing: " + no_room);
  }

  uint32_t total = 0, writable = 0;
  walk(nullptr, payload.path(), "", [&](const std::string& below, uint32_t size, bool placeable) {
    const std::string path = path_as_shown(directory + below);
    const char* what = placeable ? member_outcome(directory, below) : "CANNOT WRITE (a name that can't be installed)";
    const bool ok = std::strncmp(what, "would", 5) == 0;
    std::fprintf(out, "%s %s (%u bytes)\n", what, path.c_str(), static_cast<unsigned>(size));
    Log_Line("check: %s %s (%u bytes)", what, path.c_str(), static_cast<unsigned>(size));
    ++total;
    if (ok) ++writable;
  });
  if (writable < total) {
    // Any file the install can't write rolls all of it back.
    predicted.outcome = InstallOutcome::ROLLED_BACK;
    const std::string text = "an install would write nothing: " + std::to_string(total - writable) + " of " +
                             std::to_string(total) + " files could not be written";
    unfinished(text.c_str());
    Log_Line("summary: check only, %s", text.c_str());
    return Install_Exit_Code(predicted);
  }
  std::fprintf(out, "check: %u of %u files could be written; nothing was changed\n",
               static_cast<unsigned>(writable), static_cast<unsigned>(total));
  Log_Line("summary: check only, %u of %u files could be written", static_cast<unsigned>(writable),
           static_cast<unsigned>(total));
  predicted.total_files = predicted.written_files = total;
  return Install_Exit_Code(predicted);
}
