#pragma once
// Looking into a library: listing its members and writing its tree back to a
// directory. Both read through the library reader, so what they show is what
// the installer sees; a damaged library ends the program with the reader's
// message.
#include <cstdint>
#include <string>

// One line per member: name, size, time stamp as a date, and "library" for a
// nested library. With `tree` the members of nested libraries follow their
// library, indented by level.
std::string list_library(const std::string& library_file, bool tree);

struct ExtractOutcome {
  bool ok = false;
  std::string error;
  std::string warnings;
  uint32_t files = 0;
};

// Writes every plain member into `dest_dir` (created when missing); a nested
// library `x.pl` becomes the subdirectory `x`. Files and directories get the
// members' time stamps as their modification times.
ExtractOutcome extract_library(const std::string& library_file, const std::string& dest_dir);

// "1998-03-27 09:24:28" for an MS-DOS date and time.
std::string format_dos_time(uint32_t stamp);
// The moment an MS-DOS date and time stands for, in local time.
int64_t unix_from_dos_time(uint32_t stamp);
