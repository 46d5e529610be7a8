#pragma once
// Where the Windows side of this machine lives: the Wine prefix named by
// WINEPREFIX, or ~/.wine when that is not set. Its dosdevices directory holds
// one link per drive letter ("c:" -> ../drive_c) and its system.reg the
// machine's registry.
#include <string>

// The prefix directory without a trailing "/", or an empty text when neither
// WINEPREFIX nor a home directory is known. A prefix chosen for the run
// (select_wine_prefix) comes before both.
std::string wine_prefix_dir();
// Makes `dir` the prefix for the rest of the process, in place of WINEPREFIX
// or ~/.wine: the one the player chose among several. Empty goes back to
// those.
void select_wine_prefix(const std::string& dir);
// The prefix's dosdevices directory, or an empty text without a prefix.
std::string wine_dosdevices_dir();
// True when that directory exists: without it there is no prefix to take
// drives from.
bool wine_dosdevices_exist();
// The dosdevices entry of a drive letter (either case), e.g.
// "/home/u/.wine/dosdevices/c:"; an empty text for a letter outside A-Z or
// without a prefix.
std::string wine_drive_dir(char letter);
