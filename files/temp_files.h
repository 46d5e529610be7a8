#pragma once
// The one directory every temporary file of the program goes into, the
// directory of one run inside it, and removing files again.
#include <cstddef>
#include <cstdint>

#include "files/file_handles.h"

// Fills `buffer` (of `size` bytes) with the directory temporary files go
// into, ending in a separator, in the form the file layer accepts.
// On win32 it is the user's %TEMP%. Elsewhere it is a directory of this user
// alone below $TMPDIR (or /tmp), made with mode 0700 when missing, so that no
// other user can plant or read the files. One that is there already is used
// only as it stands: a link, something other than a directory, another
// user's, or one that its group or others may read, write or enter is refused
// and left untouched, since what someone else could reach may already hold
// their files. Gives false (and an empty text) when there is no such
// directory or its path does not fit.
bool get_temp_directory(char* buffer, size_t size);

// Room for a reason why no run directory could be made: the path and what
// was wrong with it.
constexpr size_t RUN_DIRECTORY_REASON_SIZE = 512;

// A directory of one run's own, made fresh inside the temporary directory,
// so that two runs at once never share a file. While the object lives the
// directory is marked as in use; a run that died leaves it unmarked, and the
// next run that makes one removes it with what it holds. When the temporary
// directory of get_temp_directory can't be used (someone else's, open to
// others, a link), the run's directory is made fresh beside it instead, as
// private as the other would be. Destroying the object removes the
// directory and every file in it.
class RunDirectory {
 public:
  RunDirectory() = default;
  ~RunDirectory() { remove(); }
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;

  // Makes the directory. False when none could be made; `reason` (of
  // RUN_DIRECTORY_REASON_SIZE bytes, may be null) then names the path that
  // was tried and what was wrong with it.
  bool make(char* reason);
  // The directory, ending in a separator, in the form the file layer
  // accepts; empty until made.
  const char* path() const { return path_; }
  // Removes the files in it and the directory; nothing when not made.
  void remove();

 private:
  char path_[260] = {};
  intptr_t mark_ = -1;  // what keeps the directory marked as in use
};

// Creates `path` as a new, empty file for writing, only when nothing of
// that name exists: never a file that is there already, never through a
// link. The file is readable by this user alone where the platform has
// permission bits. NO_FILE when it exists or can't be made.
FileHandle create_new_file(const char* path);

// Removes a file; gives true when it is gone.
bool delete_file(const char* path);
