#pragma once
// The directory for the run's temporary files, and removing files again.
#include <cstddef>

// Fills `buffer` (of `size` bytes) with the directory the run's temporary
// files go into, ending in a separator, in the form the file layer accepts.
// On win32 it is the user's %TEMP%. Elsewhere it is a directory of this user
// alone below $TMPDIR (or /tmp), made with mode 0700 when missing and refused
// when it is a link or belongs to someone else, so that no other user can
// plant or read the files. Gives false when there is no such directory or its
// path does not fit.
bool get_temp_directory(char* buffer, size_t size);

// Removes a file; gives true when it is gone.
bool delete_file(const char* path);
