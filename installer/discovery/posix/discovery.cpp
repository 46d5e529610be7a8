// Discovery on linux: every prefix the launchers know of, each checked for
// the game's uninstall entry in the registry files Wine keeps.
#include "installer/discovery/discovery.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "files/ascii.h"
#include "files/posix/native_path.h"
#include "files/posix/registry_text.h"
#include "files/posix/wine_prefix.h"
#include "installer/discovery/posix/sources.h"
#include "installer/discovery/uninstall_entry.h"

namespace {

const char* const UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmoor";

std::string without_trailing_slashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

Home find_home() {
  Home h;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
  }
  h.home = without_trailing_slashes(home ? home : "");
  // An XDG base directory given as a relative path is ignored, as the
  // freedesktop.org base-directory rules require, and the default is used.
  const char* data = std::getenv("XDG_DATA_HOME");
  h.data_home = (data && data[0] == '/') ? without_trailing_slashes(data) : h.home + "/.local/share";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  h.config_home = (config && config[0] == '/') ? without_trailing_slashes(config) : h.home + "/.config";
  return h;
}

int64_t modified(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
}

// A prefix holds its registry and at least one of its drive directories.
bool is_prefix(const std::string& dir) {
  return is_file(dir + "/system.reg") && (is_directory(dir + "/dosdevices") || is_directory(dir + "/drive_c"));
}

// Where a drive path of `prefix` lies on the host, each component spelt as
// it exists; empty for a drive the prefix does not have.
std::string host_path_in(const std::string& prefix, const std::string& path) {
  const char letter = drive_letter_of(path.c_str());
  if (letter == 0) {
    std::string out = path;
    for (char& c : out)
      if (c == '\\') c = '/';
    return out;
  }
  std::string root;
  if (is_directory(prefix + "/dosdevices")) {
    root = prefix + "/dosdevices/" + static_cast<char>(letter - 'A' + 'a') + ':';
  } else if (letter == 'C') {
    root = prefix + "/drive_c";
  }
  if (root.empty() || !is_directory(root)) return std::string();
  std::string out = root;
  for (const std::string& part : spelled_drive_components(root, path.c_str() + 2)) out += '/' + part;
  return out;
}

bool read_value(const std::string& hive, const std::string& key, const char* value, RegistryView view,
                std::string* out) {
  unsigned char data[UNINSTALL_VALUE_LIMIT];
  uint32_t size = 0;
  out->clear();
  if (find_registry_value(hive.data(), hive.size(), key.c_str(), value, data, sizeof data, &size, view) !=
      RegistryLookup::found)
    return false;
  *out = uninstall_value_text(reinterpret_cast<const char*>(data), size);
  return true;
}

// A prefix's registry, read once: the machine's hive and the user's.
struct Hives {
  std::string machine, user;
  bool have_machine = false, have_user = false, win64 = false;
};

Hives read_hives(const std::string& prefix) {
  Hives h;
  h.have_machine = read_text_file(prefix + "/system.reg", &h.machine, REGISTRY_FILE_LIMIT);
  h.win64 = h.have_machine && h.machine.find("\n#arch=win64") != std::string::npos;
  h.have_user = read_text_file(prefix + "/user.reg", &h.user, REGISTRY_FILE_LIMIT);
  return h;
}

// One view of a prefix's registry: the machine's as a 32-bit program sees
// it, the machine's 64-bit view (only a 64-bit prefix has one of its own),
// then the user's.
struct HiveView {
  std::string root;    // "HKEY_LOCAL_MACHINE\\"
  std::string suffix;  // " (32-bit view)", ...
  const std::string* hive;
  RegistryView view;
};

std::vector<HiveView> hive_views(const Hives& h) {
  std::vector<HiveView> views;
  if (h.have_machine)
    views.push_back({"HKEY_LOCAL_MACHINE\\", h.win64 ? " (32-bit view)" : "", &h.machine, RegistryView::program32});
  if (h.have_machine && h.win64)
    views.push_back({"HKEY_LOCAL_MACHINE\\", " (64-bit view)", &h.machine, RegistryView::saved});
  if (h.have_user) views.push_back({"HKEY_CURRENT_USER\\", "", &h.user, RegistryView::saved});
  return views;
}

struct ViewEntry {
  std::string key;  // the key as a Windows program names it, with its root and view
  UninstallEntry entry;
};

// The game's own uninstall entry as each view of the prefix holds it.
std::vector<ViewEntry> uninstall_entries(const Hives& hives) {
  std::vector<ViewEntry> entries;
  for (const HiveView& v : hive_views(hives)) {
    ViewEntry e{v.root + UNINSTALL_KEY + v.suffix, {}};
    read_value(*v.hive, UNINSTALL_KEY, "UninstallString", v.view, &e.entry.uninstall_string);
    read_value(*v.hive, UNINSTALL_KEY, "InstallLocation", v.view, &e.entry.install_location);
    if (!e.entry.empty()) entries.push_back(e);
  }
  return entries;
}

// The most keys below one key that are looked at: far more games than any
// player has installed.
constexpr size_t STORE_KEY_LIMIT = 4096;

// A copy that GOG's installer registered instead of the game's own entry:
// Software\GOG.com\Games\<id> with its "path" and "gameName", or the
// uninstall entry <id>_is1 with its "InstallLocation" and "DisplayName".
struct StoreEntry {
  std::string name;  // the game's name as the store gives it
  std::string dir;   // a drive path of the prefix
  std::string key;   // the key as a Windows program names it, with its root and view
  const char* store;  // "GOG: ", "Steam: "
};

std::vector<StoreEntry> store_entries(const Hives& hives) {
  std::vector<StoreEntry> entries;
  const std::string games = "Software\\GOG.com\\Games";
  const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  for (const HiveView& v : hive_views(hives)) {
    const std::string& hive = *v.hive;
    for (const std::string& id : find_registry_subkeys(hive.data(), hive.size(), games.c_str(), STORE_KEY_LIMIT, v.view)) {
      StoreEntry e{std::string(), std::string(), v.root + games + "\\" + id + v.suffix, "GOG: "};
      read_value(hive, games + "\\" + id, "path", v.view, &e.dir);
      read_value(hive, games + "\\" + id, "gameName", v.view, &e.name);
      if (e.name.empty()) e.name = id;
      if (!e.dir.empty()) entries.push_back(e);
    }
    for (const std::string& id :
         find_registry_subkeys(hive.data(), hive.size(), uninstall.c_str(), STORE_KEY_LIMIT, v.view)) {
      const bool gog = id.size() > 4 && equal_ignoring_case(id.substr(id.size() - 4), "_is1");
      const bool steam = id.size() > 10 && equal_ignoring_case(id.substr(0, 10), "Steam App ");
      if (!gog && !steam) continue;
      StoreEntry e{std::string(), std::string(), v.root + uninstall + "\\" + id + v.suffix, gog ? "GOG: " : "Steam: "};
      read_value(hive, uninstall + "\\" + id, "InstallLocation", v.view, &e.dir);
      read_value(hive, uninstall + "\\" + id, "DisplayName", v.view, &e.name);
      if (e.name.empty()) e.name = gog ? id.substr(0, id.size() - 4) : id;
      if (!e.dir.empty()) entries.push_back(e);
    }
  }
  return entries;
}

// The newest sign of use: Proton's pfx.lock beside the prefix, else the
// user's registry, which Wine saves whenever a program of the prefix ran.
int64_t last_use(const std::string& prefix) {
  const size_t slash = prefix.find_last_of('/');
  if (slash != std::string::npos && prefix.compare(slash + 1, std::string::npos, "pfx") == 0) {
    const std::string lock = prefix.substr(0, slash) + "/pfx.lock";
    if (is_file(lock)) return modified(lock);
  }
  const int64_t user = is_file(prefix + "/user.reg") ? modified(prefix + "/user.reg") : 0;
  return user != 0 ? user : modified(prefix + "/system.reg");
}

struct FoundEntry {
  std::string game_dir;
  const ViewEntry* view = nullptr;
};

// The game directory of the prefix and the entry it came from: the first
// view whose directory holds the marker file, else the first whose
// directory exists, else the first that names one. An empty directory when
// the prefix does not register the game.
FoundEntry game_directory_in(const std::string& prefix, const std::vector<ViewEntry>& entries) {
  // Only a drive path leads into the prefix; any other path a registry
  // holds would lead somewhere else on the host.
  auto exists = [&](const std::string& dir) {
    const std::string host = drive_letter_of(dir.c_str()) ? host_path_in(prefix, dir) : std::string();
    return !host.empty() && is_directory(host);
  };
  FoundEntry existing, named;
  for (const ViewEntry& v : entries) {
    const std::string dir = game_directory_of(v.entry, exists);
    if (dir.empty()) continue;
    const FoundEntry found_here{dir, &v};
    if (named.game_dir.empty()) named = found_here;
    if (!exists(dir)) continue;
    if (existing.game_dir.empty()) existing = found_here;
    std::string found;
    if (find_name_ignoring_case(host_path_in(prefix, dir), game_marker_name(), &found)) return found_here;
  }
  return existing.game_dir.empty() ? named : existing;
}

std::string directory_with_separator(std::string dir) {
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += drive_letter_of(dir.c_str()) ? '\\' : '/';
  return dir;
}

// The prefix that a host directory lies in, below its drive_c; empty when
// it lies in none.
std::string enclosing_prefix(const std::string& dir) {
  const size_t at = (dir + "/").find("/drive_c/");
  if (at == std::string::npos || at == 0) return std::string();
  const std::string prefix = dir.substr(0, at);
  return is_prefix(prefix) ? prefix : std::string();
}

// A host directory as Wine sees it: a drive path through the drive of
// `prefix` that stands for the host's root (Z: in a prefix as Wine makes
// it), so that the game's files are matched without regard to case as in
// any other game directory of the prefix. The host directory itself when no
// drive of the prefix leads there.
std::string as_wine_sees(const std::string& prefix, const std::string& dir) {
  const std::string devices = prefix + "/dosdevices/";
  for (char letter = 'z'; letter >= 'a'; --letter) {
    char* root = ::realpath((devices + letter + ':').c_str(), nullptr);
    const bool host_root = root != nullptr && std::string(root) == "/";
    std::free(root);
    if (!host_root) continue;
    std::string path = std::string(1, static_cast<char>(letter - 'a' + 'A')) + ':' + dir;
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }
  return dir;
}

// The program's own folder and the current directory.
void own_places(GameList* games) {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    games->push_back({"this folder", parent_directory(exe), std::string(), std::string()});
  }
  // The current directory is named once, when it is not that folder.
  char cwd[4096];
  struct stat here, own;
  if (::getcwd(cwd, sizeof cwd) != nullptr && ::stat(cwd, &here) == 0 &&
      !(!games->empty() && ::stat(games->back().dir.c_str(), &own) == 0 && own.st_dev == here.st_dev &&
        own.st_ino == here.st_ino))
    games->push_back({"the current folder", cwd, std::string(), std::string()});
}

// The places of `games` that hold the game's marker file, each copy once:
// `copies` holds the device and inode of every game directory counted.
std::vector<GameCandidate> game_candidates(const GameList& games, std::set<std::pair<dev_t, ino_t>>* copies,
                                           std::vector<std::string>* searched) {
  std::vector<GameCandidate> candidates;
  for (const GamePlace& place : games) {
    const std::string dir = without_trailing_slashes(place.dir);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      searched->push_back(place.label + ": " + dir + " (missing)");
      continue;
    }
    std::string marker;
    if (!find_name_ignoring_case(dir, game_marker_name(), &marker) || !is_file(dir + "/" + marker)) {
      searched->push_back(place.label + ": " + dir + " (no " + game_marker_name() + ")");
      continue;
    }
    if (!copies->insert({st.st_dev, st.st_ino}).second) continue;
    GameCandidate candidate;
    candidate.label = place.label;
    candidate.host_directory = true;
    if (!place.prefix.empty() && is_prefix(place.prefix)) {
      candidate.prefix = place.prefix;
      candidate.prefix_why = place.prefix_why;
    }
    candidate.game_dir = directory_with_separator(
        as_wine_sees(candidate.prefix.empty() ? wine_prefix_dir() : candidate.prefix, dir));
    // A directory in a prefix's drive_c is that prefix's C: drive, as the
    // prefix's own programs name it (where the prefix has its drive C:).
    if (const std::string around = enclosing_prefix(dir);
        candidate.prefix.empty() && !around.empty() && is_directory(around + "/dosdevices/c:")) {
      candidate.prefix = around;
      candidate.prefix_why = "the game directory lies in its drive_c";
      const size_t start = around.size() + 9;  // past "/drive_c/"
      std::string below = dir.size() > start ? dir.substr(start) : std::string();
      for (char& c : below)
        if (c == '/') c = '\\';
      candidate.game_dir = directory_with_separator("C:\\" + below);
    }
    candidate.last_used = candidate.prefix.empty() ? static_cast<int64_t>(st.st_mtime) : last_use(candidate.prefix);
    searched->push_back(place.label + ": " + dir);
    candidates.push_back(candidate);
  }
  return candidates;
}

}  // namespace

Discovery discover_game(const DiscoveryOptions& options) {
  Discovery found;
  PlaceList places;
  GameList games, first;
  const Home home = find_home();
  const char* env_prefix = std::getenv("WINEPREFIX");
  if (!options.prefix.empty()) {
    places.push_back({"prefix given", without_trailing_slashes(options.prefix)});
  } else if (!options.game_dir.empty()) {
    // A game directory on its own is taken as it is; a drive path in it
    // leads into the usual prefix.
  } else if (env_prefix != nullptr && *env_prefix != '\0') {
    places.push_back({"WINEPREFIX", without_trailing_slashes(env_prefix)});
  } else {
    wine_places(home, &places, &found.searched);
    steam_places(home, &places, &games, &found.searched);
    lutris_places(home, &places, &games, &found.searched);
    bottles_places(home, &places, &found.searched);
    heroic_places(home, &places, &games, &found.searched);
    playonlinux_places(home, &places, &found.searched);
    own_places(&first);
  }

  if (!options.game_dir.empty()) {
    GameCandidate given;
    given.label = "game directory given";
    given.prefix = places.empty() ? std::string() : places.front().path;
    given.game_dir = directory_with_separator(options.game_dir);
    given.given = true;
    found.searched.push_back("the game directory given: " + given.game_dir);
    // A host directory is taken as Wine sees it, where the prefix has a
    // drive for the host's root, so that its files are matched without
    // regard to case as the game's files are in a prefix.
    if (!drive_letter_of(options.game_dir.c_str()))
      given.game_dir = directory_with_separator(
          as_wine_sees(given.prefix.empty() ? wine_prefix_dir() : given.prefix, without_trailing_slashes(options.game_dir)));
    found.candidates.push_back(given);
    return found;
  }

  // One prefix reached twice (a linked Steam root, a library listed twice)
  // is one installation.
  std::set<std::pair<dev_t, ino_t>> seen;
  for (const PrefixPlace& place : places) {
    struct stat st;
    if (::stat(place.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      found.searched.push_back(place.label + ": " + place.path + " (missing)");
      continue;
    }
    if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
    if (!is_prefix(place.path)) {
      found.searched.push_back(place.label + ": " + place.path + " (not a Wine prefix)");
      continue;
    }
    const Hives hives = read_hives(place.path);
    const std::vector<ViewEntry> entries = uninstall_entries(hives);
    const FoundEntry entry = game_directory_in(place.path, entries);
    // A store's entries count only where their directory holds the game.
    std::vector<GameCandidate> stores;
    for (const StoreEntry& e : store_entries(hives)) {
      if (!drive_letter_of(e.dir.c_str())) continue;
      const std::string host = host_path_in(place.path, e.dir);
      std::string marker;
      if (host.empty() || !find_name_ignoring_case(host, game_marker_name(), &marker) || !is_file(host + "/" + marker))
        continue;
      stores.push_back({e.store + e.name, place.path, directory_with_separator(e.dir), last_use(place.path), "",
                        false, e.key, e.dir, false, ""});
    }
    if (entry.game_dir.empty() && stores.empty()) {
      found.searched.push_back(place.label + ": " + place.path + " (the game is not registered)");
      continue;
    }
    found.searched.push_back(place.label + ": " + place.path);
    if (!entry.game_dir.empty())
      found.candidates.push_back({place.label, place.path, entry.game_dir, last_use(place.path),
                                  entry.view->entry.uninstall_string, false, entry.view->key,
                                  entry.view->entry.install_location, false, ""});
    found.candidates.insert(found.candidates.end(), stores.begin(), stores.end());
  }
  std::stable_sort(found.candidates.begin(), found.candidates.end(),
                   [](const GameCandidate& a, const GameCandidate& b) { return a.last_used > b.last_used; });

  // One copy reached twice (the game's entry and GOG's naming one
  // directory, or two views) counts once, as the first found.
  std::set<std::pair<dev_t, ino_t>> copies;
  std::vector<GameCandidate> registered;
  for (const GameCandidate& candidate : found.candidates) {
    struct stat st;
    if (::stat(host_path_in(candidate.prefix, candidate.game_dir).c_str(), &st) == 0 &&
        !copies.insert({st.st_dev, st.st_ino}).second)
      continue;
    registered.push_back(candidate);
  }
  found.candidates = registered;

  // The copies launchers name outside any registry, and the program's own
  // folder: each one the registry led to already counts once.
  std::vector<GameCandidate> launched = game_candidates(games, &copies, &found.searched);
  std::stable_sort(launched.begin(), launched.end(),
                   [](const GameCandidate& a, const GameCandidate& b) { return a.last_used > b.last_used; });
  found.candidates.insert(found.candidates.end(), launched.begin(), launched.end());
  // Where the player started the patch comes first: the oldest convention
  // of a game's patches is to be put in the game's folder and run there.
  launched = game_candidates(first, &copies, &found.searched);
  found.candidates.insert(found.candidates.begin(), launched.begin(), launched.end());
  // Each place is named once, at its first mention.
  std::vector<std::string> searched;
  std::set<std::string> named;
  for (const std::string& place : found.searched)
    if (named.insert(place).second) searched.push_back(place);
  found.searched = searched;
  return found;
}

std::string discovery_options_error(const DiscoveryOptions& options) {
  std::string prefix = without_trailing_slashes(options.prefix);
  if (!prefix.empty()) {
    if (!is_directory(prefix)) return "--prefix " + options.prefix + ": no such directory";
    if (!is_prefix(prefix))
      return "--prefix " + options.prefix + ": not a Wine prefix (it has no system.reg and no drive_c or dosdevices)";
  }
  if (!options.game_dir.empty()) {
    // A drive path leads into the prefix given, or the usual one.
    if (prefix.empty()) prefix = wine_prefix_dir();
    const bool drive = drive_letter_of(options.game_dir.c_str()) != 0;
    if (!drive && options.game_dir[0] != '/')
      return "--game-dir " + options.game_dir + ": give the whole path, from / or a drive letter";
    const std::string host = drive ? host_path_in(prefix, options.game_dir) : options.game_dir;
    if (host.empty() || !is_directory(host)) return "--game-dir " + options.game_dir + ": no such directory";
  }
  return std::string();
}

std::string not_found_message(const Discovery& discovery) {
  return "Cannot find installed game path.\n" + searched_text(discovery);
}

void use_candidate(const GameCandidate& candidate) {
  if (!candidate.prefix.empty()) select_wine_prefix(candidate.prefix);
}

std::string candidate_host_directory(const GameCandidate& candidate) {
  std::string dir = host_path_in(candidate.prefix.empty() ? wine_prefix_dir() : candidate.prefix, candidate.game_dir);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

bool game_directory_holds(const GameCandidate& candidate, const char* name) {
  const std::string prefix = candidate.prefix.empty() ? wine_prefix_dir() : candidate.prefix;
  const std::string dir = host_path_in(prefix, candidate.game_dir);
  std::string found;
  return !dir.empty() && find_name_ignoring_case(dir, name, &found) && is_file(dir + "/" + found);
}
