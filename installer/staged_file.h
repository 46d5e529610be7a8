#pragma once
// Replacing a file without ever leaving it half written: the new bytes go to
// a file of their own beside the destination, which is moved over the
// destination only once all of them are there.
#include <string>

#include "files/file_handles.h"

class StagedFile {
 public:
  StagedFile() = default;
  // Removes the staged file unless it was committed.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates a new, empty file beside `destination` (a path of the file layer)
  // and gives its handle for writing, or NO_FILE when the destination can't
  // be replaced: its directory is missing, it is a directory, it is
  // read-only, or no file can be made beside it. The handle belongs to this
  // object.
  FileHandle open(const char* destination);

  // Closes the staged file and moves it over the destination, which keeps its
  // name as it is spelt on disk and, where the platform has them, its
  // permission bits. Gives true when the destination now holds the new
  // bytes; otherwise the destination is as it was and the staged file gone.
  bool commit();

  // Closes and removes the staged file; the destination is left alone.
  void discard();

 private:
  FileHandle handle_ = NO_FILE;
  std::string staged_;  // both paths in the platform's own form
  std::string target_;
};
