#pragma once
// Making the directories of the game that a patch adds.

enum class DirectoryState {
  existed,  // it was there already (under any spelling of its name)
  created,  // it was missing and is made now
  failed,   // it is missing and can't be made, or the name is taken by a file
};

// Makes sure the directory `path` (a path of the file layer) exists; its
// parent must. A name that differs only in case from an existing directory
// is that directory, as Windows has it.
DirectoryState ensure_directory(const char* path);
