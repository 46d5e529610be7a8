// The command line: what each form means, and what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "installer/cli/exit_codes.h"
#include "installer/cli/options.h"

namespace {

// Runs command lines through the parser and checks the fields it fills, the refusals it gives and
// the wording of its help and errors. The parsing tests go through one helper that returns
// verdict, fields and error text together. Its windows flag decides which spellings count, so the
// same words are tried under both settings where the two should agree or differ. The later tests
// look for fixed pieces in the help and usage texts and check how an error is put back into the
// player's own spelling. No state is shared, so the order of the tests does not matter.
struct Parsed {
  bool ok;
  CommandLine line;
  std::string error;
};

// Each call fills a fresh CommandLine, so no option carries over from one case to the next.
// Leaving out the second argument means parsing without the Windows spellings.
Parsed parse(std::vector<std::string> args, bool windows = false) {
  Parsed p;
  p.ok = Parse_Command_Line(args, windows, &p.line, &p.error);
  return p;
}

TEST(Options, LongFormsOnBothTargets) {
  for (bool windows : {false, true}) {
    SCOPED_TRACE(windows ? "windows spellings" : "long forms only");
    // Values are given in both shapes, as the next argument (--log run.log) and after an equals
    // sign (--front-end=terminal). --prefix and --front-end must parse with the Windows spellings
    // on as well, although the Windows help does not list them.
    Parsed p = parse({"--silent", "--check", "--log", "run.log", "--front-end=terminal", "--prefix", "/p",
                      "--game-dir=C:\\Games\\Q", "--force", "--list", "--files", "--uninstall"},
                     windows);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.line.silence, Silence::FULL);
    EXPECT_TRUE(p.line.check && p.line.force && p.line.list && p.line.files && p.line.uninstall);
    // --silent alone must not suppress boxes; the two settings are independent.
    EXPECT_FALSE(p.line.help || p.line.version || p.line.suppress_boxes);
    EXPECT_EQ(p.line.log_file, "run.log");
    EXPECT_EQ(p.line.front_end, "terminal");
    EXPECT_EQ(p.line.prefix, "/p");
    EXPECT_EQ(p.line.game_dir, "C:\\Games\\Q");
  }
  EXPECT_TRUE(parse({"--help"}).line.help);
  EXPECT_TRUE(parse({"-h"}).line.help);
  EXPECT_TRUE(parse({"-h"}, true).line.help);
  EXPECT_TRUE(parse({"--version"}).line.version);
  EXPECT_EQ(parse({}).line.silence, Silence::NONE);
}

TEST(Options, WindowsSpellingsAnyCase) {
  struct Case {
    std::vector<std::string> args;
    Silence silence;
    bool suppress, help;
    std::string game_dir, log;
  };
  // /S and /VERYSILENT both mean FULL, while /SILENT keeps the progress display. /SUPPRESSMSGBOXES
  // by itself leaves the silence at NONE. An empty string in the last two columns means the field
  // must stay empty.
  const Case cases[] = {
      {{"/S"}, Silence::FULL, false, false, "", ""},
      {{"/verysilent"}, Silence::FULL, false, false, "", ""},
      {{"/SILENT"}, Silence::PROGRESS_ONLY, false, false, "", ""},
      {{"/VERYSILENT", "/SUPPRESSMSGBOXES"}, Silence::FULL, true, false, "", ""},
      {{"/suppressmsgboxes"}, Silence::NONE, true, false, "", ""},
      {{"/?"}, Silence::NONE, false, true, "", ""},
      {{"/DIR=C:\\Program Files\\Quillmoor", "/log=C:\\t\\x.log"}, Silence::NONE, false, false,
       "C:\\Program Files\\Quillmoor", "C:\\t\\x.log"},
      {{"/HELP"}, Silence::NONE, false, true, "", ""},
      // A deployment script's line: the switches that ask for nothing here
      // are taken and change nothing; a bare /LOG is the log every run writes.
      {{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-", "/nocancel", "/NOICONS", "/NORESTARTAPPLICATIONS",
        "/LOG"},
       Silence::FULL, true, false, "", ""},
      // NSIS's /D= comes last, unquoted, spaces and all.
      {{"/S", "/D=C:\\Program", "Files\\Quillmoor"}, Silence::FULL, false, false, "C:\\Program Files\\Quillmoor", ""},
  };
  for (const Case& c : cases) {
    // Only the first argument is traced, and two rows begin with /S and two with /VERYSILENT, so
    // the failing values are needed to tell those apart.
    SCOPED_TRACE(c.args[0]);
    Parsed p = parse(c.args, true);
    // A refused line ends the whole test here, since its fields would say nothing; the rows after
    // it are then not tried.
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.line.silence, c.silence);
    EXPECT_EQ(p.line.suppress_boxes, c.suppress);
    EXPECT_EQ(p.line.help, c.help);
    EXPECT_EQ(p.line.game_dir, c.game_dir);
    EXPECT_EQ(p.line.log_file, c.log);
    // Without the Windows conventions the same words are strays.
    EXPECT_FALSE(parse(c.args, false).ok);
  }
}

TEST(Options, RefusedWithAReason) {
  // These must fail under both settings, though the cause can differ: /DIR= has an empty value
  // with the Windows spellings on and is a stray word with them off. The other rows cover unknown
  // options, missing or empty values, a front end that is not accepted and an option given twice.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},        {"-x"},           {"stray"},           {"--log"},
      {"--log="},         {"--prefix", ""}, {"--front-end", "x"}, {"--front-end"},
      {"--log", "a", "--log", "b"},         {"/DIR="},           {"/X"},
      // The translated forms are not spellings of their own.
      {"--very-silent"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    for (bool windows : {false, true}) {
      if (args[0] == "--very-silent" && windows) continue;
      Parsed p = parse(args, windows);
      EXPECT_FALSE(p.ok);
      EXPECT_FALSE(p.error.empty());
    }
  }
}

TEST(Options, HelpListsEveryExitCode) {
  const std::string help = Help_Text(true);
  // A new exit code has to be added to this list by hand, as only the codes named here are looked
  // for.
  for (int code : {EXIT_COMPLETE, EXIT_USAGE, EXIT_PAYLOAD_DAMAGED, EXIT_WRONG_VERSION, EXIT_GAME_RUNNING,
                   EXIT_NO_ROOM, EXIT_ROLLED_BACK, EXIT_ROLLBACK_INCOMPLETE, EXIT_CANDIDATE_NOT_CHOSEN,
                   EXIT_FILES_NOT_WRITTEN, EXIT_FATAL_ERROR, EXIT_ANOTHER_INSTALL, EXIT_INTERRUPTED,
                   EXIT_NOTHING_TO_UNDO, EXIT_FATAL_DURING_FATAL}) {
    // The pattern ties the code to the start of a line in a column two wide, so a number elsewhere
    // in the text does not count. Code 8 gives a newline, three spaces, the 8 and two spaces:
    // seven characters, which with the terminator fill the buffer exactly.
    char line[8];
    std::snprintf(line, sizeof line, "\n  %2d  ", code);
    EXPECT_NE(help.find(line), std::string::npos) << code;
  }
  EXPECT_NE(help.find(Usage_Line(true)), std::string::npos);
  EXPECT_NE(help.find("/VERYSILENT"), std::string::npos);
  EXPECT_EQ(Help_Text(false).find("/VERYSILENT"), std::string::npos);
}

// Each platform's help names its own options only; the box form leaves the
// exit codes to the whole text and is much shorter.
TEST(Options, HelpOfEachPlatform) {
  for (const std::string& text : {Help_Text(true), Help_Text(true, true), Usage_Line(true)}) {
    EXPECT_EQ(text.find("--prefix"), std::string::npos) << text;
    EXPECT_EQ(text.find("--front-end"), std::string::npos) << text;
  }
  for (const std::string& text : {Help_Text(false), Usage_Line(false)}) {
    EXPECT_NE(text.find("--prefix"), std::string::npos) << text;
    EXPECT_NE(text.find("--front-end"), std::string::npos) << text;
  }
  const std::string box = Help_Text(true, true);
  EXPECT_EQ(box.find("Exit codes:"), std::string::npos);
  EXPECT_NE(box.find("/? > help.txt"), std::string::npos);
  // Counts newline characters, so a last line without one is not included.
  auto lines = [](const std::string& t) { return std::count(t.begin(), t.end(), '\n'); };
  EXPECT_LT(lines(box), 10) << box;
  for (const char* option : {"/VERYSILENT", "/SILENT", "/SUPPRESSMSGBOXES", "/DIR=", "/D=", "/LOG=", "/HELP", "--check",
                             "--uninstall", "--force", "/NORESTART"})
    EXPECT_NE(box.find(option), std::string::npos) << option;
}

// An error names the option as the player spelt it.
TEST(Options, ErrorsNameTheOptionAsSpelt) {
  struct Case {
    std::vector<std::string> args;
    std::string error, said;
  } cases[] = {
      {{"/DIR=C:\\Nowhere", "/S"}, "--game-dir C:\\Nowhere: no such directory", "/DIR=C:\\Nowhere: no such directory"},
      {{"/dir="}, "--game-dir: an empty value names no directory or file", "/dir=: an empty value names no directory or file"},
      {{"/D=C:\\No", "where"}, "--game-dir C:\\No where: no such directory", "/D=C:\\No where: no such directory"},
      {{"/LOG=x", "/LOG=y"}, "--log is given more than once", "/LOG= is given more than once"},
      {{"--game-dir", "C:\\Nowhere"}, "--game-dir C:\\Nowhere: no such directory", "--game-dir C:\\Nowhere: no such directory"},
  };
  // The error column holds the parser's wording in long option names, and As_Spelt must swap in
  // what was typed: /dir= keeps its lower case, and a /D= path split at a space comes back whole.
  // A long option passes through unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(As_Spelt(c.error, c.args), c.said);
  }
  // The table uses errors written by hand; this takes one from the parser itself, so a change of
  // its wording that As_Spelt no longer recognises shows up.
  std::string error;
  CommandLine line;
  EXPECT_FALSE(Parse_Command_Line({"/DIR="}, true, &line, &error));
  const std::string said = As_Spelt(error, {"/DIR="});
  // With position 0, rfind can match only at the very start, which makes this a test of the
  // prefix.
  EXPECT_EQ(said.rfind("/DIR=", 0), 0u) << said;
  EXPECT_EQ(said.find("--game-dir"), std::string::npos) << said;
}

}  // namespace
