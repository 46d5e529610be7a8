#pragma once
// The program's command line: the options both targets take, the Windows
// spellings that installers on that platform answer to, and the texts of
// --help and of a usage error.
#include <string>
#include <vector>

// The version the patch brings the game to, as the dialog's heading shows it.
extern const char* const PATCH_VERSION;

// How much a person sees of an unattended run.
enum class Silence {
  NONE,           // the dialog, as without options
  PROGRESS_ONLY,  // no question, only the progress of the install (win32 /SILENT)
  FULL,           // no window and no box at all
};

struct CommandLine {
  bool help = false;
  bool version = false;
  Silence silence = Silence::NONE;
  bool suppress_boxes = false;  // boxes go to standard error and the log
  bool list = false;
  bool files = false;
  bool check = false;
  bool force = false;
  bool uninstall = false;
  std::string prefix;     // a Wine prefix that holds the game
  std::string game_dir;   // the game directory, in place of the registry's
  std::string log_file;   // the log goes exactly here
  std::string front_end;  // a front end of the table by name: window, terminal

  // No box may wait for a person.
  bool unattended() const { return silence != Silence::NONE || suppress_boxes; }
};

// Reads the arguments after the program name into `line`. With
// `windows_spellings` the forms /S, /SILENT, /VERYSILENT, /SUPPRESSMSGBOXES,
// /DIR=... (and NSIS's /D=...), /LOG=... and /? (and /HELP) are taken too,
// in any case, and the switches Translate_Windows_Spellings leaves out are
// ignored. Gives false for an
// unknown option, a missing or bad value or a stray argument, with the reason
// in `error`; `line` is then not to be used.
bool Parse_Command_Line(const std::vector<std::string>& args, bool windows_spellings, CommandLine* line,
                        std::string* error);

// The Windows spellings turned into the long options; the switches that
// deployment scripts give every installer (/NORESTART, /SP-, /NOCANCEL,
// /NOICONS, /NORESTARTAPPLICATIONS, a bare /LOG: every run writes its log)
// are left out; other arguments pass unchanged.
std::vector<std::string> Translate_Windows_Spellings(const std::vector<std::string>& args);

// `error` (about the long options) with each long option that `args` gave in
// a Windows spelling named as the player spelt it: "/DIR=C:\X: no such
// directory", not "--game-dir C:\X: ...".
std::string As_Spelt(const std::string& error, const std::vector<std::string>& args);

// "usage: quillmoor-patch [--help] ..." on one line, with the options of
// the platform (the Windows spellings' or linux's).
std::string Usage_Line(bool windows_spellings);
// The options of the platform and the exit codes, for --help; `in_a_box`
// (the Windows program without a console) names the Windows options alone
// and says how to get the whole text, so that the box fits the screen.
std::string Help_Text(bool windows_spellings, bool in_a_box = false);
