#pragma once
// The platform's own path services, in DOS path terms: how a path splits into
// drive, directory, name and extension and is built back from them, the
// current drive and directory, find-first-file and the logical drives.
//
// On Windows these are the C runtime's and the system's calls. Elsewhere the
// drives are those of the Wine prefix (each a link in its dosdevices
// directory), or, without a prefix, one drive Z: standing for "/".
#include <cstddef>

#include "files/path_utils.h"

constexpr size_t SPLIT_PART_LIMIT = 255;

// Splits `path` into "X:" (or empty), the directory with its trailing
// separator, the name, and the extension with its dot. Each output is a
// buffer of PATH_BUFFER_SIZE bytes, or null when not wanted. A path with a
// part longer than SPLIT_PART_LIMIT characters is refused as the Windows
// runtime refuses it: every part comes back empty.
void platform_split_path(const char* path, char* drive, char* directory, char* name,
                         char* extension);

// Joins the parts the way the platform does: the drive's letter and ":", the
// directory with "\" added unless it ends in a separator, the name, and the
// extension with "." added unless it has one. Any part may be null or empty.
// Cuts the result to `size` bytes, terminator included; returns its length.
size_t platform_make_path(char* output, size_t size, const char* drive, const char* directory,
                          const char* name, const char* extension);

// The current directory as a full DOS path ("C:\Games"). False when it can't
// be told, with the platform's error number in `error`.
bool platform_get_current_directory(char* output, size_t size, int* error);
// Makes drive `number` (1 for A: ... 26 for Z:) current; false when it can't.
bool platform_set_current_drive(int number);
// Changes the current directory; a directory without a drive is on the
// current drive.
bool platform_set_current_directory(const char* directory);

// Looks for the first file or directory that `pattern` names ("?" and "*"
// allowed in its last component, matched without regard to case). On a hit
// writes the name the file system reports, cut to `size`, and returns true.
bool platform_find_first_file(const char* pattern, char* name, size_t size);

// Writes the roots of the logical drives ("C:\", each with its terminator and
// one more after the last) into `output`; returns the length written without
// the final terminator, or 0 when there are none or they do not fit.
size_t platform_logical_drive_strings(char* output, size_t size);
// True when the drive of `root` ("D:\") is a CD-ROM drive.
bool platform_is_cd_drive(const char* root);

// The path with every existing component spelled the way the file system
// holds it ("c:\games\game.exe" -> "C:\Games\GAME.EXE"); components from the
// first missing one on keep their given case. False when it does not fit.
bool resolve_existing_case(const char* path, char* output, size_t size);

// True when the file layer reaches `path` on one of the system's drives, as
// a game directory must be. On Windows every path is. Elsewhere a drive path
// needs its drive in the Wine prefix; a network path (\\server\share) has
// none; a rooted one ("\dir", "/home/...") and a relative one lie on the
// current drive, and are reached as they are only when that drive holds the
// current directory and, for a rooted path, stands for the host's root.
bool platform_path_on_a_drive(const char* path);

// While an object of this class lives, the lookups of drive paths keep the
// names of the few directories they last had to list, and read one again
// only once its change time has moved: for a stretch of work that looks up
// many paths below one directory spelt in another case, such as the checks
// of the game before an install and the walk that stages its files, which
// would otherwise list the game directory once for each of its folders. A
// listing read in the clock tick of its directory's last change is not kept
// (a later change in that tick would leave the time as it was). Outside
// such a stretch every lookup lists afresh. Nested objects share the
// outermost one's listings. On Windows, which matches names without regard
// to case itself, it does nothing.
class KeptListings {
 public:
  KeptListings();
  ~KeptListings();
  KeptListings(const KeptListings&) = delete;
  KeptListings& operator=(const KeptListings&) = delete;

 private:
  bool owner_ = false;
};
