#pragma once
// The payload archive and the archives nested in it, treated as a tree of
// files: counted, and copied into a directory tree where each nested archive
// becomes the subdirectory named after it.
#include <cstdint>

#include "installer/ui/dialog_host.h"
#include "installer/install_run.h"

class LibraryCursor;
class PatchJournal;
class Manifest;

// Size of the chunks members are copied in.
constexpr uint32_t COPY_CHUNK_SIZE = 65536;

// What a copy did with the members it met. Every plain member of the walk is
// one `seen`; the ones now in place are `written`; the first ones that are
// not are named by their path below `root`, the destination of the top level.
struct CopyReport {
  uint32_t seen = 0;
  uint32_t written = 0;
  int named = 0;
  char names[INSTALL_NAMED_FAILURES][PATH_BUFFER_SIZE] = {};
  char root[PATH_BUFFER_SIZE] = {};  // set by the top-level Update_Files
  // With a journal, every member is only staged, for the journal's commit
  // to put in place with the rest; a member the journal can't take is not
  // written.
  PatchJournal* journal = nullptr;
  // With a manifest each member's bytes are hashed as they are copied, and
  // one that differs from its record (or has none) is not moved into place;
  // those are counted in `damaged` as well as not written.
  const Manifest* manifest = nullptr;
  uint32_t damaged = 0;
  // Whether a nested archive's subdirectory that is missing is made (patch
  // makers add directories in updates) rather than its members counted as
  // not written; the ones made are counted and the first ones named, by
  // their path below `root` with a trailing "\".
  bool create_directories = false;
  uint32_t created = 0;
  char created_names[INSTALL_NAMED_FAILURES][PATH_BUFFER_SIZE] = {};
  // Told of every plain member as it is done with (a nested archive that
  // can't be placed counts as one), when set.
  void (*on_member)(const char* path, bool written) = nullptr;

  // Names a member (or a nested archive) that was not written, while there
  // is room; `path` is its destination path.
  void name_failure(const char* path);
};

// True for a member name that can be joined to a directory as it is: not
// empty, not "." or "..", and holding no "\", "/" or ":". A name from an
// archive is data; anything else could reach outside the game directory.
bool Is_Plain_Member_Name(const char* name);

// Counts the plain members of the archive `name`: a file when `parent` is
// null, else a member of the parent's library. An archive that can't be
// opened counts 0. A member that the copy would look up by its name and
// could not find again by it (Findable_By_Name) ends the program with a
// fatal error: the install run counts before it writes anything.
int32_t Count_Files(LibraryCursor* parent, const char* name);

// Copies every plain member of the archive `name` (as for Count_Files) into
// `destination`, given with or without its trailing "\"; the members of a
// nested archive go into the subdirectory named after it, which must exist
// unless the report asks for missing ones to be made.
// After each plain member the progress bar of `window` (may be null) moves
// one step. Gives false when the walk stopped early because a nested archive
// could not be opened, or because a request to stop came in (diag/interrupt.h). Members that could not be written do not stop the
// walk; they are counted in `report` when one is given.
bool Update_Files(DialogHost* window, LibraryCursor* parent, const char* name,
                  const char* destination, CopyReport* report = nullptr);

// Copies the member `name` of the cursor's library to a file of that name in
// `destination` (with or without its trailing "\"). The new bytes replace an
// existing file only once all of them are written; the archive file is left
// at the position it had. Gives true when the file now holds the member.
bool Copyfile(LibraryCursor& cursor, const char* name, const char* destination);
