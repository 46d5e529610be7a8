// Discovery on Windows: the game's uninstall entry in each view of the
// registry. An installer of either width may have written it, and one run
// for the current user only writes it below HKEY_CURRENT_USER.
#include "installer/discovery/discovery.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "installer/discovery/uninstall_entry.h"

namespace {

const char* const UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmoor";

std::string read_value(HKEY key, const char* name) {
  char buffer[UNINSTALL_VALUE_LIMIT];
  DWORD size = sizeof buffer;
  // The type is not looked at, as the lookup of the uninstall command has
  // never looked at it.
  if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
    return std::string();
  return uninstall_value_text(buffer, size);
}

bool directory_exists(const std::string& dir) {
  const DWORD attributes = GetFileAttributesA(dir.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string with_separator(std::string dir) {
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir;
}

// The most keys below one key that are looked at: far more games than any
// player has installed.
constexpr DWORD STORE_KEY_LIMIT = 4096;

// The names of the keys right below `path` in one view.
std::vector<std::string> subkeys(HKEY root, REGSAM flags, const char* path) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ | flags, &key) != ERROR_SUCCESS) return names;
  for (DWORD i = 0; i < STORE_KEY_LIMIT; ++i) {
    char name[256];
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  RegCloseKey(key);
  return names;
}

std::string value_of(HKEY root, REGSAM flags, const std::string& path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | flags, &key) != ERROR_SUCCESS) return std::string();
  const std::string value = read_value(key, name);
  RegCloseKey(key);
  return value;
}

bool ends_with_ignoring_case(const std::string& s, const char* end) {
  const size_t n = std::strlen(end);
  return s.size() > n && _stricmp(s.c_str() + s.size() - n, end) == 0;
}

// What a directory is, whatever path leads to it: its volume and its index
// there; false when it can't be opened.
bool identity_of(const std::string& dir, std::pair<DWORD, uint64_t>* id) {
  HANDLE h = CreateFileA(dir.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (ok) *id = {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return ok;
}

struct Place {
  std::string label, dir, key, location;
};

// Where else the game may be: the program's own folder and the current
// directory, GOG's keys and its installers' <id>_is1 entries, and the
// Windows Steam client's "Steam App <id>" entries, in each view.
std::vector<Place> other_places() {
  std::vector<Place> places;
  char path[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n > 0 && n < sizeof path) {
    std::string own(path, n);
    places.push_back({"this folder", own.substr(0, own.find_last_of("\\/") + 1), "", ""});
  }
  const DWORD c = GetCurrentDirectoryA(sizeof path, path);
  if (c > 0 && c < sizeof path) places.push_back({"the current folder", path, "", ""});
  const char* const games = "Software\\GOG.com\\Games";
  const char* const uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  const struct {
    const char* name;
    HKEY root;
    REGSAM flags;
    const char* suffix;
  } views[] = {{"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, " (32-bit view)"},
               {"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, " (64-bit view)"},
               {"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER, 0, ""}};
  for (const auto& v : views) {
    for (const std::string& id : subkeys(v.root, v.flags, games)) {
      const std::string key = std::string(games) + "\\" + id;
      const std::string name = value_of(v.root, v.flags, key, "gameName");
      const std::string dir = value_of(v.root, v.flags, key, "path");
      places.push_back({"GOG: " + (name.empty() ? id : name), dir, v.name + key + v.suffix, dir});
    }
    for (const std::string& id : subkeys(v.root, v.flags, uninstall)) {
      const bool gog = ends_with_ignoring_case(id, "_is1");
      const bool steam = _strnicmp(id.c_str(), "Steam App ", 10) == 0;
      if (!gog && !steam) continue;
      const std::string key = std::string(uninstall) + "\\" + id;
      const std::string name = value_of(v.root, v.flags, key, "DisplayName");
      const std::string dir = value_of(v.root, v.flags, key, "InstallLocation");
      const std::string shown = !name.empty() ? name : gog ? id.substr(0, id.size() - 4) : id;
      places.push_back({std::string(gog ? "GOG: " : "Steam: ") + shown, dir, v.name + key + v.suffix, dir});
    }
  }
  return places;
}

}  // namespace

namespace {

// The other places that hold the game, each copy once: the game's own
// entry's first, then the folder the program was started from (where the
// player put it) ahead of the rest.
void add_other_places(Discovery* found) {
  std::set<std::pair<DWORD, uint64_t>> copies;
  for (const GameCandidate& candidate : found->candidates) {
    std::pair<DWORD, uint64_t> id;
    if (identity_of(candidate.game_dir, &id)) copies.insert(id);
  }
  size_t first = 0;
  for (const Place& place : other_places()) {
    if (place.dir.empty()) continue;
    GameCandidate candidate{place.label, "", with_separator(place.dir), 0, "", false, place.key, place.location,
                            true, ""};
    std::pair<DWORD, uint64_t> id;
    if (!directory_exists(candidate.game_dir)) {
      found->searched.push_back(place.label + ": " + candidate.game_dir + " (missing)");
      continue;
    }
    if (!game_directory_holds(candidate, game_marker_name())) {
      found->searched.push_back(place.label + ": " + candidate.game_dir + " (no " + game_marker_name() + ")");
      continue;
    }
    if (!identity_of(candidate.game_dir, &id) || !copies.insert(id).second) continue;
    found->searched.push_back(place.label + ": " + candidate.game_dir);
    const bool started_here = place.key.empty();
    found->candidates.insert(found->candidates.begin() + (started_here ? first++ : found->candidates.size()),
                             candidate);
  }
}

}  // namespace

Discovery discover_game(const DiscoveryOptions& options) {
  Discovery found;
  if (!options.game_dir.empty()) {
    const GameCandidate given{"game directory given", "", with_separator(options.game_dir), 0, "", true, "", "", false, ""};
    found.searched.push_back("the game directory given: " + given.game_dir);
    found.candidates.push_back(given);
    return found;
  }
  const std::string key = UNINSTALL_KEY;
  struct View {
    const char* label;
    HKEY root;
    REGSAM flags;
    std::string key;
  } views[] = {
      {"HKEY_LOCAL_MACHINE, 32-bit view", HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY,
       "HKEY_LOCAL_MACHINE\\" + key + " (32-bit view)"},
      {"HKEY_LOCAL_MACHINE, 64-bit view", HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY,
       "HKEY_LOCAL_MACHINE\\" + key + " (64-bit view)"},
      {"HKEY_CURRENT_USER", HKEY_CURRENT_USER, 0, "HKEY_CURRENT_USER\\" + key},
  };
  // The first view whose directory holds the game's marker wins, else the
  // first whose directory exists, else the first that names one, the way
  // the views of a Wine prefix are weighed.
  GameCandidate existing, named;
  for (const View& view : views) {
    found.searched.push_back(std::string(view.label) + "\\" + UNINSTALL_KEY);
    HKEY key = nullptr;
    if (RegOpenKeyExA(view.root, UNINSTALL_KEY, 0, KEY_READ | view.flags, &key) != ERROR_SUCCESS) continue;
    UninstallEntry entry{read_value(key, "UninstallString"), read_value(key, "InstallLocation")};
    RegCloseKey(key);
    const std::string dir = game_directory_of(entry, directory_exists);
    if (dir.empty()) continue;
    const GameCandidate candidate{std::string("registry, ") + view.label, "", dir, 0, entry.uninstall_string,
                                  false, view.key, entry.install_location, false, ""};
    if (named.game_dir.empty()) named = candidate;
    if (!directory_exists(dir)) continue;
    if (existing.game_dir.empty()) existing = candidate;
    if (game_directory_holds(candidate, game_marker_name())) {
      found.candidates.push_back(candidate);
      add_other_places(&found);
      return found;
    }
  }
  if (!existing.game_dir.empty()) {
    found.candidates.push_back(existing);
  } else if (!named.game_dir.empty()) {
    found.candidates.push_back(named);
  }
  add_other_places(&found);
  return found;
}

std::string discovery_options_error(const DiscoveryOptions& options) {
  if (!options.prefix.empty()) return "--prefix " + options.prefix + ": Windows has no Wine prefixes; use /DIR=";
  if (!options.game_dir.empty() && !directory_exists(options.game_dir))
    return "--game-dir " + options.game_dir + ": no such directory";
  return std::string();
}

std::string not_found_message(const Discovery&) { return "Cannot find installed game path."; }

void use_candidate(const GameCandidate&) {}

std::string candidate_host_directory(const GameCandidate& candidate) { return with_separator(candidate.game_dir); }

bool game_directory_holds(const GameCandidate& candidate, const char* name) {
  const DWORD attributes = GetFileAttributesA((with_separator(candidate.game_dir) + name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
