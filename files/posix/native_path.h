#pragma once
// Turns a path as the portable code writes it into the host's path. For now
// "\" separators become "/"; drive letters and case-insensitive lookup are
// added where the game directory is reached through a Wine prefix.
#include <string>

std::string native_path(const char* path);
