#pragma once
// The places on linux where a Wine prefix of this user may be: one function
// per launcher, each adding the prefixes its own files name. Whether a place
// really is a prefix, and whether it holds the game, is decided later for
// all of them alike.
#include <cstdint>
#include <string>
#include <vector>

struct PrefixPlace {
  std::string label;  // "Steam app 228980", "Lutris: quillmoor", ...
  std::string path;   // host directory that should hold system.reg
};

struct Home {
  std::string home;         // $HOME
  std::string data_home;    // $XDG_DATA_HOME, default ~/.local/share
  std::string config_home;  // $XDG_CONFIG_HOME, default ~/.config
};

// A game directory a launcher names itself, outside any registry: where
// Steam, Heroic or Lutris put a game that no Windows installer set up.
// Whether it holds the game is decided later, by its marker file.
struct GamePlace {
  std::string label;       // "Steam: Quillmoor", "Heroic (GOG): Quillmoor", ...
  std::string dir;         // host directory
  std::string prefix;      // host directory of the prefix the launcher runs it in; empty when none is known
  std::string prefix_why;  // where that prefix was read, for the run's log
};

// `searched` receives each launcher file or directory that was looked in.
using PlaceList = std::vector<PrefixPlace>;
using GameList = std::vector<GamePlace>;
void wine_places(const Home& home, PlaceList* places, std::vector<std::string>* searched);
void steam_places(const Home& home, PlaceList* places, GameList* games, std::vector<std::string>* searched);
void playonlinux_places(const Home& home, PlaceList* places, std::vector<std::string>* searched);
void lutris_places(const Home& home, PlaceList* places, GameList* games, std::vector<std::string>* searched);
void bottles_places(const Home& home, PlaceList* places, std::vector<std::string>* searched);
void heroic_places(const Home& home, PlaceList* places, GameList* games, std::vector<std::string>* searched);

// The directory part of a path ("/a/b/GAME.EXE" gives "/a/b"); empty when
// it has none.
std::string parent_directory(const std::string& path);

// Helpers the sources share.
bool is_directory(const std::string& path);
bool is_file(const std::string& path);
// The whole of a plain file of at most `limit` bytes; false for anything
// else (missing, unreadable, a FIFO or device, larger).
constexpr uint64_t LAUNCHER_FILE_LIMIT = 16u << 20;
bool read_text_file(const std::string& path, std::string* text, uint64_t limit = LAUNCHER_FILE_LIMIT);
// Names a launcher's file that is there but is passed over, as one of the
// places searched: "Steam: PATH (unreadable)". A file that is missing is not
// named; one that is not a plain file, is larger than the limit, is not well
// formed or nests deeper than its reader goes is. True when it was named.
bool note_unreadable(const std::string& launcher, const std::string& path, std::vector<std::string>* searched);
// The entries of a directory (no "." or ".."), in name order; none when it
// can't be read.
std::vector<std::string> directory_entries(const std::string& dir);
// "~" and "~/..." made absolute against the home directory, as launchers
// write their paths.
std::string expand_home(const Home& home, const std::string& path);
