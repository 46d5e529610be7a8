#pragma once
// The seal a program carries at its end (cmake/seal-program.cmake): the size
// and SHA-256 of everything before it. A copy that was cut short or changed
// on its way to the player fails it.
#include <string>

// The program's own file, as a path of the file layer; empty when the
// platform can't say.
std::string Program_File_Path();

// True when the file at `path` ends in a seal that matches the rest of it.
bool Seal_Matches(const char* path);
