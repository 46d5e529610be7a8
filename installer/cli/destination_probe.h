#pragma once
// What an install would do to one destination file, found out without
// changing anything: for --check.

enum class DestinationOutcome {
  CREATE,         // no such file yet; it would be made
  REPLACE,        // an existing file would be replaced
  NO_DIRECTORY,   // the directory it goes into is missing
  NOT_WRITABLE,   // read-only, a directory, or no right to write there
};

// `path` is a path of the file layer (a drive path on both targets).
DestinationOutcome probe_destination(const char* path);
