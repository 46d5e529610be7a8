// The launchers whose files need no library to read: plain Wine and
// winetricks, Steam (its own KeyValues text) and PlayOnLinux.
#include "installer/discovery/posix/sources.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/discovery/keyvalues.h"

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool read_text_file(const std::string& path, std::string* text, uint64_t limit) {
  text->clear();
  // Opened without waiting, and read only when it is a plain file of a
  // sensible size: a FIFO under a launcher's name would never end, a huge
  // file would take the memory of the machine.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit;
  char chunk[65536];
  while (ok) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      ok = errno == EINTR;
      continue;
    }
    if (text->size() + static_cast<size_t>(n) > limit) {
      ok = false;
    } else {
      text->append(chunk, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (!ok) text->clear();
  return ok;
}

bool note_unreadable(const std::string& launcher, const std::string& path, std::vector<std::string>* searched) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  searched->push_back(launcher + ": " + path + " (unreadable)");
  return true;
}

std::vector<std::string> directory_entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string expand_home(const Home& home, const std::string& path) {
  if (path == "~") return home.home;
  if (path.compare(0, 2, "~/") == 0) return home.home + path.substr(1);
  return path;
}

void wine_places(const Home& home, PlaceList* places, std::vector<std::string>* searched) {
  places->push_back({"Wine", home.home + "/.wine"});
  const char* listed = std::getenv("WINE_PREFIXES");
  const std::string dir =
      (listed && *listed) ? std::string(listed) : home.data_home + "/wineprefixes";
  searched->push_back("winetricks: " + dir);
  for (const std::string& name : directory_entries(dir)) places->push_back({"winetricks: " + name, dir + "/" + name});
}

void playonlinux_places(const Home& home, PlaceList* places, std::vector<std::string>* searched) {
  const std::string dir = home.home + "/.PlayOnLinux/wineprefix";
  searched->push_back("PlayOnLinux: " + dir);
  for (const std::string& name : directory_entries(dir)) places->push_back({"PlayOnLinux: " + name, dir + "/" + name});
}

namespace {

// The libraries libraryfolders.vdf lists. The current shape holds one block
// per library with its "path"; the older one a plain value per library,
// under a number, beside a few values that are not libraries.
// False, with none, when the file can't be read or parsed.
bool listed_libraries(const std::string& vdf, std::vector<std::string>* libraries) {
  std::string text;
  std::vector<KeyValue> top;
  if (!read_text_file(vdf, &text) || !parse_keyvalues(text, &top)) return false;
  for (const KeyValue& root : top) {
    if (!root.is_block) continue;
    for (const KeyValue& entry : root.children) {
      const bool numbered =
          !entry.key.empty() && std::all_of(entry.key.begin(), entry.key.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (entry.is_block) {
        if (const KeyValue* path = entry.find("path"); path && !path->is_block && !path->value.empty())
          libraries->push_back(path->value);
      } else if (numbered && !entry.value.empty()) {
        libraries->push_back(entry.value);
      }
    }
  }
  return true;
}

}  // namespace

void steam_places(const Home& home, PlaceList* places, std::vector<std::string>* searched) {
  const std::string roots[] = {
      home.home + "/.steam/steam",
      home.data_home + "/Steam",
      home.home + "/.local/share/Steam",
      home.home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam",
      home.home + "/.var/app/com.valvesoftware.Steam/data/Steam",
      home.home + "/snap/steam/common/.local/share/Steam",
  };
  std::vector<std::string> libraries;
  for (const std::string& root : roots) {
    if (!is_directory(root)) continue;
    if (std::find(libraries.begin(), libraries.end(), root) == libraries.end()) libraries.push_back(root);
    const std::string vdf = root + "/steamapps/libraryfolders.vdf";
    std::vector<std::string> listed;
    if (listed_libraries(vdf, &listed) || !note_unreadable("Steam", vdf, searched))
      searched->push_back("Steam: " + vdf);
    for (const std::string& library : listed)
      if (std::find(libraries.begin(), libraries.end(), library) == libraries.end()) libraries.push_back(library);
  }
  for (const std::string& library : libraries) {
    // A library on a disk that is not mounted is simply not there.
    const std::string compat = library + "/steamapps/compatdata";
    if (!is_directory(compat)) continue;
    for (const std::string& app : directory_entries(compat)) {
      // Proton makes pfx.lock beside a prefix it has set up; a directory
      // without one is a leftover or still being made.
      if (!is_file(compat + "/" + app + "/pfx.lock")) continue;
      places->push_back({"Steam app " + app, compat + "/" + app + "/pfx"});
    }
  }
}
