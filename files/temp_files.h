#pragma once
// The one directory every temporary file of the program goes into, and
// removing files again.
#include <cstddef>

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

// Removes a file; gives true when it is gone.
bool delete_file(const char* path);
