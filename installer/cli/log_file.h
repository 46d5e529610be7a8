#pragma once
// The platform's part of the run log: where logs go, and opening a log file
// so that no earlier log is overwritten and no link or other user's file is
// written through.
#include <cstdio>
#include <string>

// "linux x86-64" or "win32", for --version and the log.
const char* platform_name();

// The directory that keeps the logs, ending in a separator and made when
// missing: $XDG_STATE_HOME/quillmoor-patch/ (default ~/.local/state) of this
// user alone on linux, %TEMP% on win32. Empty when there is none.
std::string log_directory();

// Where log_directory() is, as a person reads it (for --help).
const char* log_directory_description();

// Creates the file `path` only when nothing of that name exists. Null when it
// can't; `exists` then says whether something of that name was in the way.
std::FILE* create_new_log(const std::string& path, bool* exists);

// Opens `path`, made when missing, to be written anew. Refused (null, with the
// reason in `why`) when it is a link, not a plain file, or belongs to another
// user.
std::FILE* open_named_log(const std::string& path, std::string* why);
