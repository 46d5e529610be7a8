#pragma once
// Turns a path as the portable code writes it into the host's path.
//
// "\" and "/" both separate. A drive path ("C:\Games\GAME.EXE", also "C:GAME"
// which, with no current directory per drive here, starts at the root) lives
// in the Wine prefix: the drive's dosdevices link plus the rest. Its
// components are cut as Windows cuts them (files/name_spelling.h: "README."
// is README) and its "." and ".." folded, as Windows does, so ".." at the
// root stays at the root; then each component is matched against what
// exists without regard to ASCII case, so that a member "game.exe" replaces
// an existing "GAME.EXE" instead of standing beside it. An exact match wins
// over a case-folded one. From the first component that does not exist on,
// the rest keeps its given case, in UTF-8 as Wine would make it, so creating
// a file makes it as named; missing directories are never created here.
//
// Plain POSIX paths ("/tmp/x") and relative paths are used as they are, with
// "\" read as a separator.
//
// Without a prefix (no dosdevices directory) there is one drive, Z:, standing
// for "/" as it does in a fresh prefix.
#include <string>
#include <vector>

std::string native_path(const char* path);

// The drive letter of a drive path in upper case, or 0 for any other path.
char drive_letter_of(const char* path);

// Where the drive of a letter (either case) lives: its dosdevices entry, "/"
// for Z: when there is no prefix, or an empty text when there is no such
// drive.
std::string drive_native_root(char letter);

// The components of a drive path after "X:", cut and with "." and ".."
// folded away, each spelled as it exists below `root` (found by
// find_name_ignoring_case); from the first one that does not exist on, they
// keep their given case and bytes. With an empty root nothing is matched.
// `found`, when given, receives how many were found.
std::vector<std::string> spelled_drive_components(const std::string& root, const char* rest,
                                                  size_t* found = nullptr);

// Looks `name` up in `directory` without regard to ASCII case, by the rule
// of files/name_spelling.h: the exact name when it exists, else the first
// case-folded match in byte order, and for a name with bytes above 127 its
// UTF-8 form too. The name found is the one on disk. False when there is
// none.
bool find_name_ignoring_case(const std::string& directory, const std::string& name,
                             std::string* found);

// How many directory listings the lookups above have read in this process,
// for the tests that show a directory is listed once.
size_t Directory_Listings_Read();
