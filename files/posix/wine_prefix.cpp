/*
 * Finds the Wine prefix and builds the paths below it. The prefix is worked out again on every
 * call, from the selection shared by the process, then the environment, then the user's home
 * directory. An empty text means there is none, and the dosdevices and drive functions pass it on
 * instead of building a path from it.
 */
#include "files/posix/wine_prefix.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/ascii.h"

namespace {
std::string g_selected_prefix;
}

void select_wine_prefix(const std::string& dir) { g_selected_prefix = dir; }

std::string wine_prefix_dir() {
  std::string dir;
  if (!g_selected_prefix.empty()) {
    dir = g_selected_prefix;
  } else if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') {
    dir = prefix;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      // Without a usable HOME the user's entry in the password database names the home directory.
      if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
    }
    if (home == nullptr || *home == '\0') return std::string();
    dir = home;
    if (dir.back() != '/') dir += '/';
    dir += ".wine";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string wine_dosdevices_dir() {
  std::string prefix = wine_prefix_dir();
  if (prefix.empty()) return prefix;
  // The root prefix keeps its slash, so adding another would give "//dosdevices".
  if (prefix != "/") prefix += '/';
  return prefix + "dosdevices";
}

bool wine_dosdevices_exist() {
  std::string devices = wine_dosdevices_dir();
  struct stat st;
  return !devices.empty() && ::stat(devices.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string wine_drive_dir(char letter) {
  letter = ascii_lower(letter);
  if (letter < 'a' || letter > 'z') return std::string();
  std::string devices = wine_dosdevices_dir();
  if (devices.empty()) return devices;
  return devices + '/' + letter + ':';
}
