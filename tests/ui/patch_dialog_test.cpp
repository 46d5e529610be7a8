/*
 * Drives Patch_Dialog_Proc with plain message numbers and no real window. RecordingHost turns what
 * the procedure does to its window into lines of text, and fake install and uninstall runs count
 * their calls, so a test compares the whole sequence. The dialog has two states, told apart by the
 * global Install_Done: Ready while it is false, Done once a run has ended. Notes, icon, font and
 * runs are globals too, which the fixture sets before a test and clears afterwards.
 */
#include "installer/ui/patch_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the dialog procedure does to its window, in order.
class RecordingHost : public DialogHost {
 public:
  std::vector<std::string> calls;
  // No case ends the dialog with -100, so finding it here means that end_dialog was not called.
  intptr_t result = -100;
  int ended = 0;

  intptr_t send_item_message(int id, unsigned message, uintptr_t wparam, intptr_t lparam) override {
    calls.push_back("send " + std::to_string(id) + " " + std::to_string(message) + " " + std::to_string(wparam) +
                    " " + std::to_string(lparam));
    return 0;
  }
  void show_item(int id, bool visible) override {
    calls.push_back((visible ? "show " : "hide ") + std::to_string(id));
  }
  void set_item_text(int id, const char* text) override {
    calls.push_back("text " + std::to_string(id) + " " + text);
  }
  void set_caption(const char* text) override { calls.push_back(std::string("caption ") + text); }
  void set_class_icon(const void* icon) override {
    // The icon is compared by address alone; a pointer other than icon_token's is logged as "icon
    // ?" and fails the comparison of the calls.
    calls.push_back(icon == &icon_token ? "icon" : "icon ?");
  }
  void end_dialog(intptr_t r) override {
    ++ended;
    result = r;
    calls.push_back("end " + std::to_string(r));
  }
  static int icon_token;
};
int RecordingHost::icon_token;
int font_token;

int install_calls;
DialogHost* install_window;
const char* install_failure;

const char* fake_install(DialogHost* window) {
  ++install_calls;
  install_window = window;
  // Leaves a mark in the host's calls, so a test can see that the run happened after the bar was
  // shown and before it was hidden.
  window->send_item_message(IDC_PROGRESS, PBM_SETPOS_MSG, 0, 0);
  return install_failure;
}

class PatchDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Program_Icon = &RecordingHost::icon_token;
    Title_Font = &font_token;
    Release_Notes = notes;
    // Puts the dialog in Ready; were it left true by an earlier test, Install would close the
    // dialog instead of running.
    Install_Done = false;
    install_calls = 0;
    install_window = nullptr;
    install_failure = nullptr;
    // Set_Install_Run hands back the run it replaces, which TearDown reinstalls.
    previous_ = Set_Install_Run(fake_install);
  }
  void TearDown() override {
    Set_Install_Run(previous_);
    Release_Notes = nullptr;
    Program_Icon = Title_Font = nullptr;
    Install_Done = false;
  }
  bool command(uintptr_t wparam) { return Patch_Dialog_Proc(&host, WM_COMMAND_MSG, wparam, 0); }

  char notes[32] = "Fixes:\r\n1. Stuff\r\n";
  RecordingHost host;
  InstallRun previous_ = nullptr;
};

TEST_F(PatchDialogTest, InitDialogFillsTheDialogInOrder) {
  EXPECT_TRUE(Patch_Dialog_Proc(&host, WM_INITDIALOG_MSG, 0, 0));
  std::vector<std::string> expected = {
      "icon",
      "send 150 48 " + std::to_string(reinterpret_cast<uintptr_t>(&font_token)) + " 0",
      "text 150 Quillmoor Patch Version: 1.10",
      "caption Quillmoor Patch",
      "text 200 Fixes:\r\n1. Stuff\r\n",
      "text 400 Installation complete.",
  };
  EXPECT_EQ(host.calls, expected);
}

TEST_F(PatchDialogTest, MissingNotesLeaveTheNotesEmpty) {
  Release_Notes = nullptr;
  Patch_Dialog_Proc(&host, WM_INITDIALOG_MSG, 0, 0);
  // Entry 4 is the notes text: icon, font, title text and caption come before it. A null
  // Release_Notes must arrive as an empty text.
  EXPECT_EQ(host.calls[4], "text 200 ");
}

TEST_F(PatchDialogTest, InstallRunsOnceBetweenShowingAndHidingTheProgressBar) {
  Patch_Dialog_Proc(&host, WM_INITDIALOG_MSG, 0, 0);
  host.calls.clear();
  EXPECT_TRUE(command(IDC_INSTALL));
  // The notes and the Install button go before the bar appears. "send 300 1026 0 0" is
  // fake_install's own PBM_SETPOS_MSG, the proof that the run falls between show and hide.
  std::vector<std::string> expected = {"hide 200", "hide 101", "show 300", "send 300 1026 0 0",
                                       "hide 300", "show 400"};
  EXPECT_EQ(host.calls, expected);
  EXPECT_EQ(install_calls, 1);
  EXPECT_EQ(install_window, &host);
  EXPECT_TRUE(Install_Done);
  EXPECT_EQ(host.ended, 0);
}

TEST_F(PatchDialogTest, AFailedRunShowsItsTextInPlaceOfTheCompletionText) {
  install_failure = "The game directory can't be written.";
  command(IDC_INSTALL);
  // Looks at the last three calls only. The failure text must be set before item 400 is shown, or
  // the completion text would be seen first.
  std::vector<std::string> tail(host.calls.end() - 3, host.calls.end());
  std::vector<std::string> expected = {"text 400 The game directory can't be written.", "hide 300", "show 400"};
  EXPECT_EQ(tail, expected);
  EXPECT_TRUE(Install_Done);
}

TEST_F(PatchDialogTest, CommandsInEachState) {
  struct Case {
    const char* name;
    bool done;
    uintptr_t wparam;
    bool handled;
    int installs;
    intptr_t result;  // -100: the dialog goes on
  };
  // The low 16 bits of wparam name the control and the high 16 bits carry a notification code. (5
  // << 16) | 101 is 327781 and must still count as Install, which is 101.
  const Case cases[] = {
      {"Exit in Ready", false, IDC_EXIT, true, 0, 0},
      {"Exit in Done", true, IDC_EXIT, true, 0, 0},
      {"Install in Done closes with 1", true, IDC_INSTALL, true, 0, 1},
      {"notification code is ignored", false, (5u << 16) | IDC_INSTALL, true, 1, -100},
      {"Exit with a notification code", true, (1u << 16) | IDC_EXIT, true, 0, 0},
      {"other command in Ready", false, 1, false, 0, -100},
      {"other command in Done", true, 400, false, 0, -100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the call counts for this case. It also clears Install_Done, so the case's own state
    // has to be assigned after it.
    SetUp();
    RecordingHost fresh;
    Install_Done = c.done;
    EXPECT_EQ(Patch_Dialog_Proc(&fresh, WM_COMMAND_MSG, c.wparam, 0), c.handled);
    EXPECT_EQ(install_calls, c.installs);
    EXPECT_EQ(fresh.result, c.result);
    // The count catches a dialog that is ended twice, which the result alone would not show.
    EXPECT_EQ(fresh.ended, c.result == -100 ? 0 : 1);
  }
}

TEST_F(PatchDialogTest, OtherMessagesAreNotHandled) {
  for (unsigned message : {0x0000u, 0x0010u, 0x0030u, 0x0112u}) {
    // IDC_INSTALL is passed as wparam on purpose: a procedure that looked at the control before
    // the message would start an install here.
    EXPECT_FALSE(Patch_Dialog_Proc(&host, message, IDC_INSTALL, 0)) << message;
  }
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(install_calls, 0);
}

int uninstall_calls;
const char* fake_uninstall(DialogHost* window) {
  ++uninstall_calls;
  window->send_item_message(IDC_DONE_TEXT, 0, 0, 0);  // marks when it ran
  return "The patch was removed.";
}

// Offered when the program set an undo: the button shows in Ready, and
// either way out of Ready takes it away; the undo's text stands in Done.
TEST_F(PatchDialogTest, UninstallIsOfferedOnlyWithAnUndoAndEndsInDoneWithItsText) {
  // Reset here because SetUp knows nothing of the uninstall run or its counter.
  uninstall_calls = 0;
  Set_Uninstall_Run(fake_uninstall);
  Patch_Dialog_Proc(&host, WM_INITDIALOG_MSG, 0, 0);
  EXPECT_EQ(host.calls.back(), "show 102");
  host.calls.clear();
  EXPECT_TRUE(command(IDC_UNINSTALL));
  // An undo shows no progress bar. Item 400 first says that the removal is under way and is made
  // visible, then the run leaves its mark, and the run's returned text replaces the first one.
  std::vector<std::string> expected = {"hide 200", "hide 101", "hide 102",         "text 400 Removing the patch...",
                                       "show 400", "send 400 0 0 0", "text 400 The patch was removed."};
  EXPECT_EQ(host.calls, expected);
  EXPECT_EQ(uninstall_calls, 1);
  EXPECT_EQ(install_calls, 0);
  EXPECT_TRUE(Install_Done);
  // Done: neither button runs anything again; each closes with 1.
  for (uintptr_t id : {IDC_UNINSTALL, IDC_INSTALL}) {
    RecordingHost done;
    EXPECT_TRUE(Patch_Dialog_Proc(&done, WM_COMMAND_MSG, id, 0));
    EXPECT_EQ(done.result, 1);
  }
  EXPECT_EQ(uninstall_calls, 1);

  // The state lives in this global and not in the host, so clearing it is enough to put the same
  // dialog back in Ready.
  Install_Done = false;
  host.calls.clear();
  command(IDC_INSTALL);
  // The first four calls show that Install also takes the Uninstall button away before the bar
  // appears.
  EXPECT_EQ(std::vector<std::string>(host.calls.begin(), host.calls.begin() + 4),
            (std::vector<std::string>{"hide 200", "hide 101", "hide 102", "show 300"}));

  // Without an undo the dialog is the one it always was, and the command
  // is not its.
  Set_Uninstall_Run(nullptr);
  // The fixture leaves the uninstall run alone, so the null set above is also what later tests
  // start from.
  Install_Done = false;
  RecordingHost plain;
  Patch_Dialog_Proc(&plain, WM_INITDIALOG_MSG, 0, 0);
  EXPECT_EQ(plain.calls.back(), "text 400 Installation complete.");
  EXPECT_FALSE(Patch_Dialog_Proc(&plain, WM_COMMAND_MSG, IDC_UNINSTALL, 0));
  EXPECT_EQ(uninstall_calls, 1);
}

TEST_F(PatchDialogTest, SecondInstallClosesInsteadOfInstallingAgain) {
  // The first command runs the install and moves the dialog to Done; the same command then closes
  // it with 1.
  command(IDC_INSTALL);
  EXPECT_TRUE(command(IDC_INSTALL));
  EXPECT_EQ(install_calls, 1);
  EXPECT_EQ(host.result, 1);
}

}  // namespace
