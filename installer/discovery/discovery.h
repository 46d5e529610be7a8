#pragma once
// Where the game is installed. On win32 the machine's registry is read in
// each of its views; on linux every Wine prefix the launchers of this user
// know of (plain Wine, winetricks, Steam, Lutris, Bottles, Heroic,
// PlayOnLinux) is looked at, unless WINEPREFIX names one. Each installation
// found is a candidate; the install run takes the only one, or the one the
// player picks.
#include <cstdint>
#include <string>
#include <vector>

// What the player said about where to look. Both empty: look everywhere.
struct DiscoveryOptions {
  // A Wine prefix to look in alone (linux): its host directory.
  std::string prefix;
  // The game directory itself, taken as given: a host directory on linux
  // (or a drive path of `prefix`), a drive path on win32.
  std::string game_dir;
};

struct GameCandidate {
  std::string label;     // where it was found: "Steam", "Lutris", "registry, 64-bit view", ...
  std::string prefix;    // host directory of its Wine prefix; empty on win32
  std::string game_dir;  // the game directory as the install run names it, ending in "\"
  int64_t last_used = 0; // when the prefix was last used (seconds since 1970); 0 unknown
  // The uninstall command the registry holds (for the run's log); empty for
  // a game directory the player gave, which alone may be a host path.
  std::string uninstall_string;
  bool given = false;
  // The key the entry was read from, its root and view spelt out
  // ("HKEY_CURRENT_USER\\Software\\...\\Quillmoor"), and its InstallLocation;
  // both empty for a game directory the player gave.
  std::string registry_key;
  std::string install_location;
  // The game directory is one that a launcher names outside any registry
  // (Steam's steamapps/common, Heroic's install_path, the program's own
  // folder): on linux a drive path through the drive that stands for the
  // host's root where the prefix has one, else a directory of the host.
  // `prefix` is then the one the launcher runs the game in, found as
  // `prefix_why` says, or empty.
  bool host_directory = false;
  std::string prefix_why;
};

struct Discovery {
  std::vector<GameCandidate> candidates;  // newest use first, each installation once
  std::vector<std::string> searched;      // every place looked in, for when none is found
};

// Whether the options name places that are there: a prefix that is a Wine
// prefix (linux only; Windows has none), a game directory that exists. Empty
// when they do, else the reason, which names the option and the directory.
std::string discovery_options_error(const DiscoveryOptions& options);

// Finds the candidates. Reads only; a launcher file that can't be read or
// parsed, or a library on a disk that is not mounted, is passed over.
Discovery discover_game(const DiscoveryOptions& options);

// A candidate as one printable line: its label, its prefix (when it has
// one) and its game directory, separated by two spaces.
std::string candidate_line(const GameCandidate& candidate);
// Every candidate's line, numbered from 1 in the order of the list.
std::vector<std::string> candidate_lines(const Discovery& discovery);

// What was searched, one place a line, for the message that says the game
// was not found.
std::string searched_text(const Discovery& discovery);

// The text of the box that ends the program when no candidate was found.
// On linux it names every place searched; the registry keys of Windows are
// always the same few, so there the text stays "Cannot find installed game
// path." and the dialog lists them.
std::string not_found_message(const Discovery& discovery);

// Makes the candidate's prefix the one that drive paths lead into for the
// rest of the process (linux); the registry of Windows needs nothing.
void use_candidate(const GameCandidate& candidate);

// The candidate's game directory in the host's form, ending in its
// separator, without making its prefix the one in use; empty when it lies
// on no drive of its prefix.
std::string candidate_host_directory(const GameCandidate& candidate);

// True when the candidate's game directory holds a file of this name,
// matched without regard to case as Windows matches it.
bool game_directory_holds(const GameCandidate& candidate, const char* name);

// The file every game directory holds, by which a directory is known to be
// the game's: named by the patch maker when the patch is built, and carried
// by the patch's manifest.
const char* game_marker_name();

// Makes `name` the marker looked for while it lives; a null, empty or nested
// name (one below a subdirectory names no file of the directory itself)
// leaves the marker the program was built with.
class GameMarkerScope {
 public:
  explicit GameMarkerScope(const char* name);
  ~GameMarkerScope();
  GameMarkerScope(const GameMarkerScope&) = delete;
  GameMarkerScope& operator=(const GameMarkerScope&) = delete;

 private:
  const char* before_;
};

// The options the install run looks with; the command line sets them before
// the dialog starts. Gives the ones set before.
DiscoveryOptions Set_Discovery_Options(const DiscoveryOptions& options);
const DiscoveryOptions& Get_Discovery_Options();
