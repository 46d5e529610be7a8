/*
 * Decides whether the run goes on as this user or is handed to an elevated copy of the program.
 * Offer_Elevation puts its platform questions through one shared hook table, which
 * Set_Elevation_Hooks can swap. The arguments for the second run are first joined into a single
 * quoted string by Windows_Command_Line.
 */
#include "installer/cli/elevation.h"

#include <cstdio>

#include "installer/cli/exit_codes.h"
#include "installer/cli/run_log.h"

namespace {

// Order must follow the struct's fields: directory_writable and ask share a signature, so swapping
// them would still compile.
const ElevationHooks platform_hooks = {platform_directory_writable, platform_can_elevate,
                                       platform_ask_to_elevate, platform_run_elevated};
const ElevationHooks* hooks = &platform_hooks;

// Whether the command line takes a game directory yet; once it does, the
// elevated run is told the directory chosen here.
constexpr bool GAME_DIRECTORY_OPTION = false;

}  // namespace

const ElevationHooks* Set_Elevation_Hooks(const ElevationHooks* next) {
  const ElevationHooks* before = hooks;
  // Only the pointer is kept, so the caller's table must outlive its use here.
  hooks = next ? next : &platform_hooks;
  return before;
}

std::string Windows_Command_Line(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += ' ';
    // An empty argument needs quotes too, or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += arg;
      continue;
    }
    // Backslashes count only before a quote: those are doubled, and so are
    // the ones before the closing quote.
    line += '"';
    size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Before a quote, 1 backslash becomes 3: two for itself, one to escape the quote. Before
      // other characters the count stays as it was.
      line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    // A quoted argument ending in one backslash gets two, so the closing quote still closes.
    line.append(2 * backslashes, '\\');
    line += '"';
  }
  return line;
}

int Offer_Elevation(const std::string& game_directory, const std::vector<std::string>& args, bool unattended) {
  if (hooks->directory_writable(game_directory.c_str())) return -1;
  Log_Line("check: the game directory %s is not writable for this user", game_directory.c_str());
  if (!hooks->available()) return -1;
  const std::string text = "This user can't change the files in " + game_directory +
                           ".\n\nStart the patch again as administrator?";
  // Testing unattended first means no question can hold up a script.
  if (unattended || !hooks->ask(text.c_str())) {
    std::fprintf(stderr, "quillmoor-patch: the game directory %s is not writable for this user; "
                         "nothing was changed. Run the patch as administrator.\n", game_directory.c_str());
    Log_Line("summary: not writable, nothing was changed");
    return EXIT_NO_ROOM;
  }
  std::vector<std::string> elevated = args;
  if (GAME_DIRECTORY_OPTION) elevated.insert(elevated.end(), {"--game-dir", game_directory});
  const std::string parameters = Windows_Command_Line(elevated);
  Log_Line("elevation: starting again as administrator with: %s", parameters.c_str());
  // The run as administrator writes the log --log names itself.
  if (Run_Log_Named()) Close_Run_Log(-1);
  const int code = hooks->run_elevated(parameters);
  if (code < 0) {
    Log_Line("elevation: the run as administrator did not start");
    return EXIT_NO_ROOM;
  }
  Log_Line("elevation: the run as administrator ended with %d", code);
  return code;
}
