#pragma once
// A directory of the game, held: the game directory opened once, and each
// directory below it opened from the one above, one name at a time and
// never through a link, and held for as long as this object lives. Every
// step taken through it acts relative to those handles, so that a
// directory that someone swaps for a link after it was first opened is
// never gone through: the real one is, or (swapped before) the step fails.
// On win32 each directory of the chain is held open without sharing its
// deletion, so that no other program can rename it away meanwhile, and a
// reparse point (a link or a junction) is never opened as one of them.
//
// Paths are the host's, below the root (the root ending in its
// separator); a path elsewhere fails every step.
#include <cstdint>
#include <memory>
#include <string>

#include "files/file_handles.h"
#include "files/host_files.h"

class UnnamedStagingPlace;

class HeldDirectory {
 public:
  explicit HeldDirectory(const std::string& root);
  ~HeldDirectory();
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;

  const std::string& root() const { return root_; }
  // As host_rename, host_remove_file, host_remove_directory, host_kind and
  // host_file_size do, through the held directories. A path whose
  // directory can't be held (it is a link, or missing) is NONE to kind
  // only when its directory is missing; OTHER when it is not a directory.
  bool rename(const std::string& from, const std::string& to);
  bool remove_file(const std::string& path);
  bool remove_directory(const std::string& path);
  HostKind kind(const std::string& path);
  int64_t file_size(const std::string& path);
  // Gives an unnamed staged file its name `target` in its held directory
  // (files/staging.h: UnnamedStagingPlace::place), closing the handle
  // either way.
  bool place_unnamed(UnnamedStagingPlace& place, FileHandle handle, const std::string& target);

  struct Held;

 private:
  std::string root_;
  std::unique_ptr<Held> held_;
};
