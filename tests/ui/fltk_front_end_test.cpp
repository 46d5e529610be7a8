// The FLTK dialog on a virtual X server: the window is laid out from the
// program's own template and picture, and keys typed through the X server
// (xdotool) drive it.
#include <gtest/gtest.h>

#include "installer/ui/posix/fltk_front_end.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "installer/ui/dialog_template.h"
#include "resources/resource_lookup.h"
#include "tests/support/scoped_env.h"

namespace {

Fl_Widget* control(Fl_Window* window, long id) {
  for (int i = 0; i < window->children(); ++i) {
    if (window->child(i)->argument() == id) return window->child(i);
  }
  return nullptr;
}

Fl_Window* dialog_window() {
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
    if (control(w, IDC_INSTALL)) return w;
  }
  return nullptr;
}

// Types keys into the window through the X server, as a person would.
void type_keys(Fl_Window* window, const char* keys) {
  // The window may still be only in this client's request buffer (a step can
  // run before the event loop has flushed it); another client that names it
  // before the server has made it fails.
  XSync(fl_display, False);
  // Without a window manager nothing holds the input focus, which xdotool
  // remarks on; the keys arrive all the same.
  std::string command = "xdotool key --window " + std::to_string(fl_xid(window)) + " " + keys + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << command;
    window->hide();  // the keys will not come: end the dialog instead of waiting
  }
}

// Steps of a scripted session, each retried every 50 ms until it reports
// that it is done; a step that never is ends the dialog after 10 s.
struct Script {
  std::vector<std::function<bool()>> steps;
  size_t next = 0;
  int tries = 0;
  bool timed_out = false;

  static void tick(void* self) {
    auto* s = static_cast<Script*>(self);
    if (s->next >= s->steps.size()) return;
    if (s->steps[s->next]()) {
      ++s->next;
      s->tries = 0;
      if (s->next >= s->steps.size()) return;
    } else if (++s->tries > 200) {
      s->timed_out = true;
      if (Fl_Window* w = dialog_window()) w->hide();
      return;
    }
    Fl::repeat_timeout(0.05, tick, self);
  }
  void start() { Fl::add_timeout(0.05, tick, this); }
  ~Script() { Fl::remove_timeout(tick, this); }
};

// Runs first, before anything else has opened the display.
TEST(FltkDisplay, TheConnectionThatAnsweredStaysOpenForTheWindow) {
  ASSERT_EQ(fl_display, nullptr);
  ASSERT_TRUE(fltk_display_answers());
  Display* probed = fl_display;
  EXPECT_NE(probed, nullptr);
  EXPECT_TRUE(fltk_display_answers());
  EXPECT_EQ(fl_display, probed);
}

// A picture of the window as it stands, into the test run's screenshots
// when it keeps them. The program holds the thread while it installs, but
// what it has drawn is on the screen.
void save_screenshot(Fl_Window* window, const char* name) {
  const char* dir = std::getenv("QM_SHOTS");
  if (!dir || !window) return;
  XSync(fl_display, False);
  std::string command = "import -window " + std::to_string(fl_xid(window)) + " " + dir + "/" + name + " 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

int progress_seen_visible;
int notes_seen_hidden;
int install_calls;

const char* watched_install(DialogHost* window) {
  ++install_calls;
  Fl_Window* w = dialog_window();
  window->send_item_message(IDC_PROGRESS, PBM_SETPOS_MSG, 0, 0);
  window->send_item_message(IDC_PROGRESS, PBM_SETRANGE_MSG, 0, (3 << 16) | 1);
  for (int i = 0; i < 3; ++i) {
    window->send_item_message(IDC_PROGRESS, PBM_DELTAPOS_MSG, 1, 0);
    if (i == 0) save_screenshot(w, "fltk-installing.png");  // half way
  }
  if (w && control(w, IDC_PROGRESS)->visible()) ++progress_seen_visible;
  if (w && !control(w, IDC_NOTES)->visible()) ++notes_seen_hidden;
  auto* bar = w ? dynamic_cast<Fl_Progress*>(control(w, IDC_PROGRESS)) : nullptr;
  EXPECT_NE(bar, nullptr) << "the progress control is not a progress bar";
  if (bar) {
    EXPECT_EQ(bar->value(), 3.0f);
    EXPECT_EQ(bar->maximum(), 3.0f);
  }
  return nullptr;
}

// The commands that reached the dialog procedure, in order.
std::vector<int> commands;
bool recording_proc(DialogHost* window, unsigned message, uintptr_t wparam, intptr_t lparam) {
  if (message == WM_COMMAND_MSG) commands.push_back(static_cast<int>(wparam & 0xFFFF));
  return Patch_Dialog_Proc(window, message, wparam, lparam);
}

class FltkFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fltk_display_answers()) << "these tests need an X display";
    uint32_t size = 0;
    resources_.dialog_template = find_resource(RESOURCE_TYPE_DIALOG, 101, &size);
    resources_.dialog_template_size = size;
    ASSERT_NE(resources_.dialog_template, nullptr);
    size = 0;
    resources_.bitmap = find_resource(RESOURCE_TYPE_BITMAP, 112, &size);
    resources_.bitmap_size = size;
    ASSERT_NE(resources_.bitmap, nullptr);
    Release_Notes = notes_;
    Install_Done = false;
    Title_Font = fltk_create_title_font();
    install_calls = progress_seen_visible = notes_seen_hidden = 0;
    previous_ = Set_Install_Run(watched_install);
  }
  void TearDown() override {
    Set_Install_Run(previous_);
    Release_Notes = nullptr;
    Install_Done = false;
  }

  FltkDialogResources resources_;
  char notes_[48] = "Release notes\r\n1. The ferry sails again.\r\n";
  InstallRun previous_ = nullptr;
};

bool has_focus(long id) { return Fl::focus() && Fl::focus()->argument() == id && Fl::focus()->visible(); }

TEST_F(FltkFrontEnd, LayoutTextsAndAnInstallDrivenByKeys) {
  Script script;
  script.steps = {
      [&] {
        Fl_Window* w = dialog_window();
        if (!w || !w->shown() || !has_focus(IDC_INSTALL)) return false;
        EXPECT_STREQ(w->label(), "Quillmoor Patch");
        EXPECT_STREQ(control(w, IDC_TITLE)->label(), "Quillmoor Patch Version: 1.10");
        EXPECT_EQ(control(w, IDC_TITLE)->labelfont(), FL_HELVETICA_BOLD_ITALIC);
        auto* notes = dynamic_cast<Fl_Text_Display*>(control(w, IDC_NOTES));
        EXPECT_TRUE(notes && notes->visible());
        if (notes) {
          char* text = notes->buffer()->text();
          EXPECT_STREQ(text, "Release notes\n1. The ferry sails again.\n");
          free(text);
        }
        EXPECT_FALSE(control(w, IDC_PROGRESS)->visible());
        EXPECT_FALSE(control(w, IDC_DONE_TEXT)->visible());
        EXPECT_STREQ(control(w, IDC_DONE_TEXT)->label(), "Installation complete.");

        // Every control sits where the template puts it, in the dialog
        // font's base units.
        fl_font(FL_HELVETICA, 11);
        int bx = dialog_base_unit_x(static_cast<int>(fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") + 0.5));
        int by = fl_height();
        PixelRect frame = dialog_units_to_pixels(5, 15, 351, 168, bx, by);
        EXPECT_EQ(w->w(), frame.w);
        EXPECT_EQ(w->h(), frame.h);
        PixelRect install = dialog_units_to_pixels(220, 145, 60, 15, bx, by);
        Fl_Widget* b = control(w, IDC_INSTALL);
        EXPECT_EQ(b->x(), install.x);
        EXPECT_EQ(b->y(), install.y);
        EXPECT_EQ(b->w(), install.w);
        EXPECT_EQ(b->h(), install.h);
        PixelRect notes_rect = dialog_units_to_pixels(95, 35, 245, 90, bx, by);
        EXPECT_EQ(control(w, IDC_NOTES)->w(), notes_rect.w);
        EXPECT_EQ(control(w, IDC_NOTES)->h(), notes_rect.h);
        PixelRect bar_rect = dialog_units_to_pixels(95, 105, 251, 15, bx, by);
        Fl_Widget* bar = control(w, IDC_PROGRESS);
        EXPECT_NE(dynamic_cast<Fl_Progress*>(bar), nullptr) << "the progress control is not a progress bar";
        EXPECT_EQ(bar->x(), bar_rect.x);
        EXPECT_EQ(bar->y(), bar_rect.y);
        EXPECT_EQ(bar->w(), bar_rect.w);
        EXPECT_EQ(bar->h(), bar_rect.h);
        // The picture keeps its own size inside its sunken border.
        Fl_Widget* picture = w->child(3);
        EXPECT_EQ(picture->w(), 121 + 4);
        EXPECT_EQ(picture->h(), 219 + 4);
        EXPECT_NE(picture->image(), nullptr);
        type_keys(w, "Tab");
        return true;
      },
      [&] {
        if (!has_focus(IDC_EXIT)) return false;
        type_keys(dialog_window(), "Tab");
        return true;
      },
      [&] {
        if (!has_focus(IDC_NOTES)) return false;  // the notes are a tab stop; the statics are not
        type_keys(dialog_window(), "Tab");
        return true;
      },
      [&] {
        if (!has_focus(IDC_INSTALL)) return false;  // round to the first again
        type_keys(dialog_window(), "Return");
        return true;
      },
      [&] {
        Fl_Window* w = dialog_window();
        if (!Install_Done) return false;
        EXPECT_TRUE(control(w, IDC_DONE_TEXT)->visible());
        EXPECT_FALSE(control(w, IDC_PROGRESS)->visible());
        EXPECT_FALSE(control(w, IDC_INSTALL)->visible());
        EXPECT_FALSE(control(w, IDC_NOTES)->visible());
        EXPECT_TRUE(has_focus(IDC_EXIT));
        type_keys(w, "Return");  // Enter on the focused "Exit"
        return true;
      },
  };
  script.start();
  intptr_t result = run_fltk_dialog(resources_, Patch_Dialog_Proc);
  EXPECT_FALSE(script.timed_out) << "stuck at step " << script.next;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(install_calls, 1);
  EXPECT_EQ(progress_seen_visible, 1);
  EXPECT_EQ(notes_seen_hidden, 1);
}

// What a window manager sends when the user presses the caption's close box.
void press_close_box(Fl_Window* window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = fl_xid(window);
  event.xclient.message_type = XInternAtom(fl_display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(fl_display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(fl_display, fl_xid(window), False, NoEventMask, &event);
  XFlush(fl_display);
}

// The scale comes from GDK_SCALE, else QT_SCALE_FACTOR, else Xft.dpi; a
// text that is not a number says nothing, and the scale stays within 1 to 4.
TEST(FltkScreenScale, TheDesktopsSettingsInTurn) {
  struct Case {
    const char *gdk, *qt, *dpi;
    double scale;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 1},  {"2", "1.5", "144", 2},   {nullptr, "1.5", "192", 1.5},
      {nullptr, nullptr, "192", 2},    {"", "", "120", 1.25},    {"two", nullptr, "192", 2},
      {nullptr, nullptr, "72", 1},     {"0", "-1", nullptr, 1},  {"8", nullptr, nullptr, 4},
      {nullptr, "nan", "96x", 1},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(screen_scale_of(c.gdk, c.qt, c.dpi), c.scale)
        << (c.gdk ? c.gdk : "-") << " " << (c.qt ? c.qt : "-") << " " << (c.dpi ? c.dpi : "-");
}

// On a screen of twice the density the window is laid out in the dialog
// font of twice the size, the heading's font is twice as large, and the
// picture is twice as wide and high inside the same frame.
TEST_F(FltkFrontEnd, AtTwiceTheScaleLayoutFontsAndPictureAreTwiceAsLarge) {
  ScopedEnv scale("GDK_SCALE", "2");
  Title_Font = fltk_create_title_font();
  Script script;
  script.steps = {[&] {
    Fl_Window* w = dialog_window();
    if (!w || !w->shown() || !has_focus(IDC_INSTALL)) return false;
    fl_font(FL_HELVETICA, 22);
    const int bx = dialog_base_unit_x(static_cast<int>(fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") + 0.5));
    const int by = fl_height();
    const PixelRect frame = dialog_units_to_pixels(5, 15, 351, 168, bx, by);
    EXPECT_EQ(w->w(), frame.w);
    EXPECT_EQ(w->h(), frame.h);
    EXPECT_GT(w->w(), 2 * 600);
    const PixelRect install = dialog_units_to_pixels(220, 145, 60, 15, bx, by);
    EXPECT_EQ(control(w, IDC_INSTALL)->x(), install.x);
    EXPECT_EQ(control(w, IDC_INSTALL)->w(), install.w);
    EXPECT_EQ(control(w, IDC_INSTALL)->labelsize(), 22);
    EXPECT_EQ(control(w, IDC_TITLE)->labelsize(), 44);
    auto* notes = dynamic_cast<Fl_Text_Display*>(control(w, IDC_NOTES));
    EXPECT_TRUE(notes != nullptr && notes->textsize() == 22 && notes->scrollbar_width() == 32);
    Fl_Widget* picture = w->child(3);
    EXPECT_EQ(picture->w(), 2 * 121 + 4);
    EXPECT_EQ(picture->h(), 2 * 219 + 4);
    EXPECT_TRUE(picture->image() != nullptr && picture->image()->w() == 242 && picture->image()->h() == 438);
    type_keys(w, "Escape");
    return true;
  }};
  script.start();
  EXPECT_EQ(run_fltk_dialog(resources_, Patch_Dialog_Proc), 0);
  EXPECT_FALSE(script.timed_out);
}

// Esc and the caption's close box act as "Exit": command 2, result 0.
TEST_F(FltkFrontEnd, EscapeAndCloseBoxInReadyCloseWithoutInstalling) {
  struct Case {
    const char* name;
    void (*press)(Fl_Window*);
  };
  const Case cases[] = {
      {"Esc", [](Fl_Window* w) { type_keys(w, "Escape"); }},
      {"close box", press_close_box},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Script script;
    script.steps = {[&] {
      Fl_Window* w = dialog_window();
      if (!w || !w->shown() || !has_focus(IDC_INSTALL)) return false;
      c.press(w);
      return true;
    }};
    script.start();
    commands.clear();
    EXPECT_EQ(run_fltk_dialog(resources_, recording_proc), 0);
    EXPECT_FALSE(script.timed_out);
    EXPECT_EQ(commands, std::vector<int>{IDC_EXIT});
    EXPECT_EQ(install_calls, 0);
  }
}

TEST_F(FltkFrontEnd, SecondInstallCommandClosesWithOne) {
  Script script;
  script.steps = {
      [&] {
        Fl_Window* w = dialog_window();
        if (!w || !w->shown() || !has_focus(IDC_INSTALL)) return false;
        type_keys(w, "space");  // space presses a focused button too
        return true;
      },
      [&] {
        if (!Install_Done) return false;
        // Nothing visible sends 101 any more; a command from elsewhere still
        // reaches the dialog.
        control(dialog_window(), IDC_INSTALL)->do_callback();
        return true;
      },
  };
  script.start();
  EXPECT_EQ(run_fltk_dialog(resources_, Patch_Dialog_Proc), 1);
  EXPECT_FALSE(script.timed_out);
  EXPECT_EQ(install_calls, 1);
}

// Steps of a script: Enter on "Install" once the dialog shows with the
// focus there; Enter on the dialog's button once it is Done.
bool enter_on_install() {
  Fl_Window* w = dialog_window();
  if (!w || !w->shown() || !has_focus(IDC_INSTALL)) return false;
  type_keys(w, "Return");
  return true;
}
bool enter_once_done() {
  if (!Install_Done) return false;
  type_keys(dialog_window(), "Return");
  return true;
}

// The window that lists installations, and its list.
Fl_Hold_Browser* chooser_list(Fl_Window** window) {
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    for (int i = 0; i < w->children(); ++i)
      if (auto* list = dynamic_cast<Fl_Hold_Browser*>(w->child(i))) {
        *window = w;
        return list;
      }
  return nullptr;
}

int picked;
const char* choosing_install(DialogHost* window) {
  picked = window->choose_item("The game is installed in more than one place.",
                               {"1. Steam app 1001  /a/pfx  C:\\Games\\Quillmoor\\",
                                "2. Lutris: quillmoor  /b  C:\\Games\\Quillmoor\\", "3. Wine  /c  D:\\Q\\"});
  return nullptr;
}

// The list over the dialog: the line picked and "Install", or the close box.
TEST_F(FltkFrontEnd, ThePlayerPicksAnInstallationFromTheList) {
  Set_Install_Run(choosing_install);
  struct Case {
    const char* name;
    bool close;
    int picked;
  } cases[] = {{"second line, Enter", false, 1}, {"close box", true, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install_Done = false;
    picked = -2;
    Script script;
    script.steps = {
        enter_on_install,
        [&] {
          Fl_Window* chooser = nullptr;
          Fl_Hold_Browser* list = chooser_list(&chooser);
          if (!list || !chooser->shown()) return false;
          EXPECT_EQ(list->size(), 3);
          EXPECT_EQ(list->value(), 1);  // the newest is picked to begin with
          EXPECT_STREQ(list->text(2), "@.2. Lutris: quillmoor  /b  C:\\Games\\Quillmoor\\");
          if (c.close) {
            press_close_box(chooser);
          } else {
            list->value(2);
            save_screenshot(chooser, "fltk-choose.png");
            type_keys(chooser, "Return");  // on the focused "Install"
          }
          return true;
        },
        enter_once_done,
    };
    script.start();
    EXPECT_EQ(run_fltk_dialog(resources_, Patch_Dialog_Proc), 0);
    EXPECT_FALSE(script.timed_out) << "stuck at step " << script.next;
    EXPECT_EQ(picked, c.picked);
  }
}

DialogAnswer answered;
const char* asking_install(DialogHost* window) {
  answered = window->ask(DialogQuestion::STOP_OR_INSTALL_ANYWAY, "Quillmoor Patch",
                         "GAME.EXE is at no version of Quillmoor this patch can update.\n\nInstall anyway?");
  return answered == ANSWER_STOP ? "Nothing was installed: GAME.EXE is at no version." : nullptr;
}

// The window that asks, found by its button that installs anyway.
Fl_Window* question_window() {
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    for (int i = 0; i < w->children(); ++i)
      if (auto* b = dynamic_cast<Fl_Button*>(w->child(i)); b && b->label() && std::string(b->label()) == "Install anyway")
        return w;
  return nullptr;
}

// The question over the dialog: Enter, Escape and the close box give the
// answer that writes nothing; only the other button installs anyway.
TEST_F(FltkFrontEnd, TheUnknownVersionQuestionDefaultsToStop) {
  Set_Install_Run(asking_install);
  struct Case {
    const char* name;
    const char* keys;  // null: the close box
    DialogAnswer answer;
  } cases[] = {{"Enter", "Return", ANSWER_STOP},
               {"Escape", "Escape", ANSWER_STOP},
               {"close box", nullptr, ANSWER_STOP},
               {"Tab to the other button, then Enter", "shift+Tab Return", ANSWER_INSTALL_ANYWAY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install_Done = false;
    answered = ANSWER_RETRY;
    Script script;
    script.steps = {
        enter_on_install,
        [&] {
          Fl_Window* box = question_window();
          if (!box || !box->shown()) return false;
          EXPECT_STREQ(box->label(), "Quillmoor Patch");
          auto* focused = dynamic_cast<Fl_Button*>(Fl::focus());
          EXPECT_TRUE(focused && box->contains(focused) && std::string(focused->label()) == "Stop");
          if (c.keys == nullptr) {
            press_close_box(box);
          } else {
            if (std::string(c.name) == "Enter") save_screenshot(box, "fltk-unknown-version.png");
            type_keys(box, c.keys);
          }
          return true;
        },
        enter_once_done,
    };
    script.start();
    run_fltk_dialog(resources_, Patch_Dialog_Proc);
    EXPECT_FALSE(script.timed_out) << "stuck at step " << script.next;
    EXPECT_EQ(answered, c.answer);
  }
}

const char* const LONG_PATH = "/home/someone-with-a-long-name/.local/state/quillmoor-patch/quillmoor-patch-2027-01-04-12.log";
const char* naming_install(DialogHost*) {
  static const std::string text = std::string("Installation complete.\n\nThe log of this run is ") + LONG_PATH + ".";
  return text.c_str();
}

// The Done text shows all of a path wider than its box: the path is broken
// across lines, each of which fits, and nothing of it is lost.
TEST_F(FltkFrontEnd, TheDoneTextShowsAllOfALongPath) {
  Set_Install_Run(naming_install);
  Install_Done = false;
  std::string label;
  int width = 0;
  Script script;
  script.steps = {enter_on_install, [&] {
                    if (!Install_Done) return false;
                    Fl_Widget* done = control(dialog_window(), IDC_DONE_TEXT);
                    label = done->label();
                    fl_font(done->labelfont(), done->labelsize());
                    width = done->w();
                    save_screenshot(dialog_window(), "fltk-done-long-path.png");
                    type_keys(dialog_window(), "Return");
                    return true;
                  }};
  script.start();
  run_fltk_dialog(resources_, Patch_Dialog_Proc);
  EXPECT_FALSE(script.timed_out);
  // FLTK wraps at the spaces: each word must fit a line.
  size_t start = 0;
  while (start < label.size()) {
    size_t end = label.find_first_of(" \n", start);
    if (end == std::string::npos) end = label.size();
    const std::string word = label.substr(start, end - start);
    EXPECT_LE(fl_width(word.c_str()), width) << word;
    start = end + 1;
  }
  auto without_breaks = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), '\n'), t.end());
    return t;
  };
  EXPECT_EQ(without_breaks(label), without_breaks(naming_install(nullptr))) << label;
}

int uninstall_calls;
const char* watched_uninstall(DialogHost*) {
  ++uninstall_calls;
  return "The patch was removed: the game's files are as they were before it.";
}

// The dialog of a game that holds the backup: "Uninstall patch" where its
// template puts it, left of "Install" and clear of it, its label whole, and
// next in the tab order; pressed, it undoes the patch and ends in Done.
TEST_F(FltkFrontEnd, TheUndoDialogOffersUninstallBesideInstall) {
  uint32_t size = 0;
  resources_.dialog_template = find_resource(RESOURCE_TYPE_DIALOG, 103, &size);
  resources_.dialog_template_size = size;
  ASSERT_NE(resources_.dialog_template, nullptr);
  uninstall_calls = 0;
  const UninstallRun before = Set_Uninstall_Run(watched_uninstall);
  Script script;
  script.steps = {
      [&] {
        Fl_Window* w = dialog_window();
        if (!w || !w->shown() || !has_focus(IDC_INSTALL)) return false;
        Fl_Widget* undo = control(w, IDC_UNINSTALL);
        Fl_Widget* install = control(w, IDC_INSTALL);
        EXPECT_NE(dynamic_cast<Fl_Button*>(undo), nullptr);
        if (!undo) return true;
        EXPECT_TRUE(undo->visible());
        EXPECT_TRUE(install->visible());
        EXPECT_STREQ(undo->label(), "Uninstall patch");
        fl_font(FL_HELVETICA, 11);
        int bx = dialog_base_unit_x(static_cast<int>(fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") + 0.5));
        PixelRect expected = dialog_units_to_pixels(145, 145, 65, 15, bx, fl_height());
        EXPECT_EQ(undo->x(), expected.x);
        EXPECT_EQ(undo->y(), install->y());
        EXPECT_EQ(undo->w(), expected.w);
        EXPECT_LT(undo->x() + undo->w(), install->x());
        EXPECT_LT(fl_width(undo->label()), undo->w());
        save_screenshot(w, "fltk-undo-ready.png");
        type_keys(w, "Tab");
        return true;
      },
      [&] {
        if (!has_focus(IDC_UNINSTALL)) return false;
        type_keys(dialog_window(), "Return");
        return true;
      },
      [&] {
        Fl_Window* w = dialog_window();
        if (!Install_Done) return false;
        EXPECT_STREQ(control(w, IDC_DONE_TEXT)->label(),
                     "The patch was removed: the game's files are as they were before it.");
        EXPECT_TRUE(control(w, IDC_DONE_TEXT)->visible());
        EXPECT_FALSE(control(w, IDC_UNINSTALL)->visible());
        EXPECT_FALSE(control(w, IDC_INSTALL)->visible());
        EXPECT_FALSE(control(w, IDC_NOTES)->visible());
        EXPECT_TRUE(has_focus(IDC_EXIT));
        Fl::flush();  // the text set last is drawn once the loop is idle
        save_screenshot(w, "fltk-undo-done.png");
        type_keys(w, "Return");
        return true;
      },
  };
  script.start();
  EXPECT_EQ(run_fltk_dialog(resources_, Patch_Dialog_Proc), 0);
  Set_Uninstall_Run(before);
  EXPECT_FALSE(script.timed_out) << "stuck at step " << script.next;
  EXPECT_EQ(uninstall_calls, 1);
  EXPECT_EQ(install_calls, 0);
}

TEST_F(FltkFrontEnd, UnreadableTemplateFailsTheDialog) {
  resources_.dialog_template_size = 10;
  EXPECT_EQ(run_fltk_dialog(resources_, Patch_Dialog_Proc), -1);
  EXPECT_EQ(install_calls, 0);
}

TEST(FltkMessageBox, ModalBoxWithItsCaptionWaitsForTheUser) {
  ASSERT_TRUE(fltk_display_answers());
  std::string seen_caption;
  Script script;
  script.steps = {[&] {
    Fl_Window* box = Fl::first_window();
    if (!box || !box->shown() || !box->modal()) return false;
    seen_caption = box->label() ? box->label() : "";
    type_keys(box, "Return");
    return true;
  }};
  script.start();
  fltk_message_box("Error", "Cannot find installed game path.", 0x30);
  EXPECT_FALSE(script.timed_out);
  EXPECT_EQ(seen_caption, "Error");
}

}  // namespace
