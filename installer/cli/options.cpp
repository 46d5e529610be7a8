/*
 * Turns the words of the command line into a CommandLine and builds the usage and help texts.
 * Where slash forms are taken, Parse_Command_Line first sends the words through
 * Translate_Windows_Spellings, so the parser itself deals in long options alone. CLI11 then fills
 * the caller's CommandLine directly; repeated values, empty values and the level of silence are
 * settled after it returns. The help is written by hand and not drawn from the parser, so a new
 * option has to be added to Parse_Command_Line, Usage_Line and Help_Text alike.
 */
#include "installer/cli/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include <CLI/CLI.hpp>

#include "installer/cli/exit_codes.h"
#include "installer/cli/log_file.h"

// The EXIT_COMPLETE line in the table below spells 1.10 out again, so the two have to change
// together.
const char* const PATCH_VERSION = "1.10";

namespace {

const char* const PROGRAM_NAME = "quillmoor-patch";

// Both strings must end together: "/S" against "/SILENT" stops at i = 2 with b[2] still 'I' and
// gives false, so a short form never matches the start of a longer one.
bool equals_ignoring_case(const std::string& a, const char* b) {
  size_t i = 0;
  // toupper is undefined for negative values other than EOF, and a plain char above 0x7F can be
  // negative, hence the casts.
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && b[i] == '\0';
}

// "/DIR=C:\Games" gives true and "C:\Games" for the prefix "/DIR=".
bool starts_ignoring_case(const std::string& arg, const char* prefix, std::string* rest) {
  const size_t n = std::char_traits<char>::length(prefix);
  // `rest` is written on a match alone. For "/DIR=" n is 5, and the text from index 5 on keeps the
  // case it was typed in.
  if (arg.size() < n || !equals_ignoring_case(arg.substr(0, n), prefix)) return false;
  *rest = arg.substr(n);
  return true;
}

struct ExitCodeLine {
  int code;
  const char* meaning;
};

// What --help says about each code; the README carries the same table.
const ExitCodeLine EXIT_CODE_LINES[] = {
    {EXIT_COMPLETE, "installed, already at version 1.10, or Exit pressed before installing"},
    {EXIT_USAGE, "unknown option or bad value; nothing was touched"},
    {EXIT_PAYLOAD_DAMAGED, "the patch's own payload is damaged; download it again"},
    {EXIT_WRONG_VERSION, "a game file is at a version the patch does not accept (see --force)"},
    {EXIT_GAME_RUNNING, "the game is running or its files are in use"},
    {EXIT_NO_ROOM, "too little free space, or the game directory is not writable"},
    {EXIT_ROLLED_BACK, "the install failed and was rolled back: nothing was changed"},
    {EXIT_ROLLBACK_INCOMPLETE,
     "the install failed and some files could not be restored, or an undo stopped half way could not be "
     "finished (nothing was installed)"},
    {EXIT_CANDIDATE_NOT_CHOSEN, "several installations hold the game and none was chosen"},
    {EXIT_FILES_NOT_WRITTEN, "some files could not be written (the log names them)"},
    {EXIT_FATAL_ERROR, "a fatal error, the game not being found among them"},
    {EXIT_ANOTHER_INSTALL, "another installation is running on the same game directory"},
    {EXIT_INTERRUPTED, "stopped by a signal or a console event"},
    {EXIT_NOTHING_TO_UNDO, "--uninstall found no backup of an earlier patch"},
    {EXIT_FATAL_DURING_FATAL, "a fatal error while another was being reported"},
};

}  // namespace

// Gives one word out for each word in, in the same order, so an option and a value in the next
// word stay neighbours.
std::vector<std::string> Translate_Windows_Spellings(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const std::string& arg : args) {
    std::string rest;
    if (equals_ignoring_case(arg, "/S") || equals_ignoring_case(arg, "/VERYSILENT")) {
      out.push_back("--very-silent");
    } else if (equals_ignoring_case(arg, "/SILENT")) {
      out.push_back("--progress-only");
    } else if (equals_ignoring_case(arg, "/SUPPRESSMSGBOXES")) {
      out.push_back("--suppress-boxes");
    } else if (arg == "/?") {
      out.push_back("--help");
    } else if (starts_ignoring_case(arg, "/DIR=", &rest)) {
      // Name and value stay one word, joined by '=': "/DIR=C:\My Games" becomes "--game-dir=C:\My
      // Games", and a value that begins with a dash isn't read as an option.
      out.push_back("--game-dir=" + rest);
    } else if (starts_ignoring_case(arg, "/LOG=", &rest)) {
      out.push_back("--log=" + rest);
    } else {
      out.push_back(arg);
    }
  }
  return out;
}

bool Parse_Command_Line(const std::vector<std::string>& args, bool windows_spellings, CommandLine* line,
                        std::string* error) {
  *line = CommandLine();
  // The parser holds references to the fields of `line` and to the two local flags and writes them
  // during parse, so they must all outlive it.
  CLI::App app{"", PROGRAM_NAME};
  // Removes CLI11's built-in help flag, which would leave parse by an exception; --help below is
  // then an ordinary bool that the caller acts on.
  app.set_help_flag();
  // CLI11 takes slash options by default on Windows. With that off, an untranslated word such as
  // "/FOO" is no option on either platform.
  app.allow_windows_style_options(false);
  bool very_silent = false, progress_only = false;
  app.add_flag("--help", line->help);
  app.add_flag("--version", line->version);
  app.add_flag("--silent", very_silent);
  app.add_flag("--list", line->list);
  app.add_flag("--files", line->files);
  app.add_flag("--check", line->check);
  app.add_flag("--force", line->force);
  app.add_flag("--uninstall", line->uninstall);
  app.add_option("--prefix", line->prefix);
  app.add_option("--game-dir", line->game_dir);
  app.add_option("--log", line->log_file);
  // The comparison minds case, so "Window" already fails in parse. Whether the front end exists in
  // the table and can start is for the caller to find out.
  app.add_option("--front-end", line->front_end)->check(CLI::IsMember({"window", "terminal"}));
  if (windows_spellings) {
    // What the Windows spellings become; they have no long form of their own.
    app.add_flag("--very-silent", very_silent)->group("");
    app.add_flag("--progress-only", progress_only)->group("");
    app.add_flag("--suppress-boxes", line->suppress_boxes)->group("");
  }

  std::vector<std::string> reversed = windows_spellings ? Translate_Windows_Spellings(args) : args;
  // CLI11's parse takes a vector from its back, so the words go in last first: {"--log", "a.txt"}
  // is handed over as {"a.txt", "--log"}.
  std::reverse(reversed.begin(), reversed.end());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    *error = e.what();
    return false;
  }
  const std::pair<const char*, const std::string*> values[] = {
      {"--prefix", &line->prefix}, {"--game-dir", &line->game_dir}, {"--log", &line->log_file}};
  for (const auto& [name, value] : values) {
    // A repeat is an error, so "--log a --log b" fails instead of one value quietly winning.
    if (app.count(name) > 1) {
      *error = std::string(name) + " is given more than once";
      return false;
    }
    // Later code reads an empty string as "not given": an empty --log would silently turn into a
    // numbered log, and an empty --game-dir into a search.
    if (app.count(name) == 1 && value->empty()) {
      *error = std::string(name) + ": an empty value names no directory or file";
      return false;
    }
  }
  // FULL wins whatever the order of the words: /SILENT and /VERYSILENT together show no window.
  if (very_silent) line->silence = Silence::FULL;
  else if (progress_only) line->silence = Silence::PROGRESS_ONLY;
  return true;
}

// Ends without a newline; Help_Text and the usage error add their own.
std::string Usage_Line() {
  return std::string("usage: ") + PROGRAM_NAME +
         " [--help] [--version] [--silent] [--check] [--files] [--list] [--prefix DIR] [--game-dir DIR]"
         " [--force] [--uninstall] [--log FILE] [--front-end window|terminal]";
}

std::string Help_Text(bool windows_spellings) {
  std::string text = "Quillmoor Patch " + std::string(PATCH_VERSION) +
                     ": brings an installed Quillmoor up to version " + PATCH_VERSION + ".\n\n" +
                     Usage_Line() +
                     "\n\n"
                     "With no options the patch dialog opens.\n\n"
                     "  --help              this text\n"
                     "  --version           the version, the platform and the payload\n"
                     "  --silent            install without a window or a question; what a box would\n"
                     "                      say goes to standard error and the log\n"
                     "  --check             say what an install would do, and change nothing\n"
                     "  --files             list the files the patch holds, with their sizes\n"
                     "  --list              list the installations of the game that were found\n"
                     "  --prefix DIR        the Wine prefix that holds the game\n"
                     "  --game-dir DIR      the game directory, in place of the one registered\n"
                     "  --force             install over game files of an unexpected version\n"
                     "  --uninstall         undo an earlier install of this patch\n"
                     "  --log FILE          write the log of the run to FILE (not a link, your own)\n"
                     "  --front-end NAME    show the dialog in a window or on the terminal\n";
  if (windows_spellings)
    text +=
        "\nAlso taken: /S and /VERYSILENT (as --silent), /SILENT (the progress window only),\n"
        "/SUPPRESSMSGBOXES (no boxes), /DIR=DIR (--game-dir), /LOG=FILE (--log), /? (--help).\n";
  text += std::string("\nEvery run that installs or checks writes a new log in ") + log_directory_description() +
          ",\nnamed by the date and a run number; with options the Done text names it.\n\nExit codes:\n";
  // Two spaces, a two-digit code, two spaces and the newline take 7 of the 159 characters that
  // fit, leaving 152 for the meaning. The longest one now has 130; one beyond 152 would be cut and
  // lose its newline.
  char line[160];
  for (const ExitCodeLine& code : EXIT_CODE_LINES) {
    std::snprintf(line, sizeof line, "  %2d  %s\n", code.code, code.meaning);
    text += line;
  }
  return text;
}
