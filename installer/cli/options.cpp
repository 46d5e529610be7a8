/*
 * Turns the program's arguments into a CommandLine and builds the usage, help and error texts.
 * Windows switches are first rewritten as long options, so one CLI11 parser serves both targets
 * and its checks speak of long options alone. Running the same rewriting again over the same
 * arguments records how each option was spelt, which lets an error be turned back into the
 * player's own words. The help is written by hand, not generated by the parser, so a new option
 * has to be added to the parser, the usage line and the help texts separately.
 */
#include "installer/cli/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include <CLI/CLI.hpp>

#include "installer/cli/exit_codes.h"
#include "installer/cli/log_file.h"

// The exit code table below spells the version out in its row for EXIT_COMPLETE, so a new version
// has to be entered there as well.
const char* const PATCH_VERSION = "1.10";

namespace {

const char* const PROGRAM_NAME = "quillmoor-patch";

// Compares whole strings, not beginnings: "/S" against "/SILENT" stops at i = 2 with a letter left
// in `b`, and gives false.
bool equals_ignoring_case(const std::string& a, const char* b) {
  size_t i = 0;
  // toupper is undefined for a negative char other than EOF, hence the casts to unsigned char for
  // bytes above 127 in a path.
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && b[i] == '\0';
}

// "/DIR=C:\Games" gives true and "C:\Games" for the prefix "/DIR=".
bool starts_ignoring_case(const std::string& arg, const char* prefix, std::string* rest) {
  const size_t n = std::char_traits<char>::length(prefix);
  // `rest` is written only on a match, so the caller can try one prefix after another with the
  // same string.
  if (arg.size() < n || !equals_ignoring_case(arg.substr(0, n), prefix)) return false;
  *rest = arg.substr(n);
  return true;
}

// One row of the exit code list; Help_Text prints the rows in table order through a buffer of
// fixed size.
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

namespace {

// What deployment scripts pass to every installer, which asks for nothing
// this one does: it never restarts the machine or other programs, shows no
// "This will install..." question and makes no icons, and its Cancel is
// always there.
const char* const IGNORED_SWITCHES[] = {"/NORESTART", "/SP-", "/NOCANCEL", "/NOICONS", "/NORESTARTAPPLICATIONS",
                                        "/LOG"};

// A long option as the player spelt it ("/dir=" for --game-dir), and the
// value given with it.
struct Spelling {
  // `option` has no "=", while `spelt` keeps the one the player typed: "/dir=C:\X" is recorded as
  // "--game-dir", "/dir=" and "C:\X".
  std::string option, spelt, value;
};

// The Windows spellings, each turned into its long option or left out;
// `spelt` gets how the player wrote each, for errors.
void translate(const std::vector<std::string>& args, std::vector<std::string>* out, std::vector<Spelling>* spelt) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string rest;
    // `prefix` is how many characters of `arg` are the switch itself: all of them for a plain
    // switch, 5 for "/DIR=", so the value is not recorded as part of the spelling.
    auto take = [&](const char* option, const std::string& value, size_t prefix) {
      out->push_back(option + value);
      // Cuts the option at its "="; for a flag, find gives npos and substr keeps the whole name.
      if (spelt) spelt->push_back({std::string(option).substr(0, std::string(option).find('=')), arg.substr(0, prefix), value});
    };
    bool ignored = false;
    // The whole argument has to match, so a bare "/LOG" is dropped here while "/LOG=run.txt" goes
    // on to become --log.
    for (const char* name : IGNORED_SWITCHES) ignored = ignored || equals_ignoring_case(arg, name);
    if (ignored) continue;
    // These two mean no window at all, like the long --silent; "/SILENT" is the milder form that
    // still shows progress.
    if (equals_ignoring_case(arg, "/S") || equals_ignoring_case(arg, "/VERYSILENT")) {
      take("--very-silent", "", arg.size());
    } else if (equals_ignoring_case(arg, "/SILENT")) {
      take("--progress-only", "", arg.size());
    } else if (equals_ignoring_case(arg, "/SUPPRESSMSGBOXES")) {
      take("--suppress-boxes", "", arg.size());
    } else if (arg == "/?" || equals_ignoring_case(arg, "/HELP")) {
      take("--help", "", arg.size());
    } else if (starts_ignoring_case(arg, "/DIR=", &rest)) {
      take("--game-dir=", rest, 5);
    } else if (starts_ignoring_case(arg, "/D=", &rest)) {
      // NSIS's form comes last and is not quoted: a directory with spaces in
      // its name arrives in pieces, which are its name again.
      for (size_t j = i + 1; j < args.size(); ++j) rest += " " + args[j];
      // "/D=C:\My" followed by "Games" becomes the single argument "--game-dir=C:\My Games".
      // Whatever comes after /D= is taken into the directory, switches included.
      take("--game-dir=", rest, 3);
      // The remaining arguments are already part of the directory; going on would pass them to the
      // parser a second time.
      break;
    } else if (starts_ignoring_case(arg, "/LOG=", &rest)) {
      take("--log=", rest, 5);
    } else {
      // An unknown switch passes through too, and is left for the parser to reject.
      out->push_back(arg);
    }
  }
}

}  // namespace

std::vector<std::string> Translate_Windows_Spellings(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  translate(args, &out, nullptr);
  return out;
}

// `args` must be the arguments as typed, before translation: long options leave no record, and the
// error would come back unchanged.
std::string As_Spelt(const std::string& error, const std::vector<std::string>& args) {
  std::vector<std::string> unused;
  std::vector<Spelling> spelt;
  translate(args, &unused, &spelt);
  std::string text = error;
  for (const auto& [option, spelling, value] : spelt) {
    // "--game-dir X: ..." reads "/DIR=X: ..."; "--game-dir: ..." reads "/DIR=: ...".
    const bool joined = !spelling.empty() && spelling.back() == '=';
    size_t at = 0;
    while ((at = text.find(option, at)) != std::string::npos) {
      const size_t end = at + option.size();
      // Another option that begins the same way is left alone.
      if (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) {
        // Steps over the longer name; without this the search would find the same place forever.
        at = end;
        continue;
      }
      // The value counts only when it directly follows the option after one space, as in
      // "--game-dir C:\X: ...".
      const bool value_follows = joined && !value.empty() && text.compare(end, value.size() + 1, " " + value) == 0;
      // The extra character is that space: "--game-dir C:\X" has to become "/DIR=C:\X", not "/DIR=
      // C:\X".
      text.replace(at, option.size() + (value_follows ? 1 : 0), spelling);
      // Continues behind the inserted spelling, so the replacement itself is never searched.
      at += spelling.size();
    }
  }
  return text;
}

// Starts from a default CommandLine, so nothing of an earlier parse remains. After a failure
// `line` may be partly filled.
bool Parse_Command_Line(const std::vector<std::string>& args, bool windows_spellings, CommandLine* line,
                        std::string* error) {
  *line = CommandLine();
  CLI::App app{"", PROGRAM_NAME};
  // Removes CLI11's built-in help flag, which would end the parse with an exception; --help is an
  // ordinary flag here that the caller acts on.
  app.set_help_flag();
  // CLI11 can read "/name" as an option itself. Only the translation above may do so, since there
  // "/SILENT" and "--silent" differ.
  app.allow_windows_style_options(false);
  bool very_silent = false, progress_only = false;
  app.add_flag("-h,--help", line->help);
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
  app.add_option("--front-end", line->front_end)->check(CLI::IsMember({"window", "terminal"}));
  // Registered only for the Windows spellings, so elsewhere --progress-only is an unknown option.
  if (windows_spellings) {
    // What the Windows spellings become; they have no long form of their own.
    app.add_flag("--very-silent", very_silent)->group("");
    app.add_flag("--progress-only", progress_only)->group("");
    app.add_flag("--suppress-boxes", line->suppress_boxes)->group("");
  }

  // CLI11's parse of a vector takes the arguments from its back, so they are handed over last
  // first.
  std::vector<std::string> reversed = windows_spellings ? Translate_Windows_Spellings(args) : args;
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
    if (app.count(name) > 1) {
      *error = std::string(name) + " is given more than once";
      return false;
    }
    // Unset fields are empty strings as well; only the count tells an empty value from an option
    // not given.
    if (app.count(name) == 1 && value->empty()) {
      *error = std::string(name) + ": an empty value names no directory or file";
      return false;
    }
  }
  // When both forms are given, the quieter one wins, whatever their order.
  if (very_silent) line->silence = Silence::FULL;
  else if (progress_only) line->silence = Silence::PROGRESS_ONLY;
  return true;
}

// --prefix and --front-end are left out of the Windows text only; the parser registers them on
// both targets.
std::string Usage_Line(bool windows_spellings) {
  return std::string("usage: ") + PROGRAM_NAME + " [--help] [--version] [--silent] [--check] [--files] [--list]" +
         (windows_spellings ? "" : " [--prefix DIR]") + " [--game-dir DIR] [--force] [--uninstall] [--log FILE]" +
         (windows_spellings ? "" : " [--front-end window|terminal]");
}

// With `in_a_box` the short Windows text is returned at once and `windows_spellings` is not looked
// at.
std::string Help_Text(bool windows_spellings, bool in_a_box) {
  if (in_a_box) {
    // A box wraps each line of the whole text at its own width and would
    // pass the bottom of the screen: the options by name alone, and where
    // the whole text is.
    return "Quillmoor Patch " + std::string(PATCH_VERSION) + ": brings an installed Quillmoor up to version " +
           PATCH_VERSION +
           ".\n\nOptions: /S or /VERYSILENT (no window, no question), /SILENT (the progress window only), "
           "/SUPPRESSMSGBOXES (no boxes), /DIR=DIR or /D=DIR (the game directory), /LOG=FILE (the log), "
           "/? or /HELP, --version, --check, --files, --list, --force, --uninstall.\n\n"
           "/NORESTART, /SP-, /NOCANCEL, /NOICONS, /NORESTARTAPPLICATIONS and a bare /LOG change nothing.\n\n"
           "What each option does, and the exit codes: " +
           PROGRAM_NAME + ".exe /? > help.txt\n";
  }
  std::string text = "Quillmoor Patch " + std::string(PATCH_VERSION) +
                     ": brings an installed Quillmoor up to version " + PATCH_VERSION + ".\n\n" +
                     Usage_Line(windows_spellings) +
                     "\n\n"
                     "With no options the patch dialog opens.\n\n"
                     "  -h, --help          this text\n"
                     "  --version           the version, the platform and the payload\n"
                     "  --silent            install without a window or a question; what a box would\n"
                     "                      say goes to standard error and the log\n"
                     "  --check             say what an install would do, and change nothing\n"
                     "  --files             list the files the patch holds, with their sizes\n"
                     "  --list              list the installations of the game that were found\n";
  // A Windows program has no Wine prefix to look in, nor a terminal.
  if (!windows_spellings) text += "  --prefix DIR        the Wine prefix that holds the game\n";
  text +=
      "  --game-dir DIR      the game directory, in place of the one registered\n"
      "  --force             install over game files of an unexpected version\n"
      "  --uninstall         undo an earlier install of this patch\n"
      "  --log FILE          write the log of the run to FILE (not a link, your own)\n";
  if (!windows_spellings) text += "  --front-end NAME    show the dialog in a window or on the terminal\n";
  if (windows_spellings)
    text +=
        "\nAlso taken: /S and /VERYSILENT (as --silent), /SILENT (the progress window only),\n"
        "/SUPPRESSMSGBOXES (no boxes), /DIR=DIR and /D=DIR (--game-dir), /LOG=FILE (--log),\n"
        "/? and /HELP (--help). /NORESTART, /SP-, /NOCANCEL, /NOICONS, /NORESTARTAPPLICATIONS\n"
        "and a bare /LOG change nothing: the patch never restarts anything, asks nothing\n"
        "before its dialog, makes no icons and always writes its log.\n";
  text += std::string("\nEvery run that installs or checks writes a new log in ") + log_directory_description() +
          ",\nnamed by the date and a run number; with options the Done text names it.\n\nExit codes:\n";
  // The longest meaning, that of EXIT_ROLLBACK_INCOMPLETE, has 130 characters; with indent, code,
  // gap and newline its row takes 137. A row of 160 or more would be cut by snprintf and lose its
  // newline.
  char line[160];
  for (const ExitCodeLine& code : EXIT_CODE_LINES) {
    std::snprintf(line, sizeof line, "  %2d  %s\n", code.code, code.meaning);
    text += line;
  }
  return text;
}
