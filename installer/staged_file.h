#pragma once
// Replacing a file without ever leaving it half written: the new bytes go to
// a staging file of their own beside the destination (files/staging.h),
// which is moved over the destination only once all of them are there,
// whether the destination exists yet or not.
#include <memory>
#include <string>

#include "files/file_handles.h"

class PatchJournal;

// The directory that receives the members of one archive level, resolved
// once for all of them. Within a drive path each member's name is matched
// without regard to case against what the directory holds, as Windows does,
// so "game.exe" replaces an existing GAME.EXE. The directory is read at most
// once; the names this object commits are added to what it read, so a later
// member that differs only in case replaces the file an earlier one made.
//
// A tree of levels is confined to the real directory of its top: a link
// below it (a subdirectory, or a file in place of a member) that leads out
// of it is never written through, and is left as it is. The top itself may
// be a link.
class DestinationDirectory {
 public:
  // `directory` is a path of the file layer, with or without its trailing
  // separator; empty stands for the current directory. `top` is the
  // directory of the tree's top level, or null when this is the top.
  // Staging files that runs which died left in the directory are removed.
  explicit DestinationDirectory(const char* directory, const DestinationDirectory* top = nullptr);
  // The subdirectory `name` (a plain name, no separators) of `parent`, in
  // the parent's tree. Its spelling is taken from the names the parent
  // reads, so a tree of directories is resolved with each of them read once.
  DestinationDirectory(DestinationDirectory& parent, const char* name);
  ~DestinationDirectory();
  DestinationDirectory(const DestinationDirectory&) = delete;

  // Opens the file `name` (a plain file name) of this directory for reading,
  // found as a replacement would find it; NO_FILE when there is none.
  FileHandle open_existing(const char* name);
  DestinationDirectory& operator=(const DestinationDirectory&) = delete;

  // Tells the directory that the run has made the subdirectory `name` in
  // it, which the names it read before do not hold: a later name for it in
  // another case finds it.
  void made(const char* name);

  // What the file `name` of this directory is known by in its tree: two
  // names give one text exactly when they lead to one file, as this
  // directory matches them. Empty when the name leads nowhere.
  std::string identity(const char* name);

  // Where a staged file of this directory is made when it has no name
  // (files/staging.h), in the platform's own form; empty where none are.
  std::string unnamed_home() const;

  struct State;

 private:
  friend class StagedFile;
  std::unique_ptr<State> state_;
};

class StagedFile {
 public:
  StagedFile() = default;
  // Removes the staged file unless it was committed.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates a new, empty staging file beside `destination` (a path of the
  // file layer), and gives its handle
  // for writing, or NO_FILE when the destination can't be replaced: its
  // directory is missing, it is a directory, it is read-only, no file can be
  // made beside it, or (for a file of a DestinationDirectory) it is a link
  // out of the tree's top. The handle belongs to this object.
  [[nodiscard]] FileHandle open(const char* destination);
  // The same for the file `name` (a plain file name) in `directory`.
  [[nodiscard]] FileHandle open(DestinationDirectory& directory, const char* name);
  // The same for a patch under `journal`, which records the name of the
  // staging file before the file is made.
  [[nodiscard]] FileHandle open(DestinationDirectory& directory, const char* name, PatchJournal& journal);

  // Closes the staged file and hands it, with its `size` in bytes, to the
  // journal it was opened for, whose commit moves it over the destination.
  // False when it can't be closed or recorded; it is removed then.
  bool hand_over(PatchJournal& journal, int64_t size);

  // Closes the staged file and moves it over the destination, which keeps its
  // name as it is spelt on disk and, where the platform has them, its
  // permission bits. Gives true when the destination now holds the new
  // bytes; otherwise the destination is as it was and the staged file gone.
  [[nodiscard]] bool commit();

  // Closes and removes the staged file; the destination is left alone.
  void discard();

  // Offers a file without a name, made in `home` (a directory's
  // unnamed_home), that already holds the bytes of the member to be
  // staged: the next open under a journal takes it for the staged file
  // where it would make one without a name in that directory, and
  // holds_offered() then says so. Otherwise it is closed, and gone.
  void offer(FileHandle handle, const std::string& home);
  bool holds_offered() const { return holds_offered_; }

 private:
  FileHandle open_in(DestinationDirectory& directory, const char* name, PatchJournal* journal);
  // Closes the staged file and moves it over the destination, or, with a
  // journal, hands it over.
  bool finish(PatchJournal* journal, int64_t size);
  // `top` is the real directory a link may lead into; empty for any. With a
  // journal the staged file's name is recorded before it is made. `absent`:
  // the directory's listing shows nothing at `target`.
  FileHandle open_native(std::string target, const std::string& top = std::string(),
                         PatchJournal* journal = nullptr, bool absent = false);
  FileHandle handle_ = NO_FILE;
  std::string staged_;  // both paths in the platform's own form
  std::string target_;
  DestinationDirectory* directory_ = nullptr;  // told of the name on commit
  std::string name_;
  bool replaces_ = false;  // a file is at the destination
  bool unnamed_ = false;   // the staged file has no name (a journal's, where the system has them)
  FileHandle offered_ = NO_FILE;
  std::string offered_home_;
  bool holds_offered_ = false;
};
