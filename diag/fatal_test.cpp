#include "diag/fatal.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diag/debug_console.h"
#include "diag/message_box.h"
#include "diag/process.h"
#include "tests/support/console_screen.h"

namespace {

using testing::ExitedWithCode;
using testing::HasSubstr;
using testing::Not;

// Shows a box as one line on standard error with its caption, style and the
// error flags at that moment; CR and LF are spelt out so that a pattern can
// match them on both targets.
void spelt_out_box(const char* caption, const char* text, unsigned style) {
  std::string shown;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\r') {
      shown += "<CR>";
    } else if (*p == '\n') {
      shown += "<LF>";
    } else {
      shown += *p;
    }
  }
  std::fprintf(stderr, "box[%s|0x%02x|flags=%u|length=%u]: %s\n", caption, style, Error_Flags,
               static_cast<unsigned>(std::strlen(text)), shown.c_str());
  std::fflush(stderr);
}

// A box that itself runs into a fatal error.
void failing_box(const char*, const char*, unsigned) { Fatal_Error("failed while showing the box"); }

// A box that leaves a mark on the debug console, to show whether one was shown.
void console_box(const char* caption, const char*, unsigned) {
  Write_Debug_Console("\nBOX SHOWN: ");
  Write_Debug_Console(caption);
}

class FatalErrorTest : public testing::Test {
 protected:
  void TearDown() override {
    set_environment_variable("DUAL_MONITOR", nullptr);
    set_environment_variable("QM_CONSOLE_FILE", nullptr);
    if (!console_file_.empty()) std::remove(console_file_.c_str());
  }
  // Switches the debug console on for the process under test. The console
  // is not touched here, so a death test's child probes it itself.
  void use_console(const char* name) {
    console_file_ = console_file_for_test(name);
    std::remove(console_file_.c_str());
    set_environment_variable("QM_CONSOLE_FILE", console_file_.c_str());
    set_environment_variable("DUAL_MONITOR", "1");
  }
  std::string screen() { return console_screen_text(console_file_, 80, 25); }

  std::string console_file_;
};

TEST_F(FatalErrorTest, ShowsTheErrorBoxAndExitsWith10) {
  EXPECT_EXIT(
      {
        set_message_box_presenter(spelt_out_box);
        Fatal_Error("Cannot find installed game path.");
      },
      ExitedWithCode(EXIT_FATAL), "box\\[Error\\|0x30\\|flags=1\\|length=32\\]: Cannot find installed game path\\.");
  // The application's hook runs just before the box.
  EXPECT_EXIT(Fatal_Error("Cannot open %s", "UPDATE.PL"), ExitedWithCode(10),
              "Prepare_Error_Box\\(1\\)\\s+Error: Cannot open UPDATE\\.PL");
  EXPECT_EXIT(
      {
        set_message_box_presenter(spelt_out_box);
        Fatal_Error("line one\nline %d", 2);
      },
      ExitedWithCode(10), "\\]: line one<CR><LF>line 2");
}

TEST_F(FatalErrorTest, LongMessagesAreCutToTheBuffer) {
  EXPECT_EXIT(
      {
        set_message_box_presenter(spelt_out_box);
        Fatal_Error("%3000s", "end");
      },
      ExitedWithCode(10), "length=2047\\]");
}

TEST_F(FatalErrorTest, HeapCheckFlagIsNotReentry) {
  EXPECT_EXIT(
      {
        set_message_box_presenter(spelt_out_box);
        Error_Flags = 2;
        Fatal_Error("Heap block corrupt");
      },
      ExitedWithCode(10), "box\\[Error\\|0x30\\|flags=3\\|");
}

TEST_F(FatalErrorTest, EchoesOnTheDebugConsole) {
  use_console("fatal-echo");
  EXPECT_EXIT(
      {
        set_message_box_presenter(spelt_out_box);
        Fatal_Error("Bad %s\n", "thing");
      },
      ExitedWithCode(10), "\\]: Bad thing<CR><LF>");
  EXPECT_EQ(screen().substr(0, 18), "\n\nError:\nBad thing");
}

TEST_F(FatalErrorTest, ReentryEndsAtOnceWith15) {
  // A bad directive in the message is found while the message is formatted
  // for the first time.
  use_console("fatal-reentry");
  EXPECT_EXIT(
      {
        set_message_box_presenter(console_box);
        Fatal_Error("outer %Fd", 1);
      },
      ExitedWithCode(EXIT_FATAL_REENTERED), "");
  std::string shown = screen();
  EXPECT_THAT(shown, HasSubstr("Error:\n"));
  EXPECT_THAT(shown, HasSubstr("\n\nEntered error a 2nd time with:\nFar type lengths not implemented."));
  EXPECT_THAT(shown, Not(HasSubstr("BOX SHOWN")));

  // Without a console the bad directive is found all the same, before any
  // box is shown.
  set_environment_variable("DUAL_MONITOR", nullptr);
  EXPECT_EXIT(
      {
        set_message_box_presenter([](const char*, const char*, unsigned) { exit_process(99); });
        Fatal_Error("outer %Fd", 1);
      },
      ExitedWithCode(EXIT_FATAL_REENTERED), "");
  set_environment_variable("DUAL_MONITOR", "1");

  // A fatal error raised while the box is up.
  std::remove(console_file_.c_str());
  EXPECT_EXIT(
      {
        set_message_box_presenter(failing_box);
        Fatal_Error("first");
      },
      ExitedWithCode(15), "");
  shown = screen();
  EXPECT_THAT(shown, HasSubstr("Error:\nfirst"));
  EXPECT_THAT(shown, HasSubstr("Entered error a 2nd time with:\nfailed while showing the box"));
}

void fail_in_worker(void*) { Fatal_Error("worker %d failed\n", 7); }

TEST_F(FatalErrorTest, WorkerThreadPassesItsErrorToTheErrorThread) {
  use_console("fatal-handoff");
  EXPECT_EXIT(
      {
        set_message_box_presenter(spelt_out_box);
        Set_Error_Thread(current_thread_id());
        uint32_t code = run_thread(fail_in_worker, nullptr);
        // Only the worker ended; the message waits in Error_Text.
        if (code != EXIT_ERROR_PASSED) exit_process(3);
        if (std::strcmp(Error_Text, "worker 7 failed\r\n") != 0) exit_process(4);
        if (Error_Flags != 1) exit_process(5);
        Finish_Error();
      },
      ExitedWithCode(10), "box\\[Error \\(Finish\\)\\|0x30\\|flags=1\\|length=17\\]: worker 7 failed<CR><LF>");
  EXPECT_THAT(screen(), HasSubstr("Error:\nworker 7 failed\n\nPassing error to error thread"));
}

TEST_F(FatalErrorTest, ErrorThreadShowsItsOwnError) {
  EXPECT_EXIT(
      {
        set_message_box_presenter(spelt_out_box);
        Set_Error_Thread(current_thread_id());
        Fatal_Error("in the error thread");
      },
      ExitedWithCode(10), "box\\[Error\\|0x30\\|flags=1\\|length=19\\]: in the error thread");
}

TEST(SetErrorThread, ReturnsThePreviousId) {
  EXPECT_EQ(Set_Error_Thread(42), 0u);
  EXPECT_EQ(Set_Error_Thread(7), 42u);
  EXPECT_EQ(Set_Error_Thread(0), 7u);
  EXPECT_EQ(Error_Thread_Id, 0u);
}

struct ShownBox {
  std::string caption, text;
  unsigned style = 0;
  int count = 0;
};
ShownBox g_shown;

void recording_box(const char* caption, const char* text, unsigned style) {
  g_shown.caption = caption;
  g_shown.text = text;
  g_shown.style = style;
  ++g_shown.count;
}

TEST_F(FatalErrorTest, WarningShowsABoxAndReturns) {
  use_console("warning");
  ASSERT_EQ(Debug_Console_Active(), 1);
  MessageBoxPresenter before = set_message_box_presenter(recording_box);
  g_shown = ShownBox();
  testing::internal::CaptureStderr();
  Show_Warning("Drive %s not ready\n", "D:");
  std::string err = testing::internal::GetCapturedStderr();
  Show_Warning("%3000s", "x");
  set_message_box_presenter(before);

  EXPECT_EQ(g_shown.count, 2);
  EXPECT_EQ(g_shown.caption, "Warning");
  EXPECT_EQ(g_shown.style, MB_STYLE_INFORMATION);
  EXPECT_EQ(g_shown.text.size(), 2047u);
  EXPECT_EQ(Error_Flags, 0);
  EXPECT_THAT(err, Not(HasSubstr("Prepare_Error_Box")));
  EXPECT_EQ(screen(), std::string(24, '\n'));  // nothing on the console
  reset_debug_console();
}

TEST(MessageBox, PresenterCanBeReplacedAndRestored) {
  MessageBoxPresenter before = set_message_box_presenter(recording_box);
  g_shown = ShownBox();
  show_message_box("Caption", "Text", MB_STYLE_EXCLAMATION);
  EXPECT_EQ(g_shown.count, 1);
  EXPECT_EQ(g_shown.text, "Text");
  EXPECT_EQ(set_message_box_presenter(nullptr), recording_box);
  EXPECT_EQ(set_message_box_presenter(before), platform_message_box);
}

}  // namespace
