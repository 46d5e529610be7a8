#include "installer/ui/terminal_front_end.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "diag/message_box.h"

namespace {

int install_calls;
const char* install_failure;

// Steps the bar the way the install run does for four members.
const char* four_member_install(DialogHost* window) {
  ++install_calls;
  window->send_item_message(IDC_PROGRESS, PBM_SETPOS_MSG, 0, 0);
  window->send_item_message(IDC_PROGRESS, PBM_SETRANGE_MSG, 0, (4 << 16) | 1);
  for (int i = 0; i < 4; ++i) window->send_item_message(IDC_PROGRESS, PBM_DELTAPOS_MSG, 1, 0);
  return install_failure;
}

std::string contents(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

struct Session {
  std::string out, err;
  intptr_t result;
};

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

class TerminalFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    Release_Notes = notes;
    Install_Done = false;
    install_calls = 0;
    install_failure = nullptr;
    previous_ = Set_Install_Run(four_member_install);
  }
  void TearDown() override {
    Set_Install_Run(previous_);
    Release_Notes = nullptr;
    Install_Done = false;
  }
  char notes[40] = "Patch 1.10\r\n1. Fixed the bridge.";
  InstallRun previous_ = nullptr;
};

TEST_F(TerminalFrontEnd, InstallThroughAPipe) {
  Session s = run("i\n\n");
  EXPECT_EQ(s.result, 0);
  EXPECT_EQ(install_calls, 1);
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

TEST_F(TerminalFrontEnd, AnswersThatLeaveTheGameAlone) {
  for (const char* input : {"e\n", "EXIT\n", "  q \n", "", "e"}) {
    SCOPED_TRACE(input);
    SetUp();
    Session s = run(input);
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(install_calls, 0);
    EXPECT_EQ(s.out.find("Installation complete."), std::string::npos);
  }
}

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

TEST_F(TerminalFrontEnd, BarRedrawsInPlaceOnATerminal) {
  Session s = run("i\n\n", true);
  EXPECT_EQ(s.out.find("Progress:"), std::string::npos);
  size_t full = s.out.find("\r[########################################] 100%\n");
  ASSERT_NE(full, std::string::npos) << s.out;
  EXPECT_NE(s.out.find("\r[#############...........................]  33%"), std::string::npos);
  EXPECT_LT(full, s.out.find("Installation complete."));
}

TEST_F(TerminalFrontEnd, FailureTextTakesThePlaceOfTheCompletionText) {
  install_failure = "Some files could not be written.";
  Session s = run("i\n\n");
  EXPECT_NE(s.out.find("Some files could not be written.\n"), std::string::npos);
  EXPECT_EQ(s.out.find("Installation complete."), std::string::npos);
}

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
  std::clearerr(in);
  EXPECT_EQ(std::fgetc(in), 'n');  // exactly one line was taken
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
