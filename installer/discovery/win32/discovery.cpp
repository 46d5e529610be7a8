// Discovery on Windows: the game's uninstall entry in each view of the
// registry. An installer of either width may have written it, and one run
// for the current user only writes it below HKEY_CURRENT_USER.
#include "installer/discovery/discovery.h"

#include <windows.h>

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
      return found;
    }
  }
  if (!existing.game_dir.empty()) {
    found.candidates.push_back(existing);
  } else if (!named.game_dir.empty()) {
    found.candidates.push_back(named);
  }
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
