/*
 * Reads the link /proc/self/exe; readlink adds no closing zero, so its count sets the length.
 */
#include "installer/manifest/program_seal.h"

#include <climits>
#include <unistd.h>

std::string Program_File_Path() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  return std::string(path, static_cast<size_t>(n));
}
