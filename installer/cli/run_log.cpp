/*
 * Keeps one log for the process in variables that opening, writing and closing share. Open_Run_Log
 * settles on a file, the named one or the first free run number of the day, and then writes the
 * head lines through Log_Line. Close_Run_Log drops the handle but keeps the path, so
 * Run_Log_Notice can still name the file after the log has ended.
 */
#include "installer/cli/run_log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "installer/cli/log_file.h"
#include "installer/cli/options.h"
#include "installer/discovery/discovery.h"

namespace {

std::FILE* g_log = nullptr;
std::string g_path;
bool g_named = false;

// Run numbers tried for one day before giving up.
constexpr int MAX_RUNS_PER_DAY = 10000;

std::string local_time(const char* format) {
  std::time_t now = std::time(nullptr);
  char text[64] = "";
  if (const std::tm* t = std::localtime(&now)) std::strftime(text, sizeof text, format, t);
  return text;
}

// Only a name already taken moves the search on to the next number; a failure for another reason
// ends it at once. With runs 1 and 2 of the day on disk, the third gets a name ending in -3.log.
std::FILE* open_numbered(const std::string& directory, std::string* path) {
  const std::string stem = directory + "quillmoor-patch-" + local_time("%Y-%m-%d") + "-";
  for (int run = 1; run <= MAX_RUNS_PER_DAY; ++run) {
    *path = stem + std::to_string(run) + ".log";
    bool exists = false;
    if (std::FILE* file = create_new_log(*path, &exists)) return file;
    if (!exists) return nullptr;
  }
  return nullptr;
}

}  // namespace

bool Open_Run_Log(const std::string& explicit_path, const std::string& command_line, std::string* error) {
  // Patch_Program opens a --log file early and calls again before a check; the second call must
  // not start a new log or repeat the head lines.
  if (g_log != nullptr) return true;
  std::string path;
  std::FILE* file = nullptr;
  if (!explicit_path.empty()) {
    path = explicit_path;
    std::string why;
    file = open_named_log(path, &why);
    if (file == nullptr) *error = "--log " + path + ": refused, " + why;
  } else {
    const std::string directory = log_directory();
    file = directory.empty() ? nullptr : open_numbered(directory, &path);
    if (file == nullptr)
      *error = "no log could be made in " + (directory.empty() ? std::string("the log directory") : directory);
  }
  if (file == nullptr) return false;
  // Set before the head lines, since Log_Line drops what it is given while g_log is null.
  g_log = file;
  g_path = path;
  g_named = !explicit_path.empty();
  Log_Line("Quillmoor Patch %s (%s)", PATCH_VERSION, platform_name());
  Log_Line("started %s", local_time("%Y-%m-%d %H:%M:%S").c_str());
  Log_Line("command line: %s", command_line.empty() ? "(none)" : command_line.c_str());
  return true;
}

bool Run_Log_Open() { return g_log != nullptr; }
bool Run_Log_Named() { return g_log != nullptr && g_named; }
const std::string& Run_Log_Path() { return g_path; }

void Log_Line(const char* format, ...) {
  if (g_log == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(g_log, format, args);
  va_end(args);
  std::fputc('\n', g_log);
  // A fatal error ends the process without closing anything: each line is
  // on disk once written.
  std::fflush(g_log);
}

// `chosen` is an index into the candidates, or negative for none; the lines run in the same order,
// so one index serves both. With three candidates and `chosen` 1, the first and third are logged
// as not chosen.
void Log_Discovery(const Discovery& discovery, int chosen) {
  for (const std::string& place : discovery.searched) Log_Line("searched: %s", place.c_str());
  const std::vector<std::string> lines = candidate_lines(discovery);
  for (const std::string& line : lines) Log_Line("candidate %s", line.c_str());
  if (chosen < 0) {
    Log_Line("chosen: none (%s)", lines.empty() ? "the game was not found"
                                                : "several installations hold the game and none was chosen");
    return;
  }
  const GameCandidate& candidate = discovery.candidates[static_cast<size_t>(chosen)];
  // A given directory is logged as given even when it is the only candidate.
  Log_Line("chosen: %s (%s)", lines[static_cast<size_t>(chosen)].c_str(),
           candidate.given ? "the game directory given"
                           : lines.size() == 1 ? "the only installation found" : "picked by the player");
  for (size_t i = 0; i < lines.size(); ++i)
    if (i != static_cast<size_t>(chosen)) Log_Line("not chosen: %s (the player picked another)", lines[i].c_str());
  // The prefix of a copy outside any prefix, for the running-game look.
  if (!candidate.prefix_why.empty())
    Log_Line("prefix: %s (%s)", candidate.prefix.c_str(), candidate.prefix_why.c_str());
}

void Close_Run_Log(int exit_code) {
  if (g_log == nullptr) return;
  Log_Line("exit code %d", exit_code);
  std::fclose(g_log);
  g_log = nullptr;
}

std::string Run_Log_Notice() { return g_path.empty() ? "" : "The log of this run is " + g_path + "."; }
