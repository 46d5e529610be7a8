#pragma once
// Writing a file so that it is never seen half written: its bytes go to a
// new file under a staging name in the destination's directory, which is
// renamed over the destination only once all of them are there. A run that
// dies leaves at most a staging file, which the next run removes.
//
// Paths here are in the platform's own form (what the file layer's backends
// hand to the system), directories ending in a separator or empty for the
// current directory.
#include <cstddef>
#include <memory>
#include <string>

#include "files/file_handles.h"

// The staging names: "~qm", eight upper-case hexadecimal digits, ".tmp".
// No other name is ever taken for one of ours.
bool is_staging_name(const char* name);

// Creates a new, empty file under a fresh staging name in `directory`,
// exclusively (never one that exists, never through a link), and gives its
// handle with its path in `path`; NO_FILE when none can be made there. Where
// the platform has permission bits the file gets `mode` as the system's
// creation mask allows (default: what a new file gets).
// A `witness` hands out each name, once it has recorded it (it may record
// a few ahead of need, so that each file does not cost a write of the record;
// and it may refuse), and learns when one could not be made after all, so
// that a record of the names that a later run reads never claims a file
// that is not ours.
class StagingWitness {
 public:
  // The path of the next staging file in `directory`, from new_staging_name.
  virtual bool next_staging_path(const std::string& directory, std::string* path) = 0;
  virtual void did_not_create(const std::string& path) = 0;

 protected:
  ~StagingWitness() = default;
};
// A fresh staging name, without a directory; each call gives another.
std::string new_staging_name();

constexpr unsigned STAGING_DEFAULT_MODE = 0666;
FileHandle create_staging_file(const std::string& directory, std::string* path,
                               unsigned mode = STAGING_DEFAULT_MODE, StagingWitness* witness = nullptr);

// Moves the staged file over `target` in one step: `target` holds either
// its old bytes or all the new ones, whatever happens meanwhile. The staged
// file is gone afterwards either way; true when `target` holds the new bytes.
bool replace_with_staged(const std::string& staged, const std::string& target);

// A staging file that has no name at all, where the system has them: it is
// gone with the handle, so a run that dies leaves nothing of it, and it
// takes a name only when place_unnamed puts it on its target, one step of
// the directory where a named one costs two. NO_FILE where there are none.
FileHandle create_unnamed_staging_file(const std::string& directory, unsigned mode = STAGING_DEFAULT_MODE);
// Gives the unnamed file the name `target`, which must not exist yet, and
// closes its handle either way; true when `target` holds its bytes.
bool place_unnamed(FileHandle handle, const std::string& target);
// A directory held open while unnamed staging files are made in it and
// placed in it, which spares looking its path up for each of them; it lets
// go of one directory when it is asked for another. The same as the two
// above otherwise. Held only for a run: a directory removed and made again
// under its name is another one. Once a directory has taken a few hundred
// files one after another, a thread makes the next ones ahead (a few dozen
// at most, until the first is placed): making one costs about as much as
// writing it, and the two go on side by side. Past a few hundred placed,
// their handles are closed on a thread too.
class UnnamedStagingPlace {
 public:
  UnnamedStagingPlace();
  ~UnnamedStagingPlace();
  UnnamedStagingPlace(const UnnamedStagingPlace&) = delete;
  UnnamedStagingPlace& operator=(const UnnamedStagingPlace&) = delete;

  FileHandle create(const std::string& directory, unsigned mode = STAGING_DEFAULT_MODE);
  bool place(FileHandle handle, const std::string& target);
  // The same, as `name` in the directory `directory` (a handle held by
  // files/held_directory.h, -1 for none: the file is let go).
  bool place_in(FileHandle handle, int directory, const std::string& name);

 private:
  bool placed_in(FileHandle handle, int directory, const char* name);
  struct Spares;
  struct Closer;
  bool hold(const std::string& directory);
  std::string directory_;
  int handle_ = -1;
  size_t made_here_ = 0;  // made in this directory one after another
  std::unique_ptr<Spares> spares_;
  std::unique_ptr<Closer> closer_;
  bool closer_failed_ = false;
  size_t placed_ = 0;
};
// How many unnamed staging files one process may hold open at once, after
// raising its own limit as far as the system lets it; 0 where there are none.
size_t unnamed_staging_room();

// Removes the staging files that `directory` holds, left by runs that ended
// before they could rename them; only the caller's writes may be going on
// there (it holds the directory's lock). Gives how many were removed.
int remove_stale_staging_files(const std::string& directory);
