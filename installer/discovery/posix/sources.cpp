// The launchers whose files need no library to read: plain Wine and
// winetricks, Steam (its own KeyValues text) and PlayOnLinux.
#include "installer/discovery/posix/sources.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <set>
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

std::string parent_directory(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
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

struct SteamApp {
  std::string id, name, installdir;
};

// An app manifest (steamapps/appmanifest_<id>.acf): the app's id, its name
// and the directory below steamapps/common Steam installed it in. False
// when the file can't be read or parsed, or names no plain directory.
bool read_app_manifest(const std::string& acf, SteamApp* app) {
  std::string text;
  std::vector<KeyValue> top;
  if (!read_text_file(acf, &text) || !parse_keyvalues(text, &top) || top.empty() || !top[0].is_block) return false;
  const auto value = [&](const char* key) {
    const KeyValue* kv = top[0].find(key);
    return kv != nullptr && !kv->is_block ? kv->value : std::string();
  };
  app->id = value("appid");
  app->name = value("name");
  app->installdir = value("installdir");
  const bool plain_id = !app->id.empty() && std::all_of(app->id.begin(), app->id.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  // One component: a directory name that leads elsewhere is no install of
  // this library's.
  const bool plain_dir = !app->installdir.empty() && app->installdir != "." && app->installdir != ".." &&
                         app->installdir.find('/') == std::string::npos;
  return plain_id && plain_dir;
}

}  // namespace

void steam_places(const Home& home, PlaceList* places, GameList* games, std::vector<std::string>* searched) {
  const std::string roots[] = {
      home.home + "/.steam/steam",
      home.data_home + "/Steam",
      home.home + "/.local/share/Steam",
      home.home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam",
      home.home + "/.var/app/com.valvesoftware.Steam/data/Steam",
      home.home + "/snap/steam/common/.local/share/Steam",
  };
  // A root or a library reached twice (~/.steam/steam is a link to the
  // installation, a library may be listed through a link) is read once; one
  // on a disk that is not mounted is simply not there.
  std::vector<std::string> libraries;
  std::set<std::pair<dev_t, ino_t>> seen;
  const auto once = [&seen](const std::string& dir) {
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && seen.insert({st.st_dev, st.st_ino}).second;
  };
  for (const std::string& root : roots) {
    if (!once(root)) continue;
    libraries.push_back(root);
    const std::string vdf = root + "/steamapps/libraryfolders.vdf";
    std::vector<std::string> listed;
    if (listed_libraries(vdf, &listed) || !note_unreadable("Steam", vdf, searched))
      searched->push_back("Steam: " + vdf);
    for (const std::string& library : listed)
      if (once(library)) libraries.push_back(library);
  }
  for (const std::string& library : libraries) {
    const std::string compat = library + "/steamapps/compatdata";
    if (!is_directory(compat)) continue;
    for (const std::string& app : directory_entries(compat)) {
      // Proton makes pfx.lock beside a prefix it has set up; a directory
      // without one is a leftover or still being made.
      if (!is_file(compat + "/" + app + "/pfx.lock")) continue;
      places->push_back({"Steam app " + app, compat + "/" + app + "/pfx"});
    }
  }
  // Every library's installed apps, each with the Proton prefix Steam made
  // for it, which may be in any library (the one Steam itself lives in, as
  // a rule).
  for (const std::string& library : libraries) {
    const std::string steamapps = library + "/steamapps";
    if (!is_directory(steamapps)) continue;
    for (const std::string& name : directory_entries(steamapps)) {
      const std::string acf = steamapps + "/" + name;
      if (name.compare(0, 12, "appmanifest_") != 0 || name.size() < 17 ||
          name.compare(name.size() - 4, 4, ".acf") != 0)
        continue;
      SteamApp app;
      if (!read_app_manifest(acf, &app)) {
        note_unreadable("Steam", acf, searched);
        continue;
      }
      GamePlace game{"Steam: " + (app.name.empty() ? "app " + app.id : app.name),
                     steamapps + "/common/" + app.installdir, std::string(), std::string()};
      for (const std::string& other : libraries) {
        const std::string pfx = other + "/steamapps/compatdata/" + app.id + "/pfx";
        if (!is_directory(pfx)) continue;
        game.prefix = pfx;
        game.prefix_why = "Steam's Proton prefix of app " + app.id;
        break;
      }
      games->push_back(game);
    }
  }
}
