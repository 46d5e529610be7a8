#pragma once
// The checks the install makes against the manifest before it writes a byte:
// the payload as it was written out, and the game's files as they are now.
#include <cstdint>
#include <string>
#include <vector>

#include "files/file_handles.h"
#include "installer/manifest/manifest.h"

// True when the file at `path` (a path of the file layer) has exactly the
// size and SHA-256 of `expected`.
bool File_Matches(const char* path, const ManifestFile& expected);

// Where the game's files stand against the patch.
struct VersionReport {
  uint32_t new_files = 0;    // already as the patch has them
  uint32_t old_files = 0;    // at a version the patch accepts
  uint32_t missing = 0;      // not there yet; the patch adds them
  uint32_t other_files = 0;  // at none of those versions
  std::vector<std::string> others;  // those, in the manifest's order and as it names them

  // Every file of the patch is there and already the new one.
  bool already_current() const { return missing == 0 && old_files == 0 && other_files == 0; }
};

// Opens the game's file at a member's path for reading, or gives NO_FILE.
// Without one the checks open the whole path through the file layer.
using OpenGameFile = FileHandle (*)(const char* game_directory, const std::string& path, void* context);

// Compares each member's file below `game_directory` with the manifest: a
// file is hashed only when its size is one that could match.
VersionReport Check_Game_Version(const char* game_directory, const Manifest& manifest,
                                 OpenGameFile open = nullptr, void* context = nullptr);

// What the room check found: the bytes the patch writes, those free, and
// the first directory that can't be written (empty when all can).
struct RoomReport {
  bool known = false;  // false when the free space could not be learnt
  uint64_t needed = 0;
  uint64_t free = 0;
  std::string unwritable;
  bool enough() const { return !known || free >= needed; }
};
RoomReport Check_Room(const char* game_directory, const Manifest& manifest);

// A count with its digits grouped in threes: 1,234,567.
std::string Grouped(uint64_t value);
