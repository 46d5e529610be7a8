/*
 * Asks Windows for the running program's path; one that fills the buffer was cut, so it gives
 * empty.
 */
#include "installer/manifest/program_seal.h"

#include <windows.h>

std::string Program_File_Path() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return "";
  return std::string(path, n);
}
