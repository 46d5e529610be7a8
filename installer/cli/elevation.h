#pragma once
// When this user can't write the game directory: say so, and where the
// platform has elevation, offer to start the program again as administrator
// with the same arguments (and the chosen game directory once the command
// line takes one).
#include <string>
#include <vector>

// What the decision stands on; the platform's by default, replaced by tests
// (Wine has no elevation).
struct ElevationHooks {
  bool (*directory_writable)(const char* directory);
  bool (*available)();                   // the platform can elevate at all
  bool (*ask)(const char* text);         // true: the person wants to elevate
  // Starts this program elevated with `parameters`, waits for it and gives
  // its exit code; -1 when it did not start (declined at the system prompt).
  int (*run_elevated)(const std::string& parameters);
};
// Installs `hooks` (null: the platform's) and gives the ones before.
const ElevationHooks* Set_Elevation_Hooks(const ElevationHooks* hooks);

// Gives -1 when the install goes on here: the directory is writable, or the
// platform can't elevate and the files' own errors will tell. Otherwise the
// exit code the run ends with: the elevated run's, or EXIT_NO_ROOM when the
// run is unattended, the offer is declined or the elevated run can't start;
// nothing has been touched then.
int Offer_Elevation(const std::string& game_directory, const std::vector<std::string>& args, bool unattended);

// `args` as one command line that the C runtime of Windows splits back into
// the same arguments.
std::string Windows_Command_Line(const std::vector<std::string>& args);

// The platform's hooks.
bool platform_directory_writable(const char* directory);
bool platform_can_elevate();
bool platform_ask_to_elevate(const char* text);
int platform_run_elevated(const std::string& parameters);
