#pragma once
// Packs a directory tree into a LIB2 library.
//
// Layout, byte for byte, so that the size of a packed tree can be worked out
// in advance:
//   - a library is a 10-byte header (entry count, directory offset, "2BIL"),
//     then its members back to back in directory order with no gaps, then its
//     directory of 20-byte entries; its size is
//       10 + (sum of the member sizes) + 20 * (number of members);
//   - a regular file is a member holding the file's bytes;
//   - a subdirectory is a member holding the library packed from it (by the
//     same rule, recursively), named after the directory with ".pl" appended
//     when the directory's name has small letters and no capitals, ".PL"
//     otherwise (`script` -> `script.pl`, `DATA` -> `DATA.PL`);
//   - the members of each library are sorted by their member names in byte
//     order (so capitals come before small letters);
//   - each entry's time stamp is the file's (or the directory's own)
//     modification time in MS-DOS form in local time, clamped to 1980-2107.
// The output depends only on the tree, its modification times and the time
// zone.
#include <cstdint>
#include <string>

struct PackOutcome {
  bool ok = false;
  std::string error;     // why nothing was written, when !ok
  uint64_t size = 0;     // bytes written
  uint32_t members = 0;  // plain files packed, at every level
};

PackOutcome pack_tree(const std::string& source_dir, const std::string& output_file);

// MS-DOS date and time of a moment in local time, clamped to the range the
// form can hold.
uint32_t dos_time_from_unix(int64_t seconds);
