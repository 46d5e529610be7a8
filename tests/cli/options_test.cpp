// The command line: what each form means, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/cli/exit_codes.h"
#include "installer/cli/options.h"

namespace {

// The outcome of one parse, kept whole so that a failed check can print the error beside it.
struct Parsed {
  bool ok;
  CommandLine line;
  std::string error;
};

// Each call starts from a new CommandLine, so no option carries over from an earlier parse.
Parsed parse(std::vector<std::string> args, bool windows = false) {
  Parsed p;
  p.ok = Parse_Command_Line(args, windows, &p.line, &p.error);
  return p;
}

TEST(Options, LongFormsOnBothTargets) {
  for (bool windows : {false, true}) {
    SCOPED_TRACE(windows ? "windows spellings" : "long forms only");
    // Mixes both ways of giving a value, as the next argument (--log run.log) and after an equals
    // sign (--front-end=terminal).
    Parsed p = parse({"--silent", "--check", "--log", "run.log", "--front-end=terminal", "--prefix", "/p",
                      "--game-dir=C:\\Games\\Q", "--force", "--list", "--files", "--uninstall"},
                     windows);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.line.silence, Silence::FULL);
    EXPECT_TRUE(p.line.check && p.line.force && p.line.list && p.line.files && p.line.uninstall);
    // Switches that were not given stay off; full silence does not turn on suppress_boxes by
    // itself.
    EXPECT_FALSE(p.line.help || p.line.version || p.line.suppress_boxes);
    EXPECT_EQ(p.line.log_file, "run.log");
    EXPECT_EQ(p.line.front_end, "terminal");
    EXPECT_EQ(p.line.prefix, "/p");
    EXPECT_EQ(p.line.game_dir, "C:\\Games\\Q");
  }
  EXPECT_TRUE(parse({"--help"}).line.help);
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
  // /SILENT gives only PROGRESS_ONLY, unlike the long form --silent, which gives FULL as /S and
  // /verysilent do. Suppressing boxes is independent of silence: it can be set with none at all.
  const Case cases[] = {
      {{"/S"}, Silence::FULL, false, false, "", ""},
      {{"/verysilent"}, Silence::FULL, false, false, "", ""},
      {{"/SILENT"}, Silence::PROGRESS_ONLY, false, false, "", ""},
      {{"/VERYSILENT", "/SUPPRESSMSGBOXES"}, Silence::FULL, true, false, "", ""},
      {{"/suppressmsgboxes"}, Silence::NONE, true, false, "", ""},
      {{"/?"}, Silence::NONE, false, true, "", ""},
      {{"/DIR=C:\\Program Files\\Quillmoor", "/log=C:\\t\\x.log"}, Silence::NONE, false, false,
       "C:\\Program Files\\Quillmoor", "C:\\t\\x.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Parsed p = parse(c.args, true);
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
  // An option that lacks its value is refused, and so is one whose value is empty, whether joined
  // (--log=) or separate (--prefix and an empty string). Giving --log twice is refused too, rather
  // than letting one value win.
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
      // This word is tried only without the Windows conventions.
      if (args[0] == "--very-silent" && windows) continue;
      Parsed p = parse(args, windows);
      EXPECT_FALSE(p.ok);
      EXPECT_FALSE(p.error.empty());
    }
  }
}

TEST(Options, HelpListsEveryExitCode) {
  const std::string help = Help_Text(true);
  // The codes are listed by hand, so a new one is checked here only once it is added.
  for (int code : {EXIT_COMPLETE, EXIT_USAGE, EXIT_PAYLOAD_DAMAGED, EXIT_WRONG_VERSION, EXIT_GAME_RUNNING,
                   EXIT_NO_ROOM, EXIT_ROLLED_BACK, EXIT_ROLLBACK_INCOMPLETE, EXIT_CANDIDATE_NOT_CHOSEN,
                   EXIT_FILES_NOT_WRITTEN, EXIT_FATAL_ERROR, EXIT_ANOTHER_INSTALL, EXIT_INTERRUPTED,
                   EXIT_NOTHING_TO_UNDO, EXIT_FATAL_DURING_FATAL}) {
    // Newline, two spaces, the code padded to two places and two more spaces make seven
    // characters, which with the terminator fill the buffer exactly. The padding and the newline
    // tie the match to the start of a help line, so 1 is not found inside 11.
    char line[8];
    std::snprintf(line, sizeof line, "\n  %2d  ", code);
    EXPECT_NE(help.find(line), std::string::npos) << code;
  }
  EXPECT_NE(help.find(Usage_Line()), std::string::npos);
  EXPECT_NE(help.find("/VERYSILENT"), std::string::npos);
  // Help without the Windows conventions must not offer spellings that the parser would then
  // refuse.
  EXPECT_EQ(Help_Text(false).find("/VERYSILENT"), std::string::npos);
}

}  // namespace
