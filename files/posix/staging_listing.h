#pragma once
// The names of a directory read once for two ends: the staging files that
// runs which died left there are removed (as remove_stale_staging_files
// does), and every other name is handed on, for a caller that needs the
// listing anyway.
#include <string>

// Reads `directory` (this host's form, ending in "/", or empty for the
// current directory); gives `each` every name but ".", ".." and the staging
// files removed. Gives how many of those were removed.
int list_removing_stale_staging_files(const std::string& directory, void (*each)(const char* name, void* context),
                                      void* context);
