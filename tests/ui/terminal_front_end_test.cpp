#include "installer/ui/terminal_front_end.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "diag/message_box.h"

namespace {

// An install run is handed just the dialog's window, so what a test wants from it and what it
// records pass through these globals.
int install_calls;
// Null lets the dialog show its completion text; other text is shown in its place.
const char* install_failure;
FILE* trace_stream;                  // where the run writes a trace half way, if anywhere
const TerminalStreams* box_streams;  // where a run that fails shows its box
std::string (*read_screen)();        // what the user sees at the moment
std::string screen_after_box;

// Steps the bar the way the install run does for four members.
const char* four_member_install(DialogHost* window) {
  ++install_calls;
  // The range packs its lower end into the low word and its upper end into the high word, here 1
  // to 4. Position 2 is therefore (2 - 1) / (4 - 1), the 33% the tests look for, and position 4 is
  // 100%.
  window->send_item_message(IDC_PROGRESS, PBM_SETPOS_MSG, 0, 0);
  window->send_item_message(IDC_PROGRESS, PBM_SETRANGE_MSG, 0, (4 << 16) | 1);
  for (int i = 0; i < 4; ++i) {
    window->send_item_message(IDC_PROGRESS, PBM_DELTAPOS_MSG, 1, 0);
    // After the second of four steps the bar is still unfinished, so a trace written here would
    // break into it unless it is held back. The flush pushes it out of the stream's own buffer at
    // once.
    if (i == 1 && trace_stream) {
      std::fputs("Update_Files(trace)\n", trace_stream);
      std::fflush(trace_stream);
    }
  }
  return install_failure;
}

// A run that traces and then meets a fatal error: its box, then the end of
// the process, which here is a trace of its own.
const char* trace_then_fail(DialogHost* window) {
  window->send_item_message(IDC_PROGRESS, PBM_SETRANGE_MSG, 0, (2 << 16) | 1);
  std::fputs("Update_Files(trace)\n", trace_stream);
  std::fflush(trace_stream);
  // The first trace is already waiting when the box is shown, which lets the test check that the
  // box comes after it and not before.
  terminal_message_box(*box_streams, "Error", "Cannot find installed game path.", MB_STYLE_EXCLAMATION);
  // The process would end here, so the box must be out already.
  screen_after_box = read_screen();
  std::fputs("after the box\n", trace_stream);
  std::fflush(trace_stream);
  // Returning null lets the dialog carry on to its completion text, the last mark in the order the
  // test checks.
  return nullptr;
}

// A run that asks both of the install's questions and reports the answers.
std::string answers_given;
const char* asking_install(DialogHost* window) {
  // The text ends in its own question after a blank line, to show how the prompt takes that last
  // line over.
  const DialogAnswer a = window->ask(DialogQuestion::STOP_OR_INSTALL_ANYWAY, "Quillmoor Patch",
                                     "GAME.EXE is odd.\n\nInstall anyway?");
  const DialogAnswer b = window->ask(DialogQuestion::RETRY_OR_EXIT, "Quillmoor Patch", "The game is running.");
  answers_given = std::to_string(a) + " " + std::to_string(b);
  return nullptr;
}

// Flushes and rewinds first, so text just written through the same stream is read back from its
// start. The stream is left at its end.
std::string contents(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

// What one dialog run leaves behind: both output streams as text and the value run_terminal_dialog
// returned.
struct Session {
  std::string out, err;
  intptr_t result;
};

// Plays one whole dialog on temporary files. The input is rewound after writing, as the dialog
// would otherwise start reading at its end; once the text runs out the dialog meets the end of
// input, which many cases rely on. Both outputs are read before closing, since closing a temporary
// file deletes it.
Session run(const std::string& input, bool out_is_terminal = false) {
  FILE* in = std::tmpfile();
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  std::fputs(input.c_str(), in);
  std::rewind(in);
  TerminalStreams streams{in, out, err, false, out_is_terminal};
  Session s;
  s.result = run_terminal_dialog(streams, Patch_Dialog_Proc);
  s.out = contents(out);
  s.err = contents(err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return s;
}

// Gives each test release notes, cleared globals and the four-step install run. SetUp may also be
// called again inside a test to start a further session from the same state.
class TerminalFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    Release_Notes = notes;
    Install_Done = false;
    install_calls = 0;
    install_failure = nullptr;
    trace_stream = nullptr;
    box_streams = nullptr;
    previous_ = Set_Install_Run(four_member_install);
  }
  // Release_Notes points into this fixture object, so it must be cleared before the object is
  // destroyed.
  void TearDown() override {
    Set_Install_Run(previous_);
    Release_Notes = nullptr;
    Install_Done = false;
  }
  // The CR LF line end is deliberate input: the dialog's output must hold no CR.
  char notes[40] = "Patch 1.10\r\n1. Fixed the bridge.";
  InstallRun previous_ = nullptr;
};

// The first line presses Install and the empty second line answers the prompt to exit.
TEST_F(TerminalFrontEnd, InstallThroughAPipe) {
  Session s = run("i\n\n");
  EXPECT_EQ(s.result, 0);
  EXPECT_EQ(install_calls, 1);
  // Comparing the position with 0 demands that the output begins with this text, not merely
  // contains it.
  EXPECT_EQ(s.out.find("Quillmoor Patch\n\nQuillmoor Patch Version: 1.10\n\nPatch 1.10\n1. Fixed the bridge.\n"), 0u)
      << s.out;
  EXPECT_EQ(s.out.find('\r'), std::string::npos);
  // Plain lines, one per tenth reached, ending at the whole.
  size_t p0 = s.out.find("Progress: 0%\n"), p33 = s.out.find("Progress: 33%\n"),
         p100 = s.out.find("Progress: 100%\n"), done = s.out.find("Installation complete.\n");
  ASSERT_NE(p0, std::string::npos) << s.out;
  ASSERT_NE(p33, std::string::npos);
  ASSERT_NE(p100, std::string::npos);
  ASSERT_NE(done, std::string::npos);
  EXPECT_LT(p0, p33);
  EXPECT_LT(p33, p100);
  EXPECT_LT(p100, done);
  EXPECT_NE(s.out.find("Press Enter to exit."), std::string::npos);
  EXPECT_TRUE(s.err.empty());
}

// Enter or the end of input must give the cautious answer, ANSWER_STOP and then ANSWER_EXIT. In
// the third case "maybe" is no answer, so the first question reads on to "NO"; the second passes
// over "x" and takes "exit".
TEST_F(TerminalFrontEnd, TheInstallsQuestionsDefaultToWritingNothing) {
  Set_Install_Run(asking_install);
  struct Case {
    const char* input;
    std::string answers;
  } cases[] = {
      {"i\ny\nr\n", std::to_string(ANSWER_INSTALL_ANYWAY) + " " + std::to_string(ANSWER_RETRY)},
      {"i\n\n\n", std::to_string(ANSWER_STOP) + " " + std::to_string(ANSWER_EXIT)},
      {"i\nmaybe\nNO\nx\nexit\n", std::to_string(ANSWER_STOP) + " " + std::to_string(ANSWER_EXIT)},
      {"i\n", std::to_string(ANSWER_STOP) + " " + std::to_string(ANSWER_EXIT)},  // the input ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // SetUp runs once for the whole loop, so the state of the last session is cleared by hand
    // here.
    Install_Done = false;
    answers_given.clear();
    Session s = run(c.input);
    EXPECT_EQ(answers_given, c.answers);
    // The question the text ends in is the prompt's, asked once.
    EXPECT_NE(s.out.find("GAME.EXE is odd.\nInstall anyway? [y/N] "), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("The game is running.\n"), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("Retry or Exit? [r/E] "), std::string::npos) << s.out;
  }
}

// Covers capitals, surrounding blanks, the short form q, empty input and a last line without a
// line end.
TEST_F(TerminalFrontEnd, AnswersThatLeaveTheGameAlone) {
  for (const char* input : {"e\n", "EXIT\n", "  q \n", "", "e"}) {
    SCOPED_TRACE(input);
    // Brings install_calls back to 0, so an install in one case can't be mistaken for one in
    // another.
    SetUp();
    Session s = run(input);
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(install_calls, 0);
    EXPECT_EQ(s.out.find("Installation complete."), std::string::npos);
  }
}

// The single line is used up by Install; the prompt to exit then meets the end of input and must
// return instead of waiting.
TEST_F(TerminalFrontEnd, EnterPressesInstallAndEndOfInputExitsAfterwards) {
  Session s = run("\n");
  EXPECT_EQ(install_calls, 1);
  EXPECT_EQ(s.result, 0);
  EXPECT_NE(s.out.find("Installation complete."), std::string::npos);
}

TEST_F(TerminalFrontEnd, UnknownAnswerAsksAgain) {
  Session s = run("maybe\ninstall\n\n");
  EXPECT_NE(s.out.find("Please answer i (Install) or e (Exit)."), std::string::npos);
  EXPECT_EQ(install_calls, 1);
}

// The returned text is what the dialog shows when the undo ends, as with an install run that
// returns text.
const char* undo_for_the_terminal(DialogHost*) { return "The patch was removed."; }

// With an uninstall run set, the prompt gains a third choice while Enter keeps meaning Install.
// The cases tell the two runs apart by the install count and by "Installing...", which must appear
// exactly when an install ran.
TEST_F(TerminalFrontEnd, AGameWithTheBackupIsOfferedTheUndo) {
  const UninstallRun before = Set_Uninstall_Run(undo_for_the_terminal);
  struct Case {
    const char* input;
    int installs;
    const char* done;  // the text that ends the dialog
  } cases[] = {
      {"u\n\n", 0, "The patch was removed.\n"},
      {" Uninstall \n", 0, "The patch was removed.\n"},
      {"\n\n", 1, "Installation complete.\n"},  // Enter still presses Install
      {"x\nu\n", 0, "The patch was removed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    SetUp();
    Session s = run(c.input);
    EXPECT_EQ(install_calls, c.installs);
    EXPECT_NE(s.out.find("Install, Uninstall patch or Exit? [I/u/e] "), std::string::npos) << s.out;
    EXPECT_NE(s.out.find(c.done), std::string::npos) << s.out;
    EXPECT_EQ(s.out.find("Installing...") != std::string::npos, c.installs == 1);
  }
  EXPECT_NE(run("x\n").out.find("Please answer i (Install), u (Uninstall patch) or e (Exit)."), std::string::npos);
  // With the former uninstall run back in place, "u" must be refused like an unknown word, and the
  // hint must no longer name it.
  Set_Uninstall_Run(before);
  SetUp();
  EXPECT_NE(run("u\n").out.find("Please answer i (Install) or e (Exit)."), std::string::npos);
}

// On a terminal each redraw starts with CR and stays on its line; the line end comes with 100%. Of
// the 40 cells, 33% fills 13, and the number is padded to three places, hence two blanks before
// 33.
TEST_F(TerminalFrontEnd, BarRedrawsInPlaceOnATerminal) {
  Session s = run("i\n\n", true);
  EXPECT_EQ(s.out.find("Progress:"), std::string::npos);
  size_t full = s.out.find("\r[########################################] 100%\n");
  ASSERT_NE(full, std::string::npos) << s.out;
  EXPECT_NE(s.out.find("\r[#############...........................]  33%"), std::string::npos);
  EXPECT_LT(full, s.out.find("Installation complete."));
}

// The dialog and the error stream as two descriptors of one terminal: what
// either writes lands in one file in the order it was written.
std::string shared_terminal_path() { return ::testing::TempDir() + "qm_shared_terminal.txt"; }
// Declared ahead because SharedTerminal::screen calls it, while its definition follows the struct.
std::string read_file(const std::string& path);

// Both streams are opened for appending, so each write goes to the file's current end and neither
// overwrites the other. The path is fixed, so code without access to the object can read the same
// file.
struct SharedTerminal {
  std::string path = shared_terminal_path();
  FILE* in = std::tmpfile();
  FILE* out;
  FILE* err;
  SharedTerminal() {
    // Appending keeps old content, so a file left by an earlier run has to go before the streams
    // open.
    std::remove(path.c_str());
    out = std::fopen(path.c_str(), "ab");
    err = std::fopen(path.c_str(), "ab");
  }
  ~SharedTerminal() {
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    std::remove(path.c_str());
  }
  // The last flag is set here alone: it goes with an error stream that shares the terminal with
  // the bar.
  TerminalStreams streams(const char* input) {
    std::fputs(input, in);
    std::rewind(in);
    return TerminalStreams{in, out, err, false, true, true};
  }
  // Flushes both streams first, so text still in their buffers is part of what is read.
  std::string screen() {
    std::fflush(out);
    std::fflush(err);
    return read_file(path);
  }
};

std::string read_file(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  std::string text = contents(f);
  std::fclose(f);
  return text;
}

// The trace is written and flushed half way, yet must appear on a line of its own between the full
// bar and the completion text.
TEST_F(TerminalFrontEnd, TracesOnTheBarsTerminalWaitUntilTheBarIsDone) {
  SharedTerminal terminal;
  trace_stream = terminal.err;
  EXPECT_EQ(run_terminal_dialog(terminal.streams("i\n\n"), Patch_Dialog_Proc), 0);
  std::string screen = terminal.screen();
  EXPECT_NE(screen.find("\r[########################################] 100%\nUpdate_Files(trace)\nInstallation complete.\n"),
            std::string::npos)
      << screen;
  // Afterwards the error stream writes straight on again.
  std::fputs("after\n", terminal.err);
  // The last six characters are "after" and its line end, so nothing is still held back once the
  // dialog has returned.
  EXPECT_EQ(terminal.screen().substr(terminal.screen().size() - 6), "after\n");
}

// Checks two things: the order trace, box, later trace, completion text, and that the box had
// reached the file while the run was still going.
TEST_F(TerminalFrontEnd, ABoxDuringTheRunIsShownAtOnceAfterWhatWasHeld) {
  SharedTerminal terminal;
  TerminalStreams streams = terminal.streams("i\n\n");
  trace_stream = terminal.err;
  box_streams = &streams;
  // Reads the file without flushing the streams, so it sees what has really been written by then.
  // A lambda without captures is needed to fit the plain function pointer.
  read_screen = [] { return read_file(shared_terminal_path()); };
  Set_Install_Run(trace_then_fail);
  run_terminal_dialog(streams, Patch_Dialog_Proc);
  std::string screen = terminal.screen();
  size_t trace = screen.find("Update_Files(trace)\n"), box = screen.find("(!) Error\nCannot find installed game path.\n"),
         after = screen.find("after the box\n"), done = screen.find("Installation complete.");
  ASSERT_NE(trace, std::string::npos) << screen;
  ASSERT_NE(box, std::string::npos) << screen;
  EXPECT_NE(screen_after_box.find("(!) Error\nCannot find installed game path.\n"), std::string::npos) << screen_after_box;
  EXPECT_LT(trace, box);
  EXPECT_LT(box, after);
  EXPECT_LT(after, done);
}

// The run itself still reaches its last step here; the returned text alone decides which closing
// line is shown.
TEST_F(TerminalFrontEnd, FailureTextTakesThePlaceOfTheCompletionText) {
  install_failure = "Some files could not be written.";
  Session s = run("i\n\n");
  EXPECT_NE(s.out.find("Some files could not be written.\n"), std::string::npos);
  EXPECT_EQ(s.out.find("Installation complete."), std::string::npos);
}

int picked;
// A run that finds three installations and asks which one.
const char* choosing_install(DialogHost* window) {
  // The entries carry their own numbers from 1, while the result counts from 0 and is -1 when none
  // is picked.
  picked = window->choose_item("Which one?", {"1. Steam  /a  C:\\G\\", "2. Lutris  /b  C:\\G\\",
                                              "3. Wine  /c  C:\\G\\"});
  return nullptr;
}

// Each input starts with an empty line that presses Install; the rest answers the list. So "2"
// gives 1, while "x", "0", "4" and "2x" are refused before "1" gives 0.
TEST_F(TerminalFrontEnd, TheListIsAnsweredWithANumber) {
  Set_Install_Run(choosing_install);
  struct Case {
    const char* input;
    int picked;
    bool asked_again;
  } cases[] = {
      {"\n2\n", 1, false},
      {"\n 3 \n", 2, false},
      {"\nx\n0\n4\n2x\n1\n", 0, true},
      {"\ne\n", -1, false},
      {"\n", -1, false},  // the end of the input picks none
  };
  for (const Case& c : cases) {
    // A value choose_item gives in none of the cases, so a run that was not called fails the
    // comparison.
    picked = -2;
    Install_Done = false;
    Session s = run(c.input);
    EXPECT_EQ(picked, c.picked) << c.input;
    EXPECT_NE(s.out.find("Which one?\n  1. Steam  /a  C:\\G\\\n  2. Lutris  /b  C:\\G\\\n  3. Wine"),
              std::string::npos)
        << s.out;
    EXPECT_EQ(s.out.find("Please answer a number from 1 to 3, or e.") != std::string::npos, c.asked_again)
        << c.input;
  }
}

// The three styles map to the marks (!), (i) and (x), and CR LF in the text becomes a plain line
// end.
TEST(TerminalMessageBox, ShowsCaptionIconAndTextWithoutWaitingOnAPipe) {
  FILE* in = std::tmpfile();
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  std::fputs("left for the next reader\n", in);
  std::rewind(in);
  TerminalStreams streams{in, out, err, false, false};
  terminal_message_box(streams, "Error", "Cannot find installed game path.", MB_STYLE_EXCLAMATION);
  terminal_message_box(streams, "Warning", "Line one\r\nline two", MB_STYLE_INFORMATION);
  terminal_message_box(streams, "Oops", "Dialog box failed!", MB_STYLE_ERROR);
  EXPECT_EQ(contents(err),
            "\n(!) Error\nCannot find installed game path.\n"
            "\n(i) Warning\nLine one\nline two\n"
            "\n(x) Oops\nDialog box failed!\n");
  // The input is still at its start, so a box on a pipe takes nothing meant for a later prompt.
  EXPECT_EQ(std::ftell(in), 0L);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
}

TEST(TerminalMessageBox, WaitsForEnterOnATerminal) {
  FILE* in = std::tmpfile();
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  std::fputs("\nnext\n", in);
  std::rewind(in);
  TerminalStreams streams{in, out, err, true, true};
  terminal_message_box(streams, "Error", "Cannot find installed game path.", MB_STYLE_EXCLAMATION);
  EXPECT_NE(contents(err).find("Press Enter to continue."), std::string::npos);
  // Drops an end-of-file mark the stream may carry, which could make the next read fail although
  // text is left.
  std::clearerr(in);
  EXPECT_EQ(std::fgetc(in), 'n');  // exactly one line was taken
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
}

// Unlike the message box, this one reads its answer even when neither stream is a terminal. Enter
// means retry, but the end of input cancels, so a script without answers can't loop for ever.
TEST(TerminalRetryBox, ReadsTheAnswerFromAnyInputAndCancelsAtItsEnd) {
  struct Case {
    const char* input;
    bool retry;
    int questions;  // how many times it asked
  } cases[] = {
      {"\n", true, 1}, {"r\n", true, 1}, {" Retry \n", true, 1}, {"c\n", false, 1},
      {"cancel\n", false, 1}, {"", false, 1}, {"what\nc\n", false, 2},
  };
  for (const Case& c : cases) {
    FILE* in = std::tmpfile();
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    std::fputs(c.input, in);
    std::rewind(in);
    TerminalStreams streams{in, out, err, false, false};
    EXPECT_EQ(terminal_retry_box(streams, "Quillmoor Patch", "Another installation is running."), c.retry)
        << c.input;
    const std::string shown = contents(err);
    // Searching backwards from position 0 can match only at the very start, so this tests how the
    // text begins.
    EXPECT_EQ(shown.rfind("\n(!) Quillmoor Patch\nAnother installation is running.\n", 0), 0u) << shown;
    // Counts the prompts shown: "what" is refused and "c" then accepted, which makes two, while an
    // accepted first answer makes one.
    size_t asked = 0;
    for (size_t at = shown.find("Retry or Cancel? [R/c] "); at != std::string::npos;
         at = shown.find("Retry or Cancel? [R/c] ", at + 1))
      ++asked;
    EXPECT_EQ(asked, static_cast<size_t>(c.questions)) << c.input;
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
  }
}

}  // namespace
