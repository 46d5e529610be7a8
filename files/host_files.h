#pragma once
// Whole-file operations on paths in the host's own form: what native_path
// gives on POSIX, the Windows path itself on win32. These are what a patch
// needs to make its steps last: renames within one file system, removal,
// directories, and flushing a file and a directory to the disk, so that a
// record of the steps survives a crash or a power cut.
#include <cstddef>
#include <cstdint>
#include <string>

// The host's form of a file-layer path (a drive path over the Wine prefix
// on POSIX, unchanged on win32); empty when it names no drive. A directory
// keeps its trailing separator.
std::string host_path_of(const char* path);

// The host's path separator.
char host_separator();

// Moves `from` to `to`, replacing a file there. Both must be on one file
// system; the move is atomic there.
bool host_rename(const std::string& from, const std::string& to);
// Removes a file; true when it is gone (also when it was not there).
bool host_remove_file(const std::string& path);
// Makes one directory (its parent must exist), for this user alone (mode
// 0700 on POSIX, a list of who may use it that names only its owner on
// win32); true when it was made here, never through a link.
bool host_make_directory(const std::string& path);
// Removes an empty directory; true when it is gone.
bool host_remove_directory(const std::string& path);

enum class HostKind { NONE, FILE, DIRECTORY, OTHER };
// What is at `path`, not following a final link; a link counts as OTHER.
HostKind host_kind(const std::string& path);
// The size of the file at `path`, or -1.
int64_t host_file_size(const std::string& path);

// Reads a whole file; false when it can't be read.
bool host_read_file(const std::string& path, std::string* text);

// Whether what is at `path` is this user's own, of the kind given (FILE or
// DIRECTORY): a link, another kind or another user's file is not. A
// directory others may write to holds such things only when someone else
// put them there. On win32, where the owner of a file says little of who
// may write it, a file or a directory that is not a reparse point is.
bool host_is_own(const std::string& path, HostKind kind);
enum class OwnRead { READ, NONE, NOT_OWN, FAILED };
// Reads the file at `path`, at most `limit` bytes, when it is this user's
// own (as host_is_own tells, checked on the file opened, not through a
// link); FAILED for one that can't be read or is longer.
OwnRead host_read_own_file(const std::string& path, size_t limit, std::string* text);

// Writes `data` as a new file at `path` and flushes it to the disk before
// returning: whatever had that name is removed first (a link itself, not
// what it leads to), and the file is made exclusively, for this user alone.
bool host_write_flushed(const std::string& path, const std::string& data);

// True when users other than this one may add or remove names in
// `directory`; false where that can't be told.
bool host_others_may_write(const std::string& directory);

// Flushes the directory's own entries (names made, renamed, removed) to the
// disk. Where the system keeps directory updates in its own log, nothing is
// needed and this is true.
bool host_flush_directory(const std::string& directory);

// A file that only grows at its end, one record at a time, written through
// at once so that what was appended outlives the process that wrote it.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Creates `path`, which must not exist yet (not even as a link), for this
  // user alone; or opens an existing file of this user's at its end.
  bool create(const std::string& path);
  bool open_existing(const std::string& path);
  bool is_open() const { return handle_ != -1; }
  // One write of the system for the whole text.
  bool append(const std::string& text);
  // Flushes what was written to the disk.
  bool flush();
  bool close();

 private:
  intptr_t handle_ = -1;
};
