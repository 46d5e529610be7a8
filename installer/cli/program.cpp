#include "installer/cli/program.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "diag/message_box.h"
#include "installer/cli/console.h"
#include "installer/cli/exit_codes.h"
#include "installer/cli/install_exit_code.h"
#include "installer/cli/log_file.h"
#include "installer/cli/options.h"
#include "installer/cli/payload_view.h"
#include "installer/cli/run_log.h"
#include "installer/discovery/discovery.h"
#include "installer/install_run.h"
#include "installer/main.h"
#include "installer/manifest/manifest.h"

namespace {

// Whether the arguments ask for a run without boxes, read from the words
// themselves: a command line that could not be parsed still says so.
bool asks_for_silence(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    std::string upper;
    for (char c : arg) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "--SILENT" || upper == "/S" || upper == "/SILENT" || upper == "/VERYSILENT" ||
        upper == "/SUPPRESSMSGBOXES")
      return true;
  }
  return false;
}

int usage_error(const std::string& error, const std::vector<std::string>& args, const ProgramPlatform& platform) {
  // The player reads of the option as they spelt it.
  const std::string said = platform.windows_conventions ? As_Spelt(error, args) : error;
  const std::string text = "quillmoor-patch: " + said + "\n" + Usage_Line(platform.windows_conventions);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  if (platform.windows_conventions && !asks_for_silence(args))
    platform_message_box("Quillmoor Patch", text.c_str(), MB_STYLE_EXCLAMATION);
  return EXIT_USAGE;
}

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}


// The installations found, newest use first; when there is none, where the
// game was looked for.
int list_candidates(const DiscoveryOptions& options) {
  // The marker the install would look for: the manifest's, else the
  // program's own.
  const Manifest* manifest = Program_Manifest(nullptr);
  const GameMarkerScope marker(manifest != nullptr ? manifest->marker.c_str() : nullptr);
  const Discovery discovery = discover_game(options);
  if (discovery.candidates.empty()) {
    std::fprintf(stderr, "quillmoor-patch: the game was not found.\n%s\n", searched_text(discovery).c_str());
    return EXIT_FATAL_ERROR;
  }
  // A registered directory that lacks the marker is one the install would
  // refuse, and says so.
  std::string text;
  const std::vector<std::string> lines = candidate_lines(discovery);
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (!game_directory_holds(discovery.candidates[i], game_marker_name()))
      text += std::string("  (does not hold ") + game_marker_name() + ", so the install would refuse it)";
    text += "\n";
  }
  show_text("Quillmoor Patch", text);
  return EXIT_COMPLETE;
}

// The digest of the payload as the program's manifest records it; null for
// a build without one.
const char* payload_digest() {
  static std::string digest;
  const Manifest* manifest = Program_Manifest(nullptr);
  if (manifest == nullptr || !manifest->has_payload) return nullptr;
  digest = sha256_hex(manifest->payload.sha256);
  return digest.c_str();
}

}  // namespace

int Patch_Program(const std::vector<std::string>& args, const ProgramPlatform& platform,
                  const FrontEnd* const* table) {
  if (args.empty()) return Patch_Main(table);

  CommandLine line;
  std::string error;
  if (!Parse_Command_Line(args, platform.windows_conventions, &line, &error))
    return usage_error(error, args, platform);
  if (line.help) {
    show_text("Quillmoor Patch", Help_Text(platform.windows_conventions),
              Help_Text(platform.windows_conventions, true));
    return EXIT_COMPLETE;
  }
  if (line.version) {
    const char* digest = payload_digest();
    show_text("Quillmoor Patch", std::string("Quillmoor Patch ") + PATCH_VERSION + "\nplatform: " + platform_name() +
                                     "\npayload SHA-256: " + (digest ? digest : "not recorded in this build") + "\n");
    return EXIT_COMPLETE;
  }

  // Where to look is checked before anything else is done: a prefix or a
  // game directory that is not there leaves everything as it was.
  DiscoveryOptions where;
  where.prefix = line.prefix;
  where.game_dir = line.game_dir;
  const std::string bad_place = discovery_options_error(where);
  if (!bad_place.empty()) return usage_error(bad_place, args, platform);
  if (line.list) return list_candidates(where);
  Set_Discovery_Options(where);
  const FrontEnd* chosen[] = {nullptr, nullptr};
  if (!line.front_end.empty()) {
    bool exists = false;
    chosen[0] = Named_Front_End(table, line.front_end, &exists);
    if (!exists)
      return usage_error("--front-end " + line.front_end + ": there is none of that name here", args, platform);
    if (chosen[0] == nullptr) {
      std::fprintf(stderr, "quillmoor-patch: the %s front end can't start here\n", line.front_end.c_str());
      return EXIT_FATAL_ERROR;
    }
    table = chosen;
  }

  // A log named on the command line is checked before anything else is
  // done, so that a refused one leaves everything as it was.
  if (!line.log_file.empty() && !Open_Run_Log(line.log_file, joined(args), &error))
    return usage_error(error, args, platform);

  PatchRun run;
  run.silent = line.silence != Silence::NONE;
  run.progress_window = line.silence == Silence::PROGRESS_ONLY;
  run.suppress_boxes = line.suppress_boxes;
  run.name_log = true;
  run.force = line.force;
  run.log_file = line.log_file;
  run.command_line = joined(args);
  run.args = args;

  // The undo of the last patch: what it says is all there is to show.
  if (line.uninstall) return Uninstall_Main(run);
  if (line.files || line.check) {
    // These print their answer and end: no dialog. Boxes of the fatal path
    // still appear, unless the run is unattended.
    Start_Run(run);
    if (line.files) return Finish_Run(List_Payload_Files(stdout));
    if (!Open_Run_Log(run.log_file, run.command_line, &error))
      std::fprintf(stderr, "quillmoor-patch: %s\n", error.c_str());
    const int code = Finish_Run(Check_Install(stdout, line.force));
    if (!Run_Log_Notice().empty()) std::printf("%s\n", Run_Log_Notice().c_str());
    return code;
  }
  return Patch_Main(table, run);
}
