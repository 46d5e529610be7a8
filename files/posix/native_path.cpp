#include "files/posix/native_path.h"

std::string native_path(const char* path) {
  std::string out(path ? path : "");
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}
