#include "installer/ui/posix/fltk_front_end.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diag/message_box.h"
#include "installer/ui/dialog_host.h"
#include "installer/ui/dialog_template.h"
#include "installer/ui/dib_image.h"
#include "installer/ui/drawn_controls.h"

namespace {

struct FltkFont {
  Fl_Font face;
  int size;
};

// The dialog font: 8 points at the usual 96 dots per inch.
constexpr Fl_Font DIALOG_FACE = FL_HELVETICA;
constexpr int DIALOG_FONT_PIXELS = 11;

// `pixels` at 96 dpi, on the screen the window goes to.
int scaled(int pixels) { return static_cast<int>(std::lround(pixels * fltk_screen_scale())); }

constexpr uint32_t ES_MULTILINE_STYLE = 0x0004;
// The room a text display leaves between its frame and its text, each side.
constexpr int TEXT_MARGIN = 3;
constexpr uint32_t SS_SUNKEN_STYLE = 0x1000;
constexpr uint32_t WS_BORDER_STYLE = 0x00800000;

// Keeps an RGBA image and the pixels it draws from together.
struct OwnedImage {
  RgbaImage pixels;
  std::unique_ptr<Fl_RGB_Image> image;
};

std::unique_ptr<OwnedImage> make_image(RgbaImage decoded) {
  auto owned = std::make_unique<OwnedImage>();
  owned->pixels = std::move(decoded);
  owned->image = std::make_unique<Fl_RGB_Image>(owned->pixels.pixels.data(), owned->pixels.width,
                                                owned->pixels.height, 4);
  return owned;
}

// A push button that also answers Enter while it has the focus, the way a
// dialog's push buttons do.
class DialogButton : public Fl_Button {
 public:
  DialogButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {}
  int handle(int event) override {
    if (event == FL_KEYBOARD && Fl::focus() == this &&
        (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
      simulate_key_action();
      do_callback();
      return 1;
    }
    return Fl_Button::handle(event);
  }
};

// A label that FLTK wraps breaks its lines at spaces only, so a word wider
// than the widget (the log's path in the Done text) would be cut at its
// edge. Such a word is broken where it reaches the edge, after a path
// separator where one is near, so that all of it shows.
std::string with_long_words_broken(const std::string& text, const Fl_Widget* widget) {
  fl_font(widget->labelfont(), widget->labelsize());
  const double room = widget->w() - 2 * Fl::box_dx(widget->box()) - 6;
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(" \n", start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    while (!word.empty() && fl_width(word.c_str()) > room) {
      // The cut falls between characters, not inside one's UTF-8 bytes.
      auto after = [&](size_t at) {
        do ++at;
        while (at < word.size() && (static_cast<unsigned char>(word[at]) & 0xC0) == 0x80);
        return at;
      };
      size_t fit = after(0);
      while (fit < word.size() && fl_width(word.c_str(), static_cast<int>(after(fit))) <= room) fit = after(fit);
      const size_t separator = word.find_last_of("/\\", fit - 1);
      const size_t cut = separator != std::string::npos && separator + 1 > fit / 2 ? separator + 1 : fit;
      out += word.substr(0, cut) + "\n";
      word.erase(0, cut);
    }
    out += word;
    if (end < text.size()) out += text[end];
    start = end + 1;
  }
  return out;
}

class FltkHost;

// The dialog window: Esc and the close box reach the dialog as command 2.
class DialogWindow : public Fl_Double_Window {
 public:
  DialogWindow(int w, int h) : Fl_Double_Window(w, h) {}
  FltkHost* host = nullptr;
};

class FltkHost : public DialogHost {
 public:
  FltkHost(DialogProc proc) : proc_(proc) {}

  // The layout follows the dialog font, which is as large on the screen at
  // every density: the template's units are measured in it.
  bool build(const DialogTemplate& dialog, const FltkDialogResources& resources) {
    font_pixels_ = scaled(DIALOG_FONT_PIXELS);
    fl_font(DIALOG_FACE, font_pixels_);
    int base_x = dialog_base_unit_x(static_cast<int>(fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") + 0.5));
    int base_y = fl_height();
    PixelRect frame = dialog_units_to_pixels(dialog.x, dialog.y, dialog.cx, dialog.cy, base_x, base_y);
    window_ = std::make_unique<DialogWindow>(frame.w, frame.h);
    window_->host = this;
    window_->copy_label(dialog.caption.c_str());
    // The template asks to be centred on the screen.
    window_->position((Fl::w() - frame.w) / 2, (Fl::h() - frame.h) / 2);
    window_->callback(
        [](Fl_Widget* w, void*) {
          auto* win = static_cast<DialogWindow*>(w);
          win->host->command(IDC_EXIT);
        },
        nullptr);

    for (const DialogItemTemplate& item : dialog.items) {
      PixelRect r = dialog_units_to_pixels(item.x, item.y, item.cx, item.cy, base_x, base_y);
      Fl_Widget* widget = make_control(item, r, resources);
      if (!widget) return false;
      widget->argument(item.id);
      widget->labelfont(DIALOG_FACE);
      widget->labelsize(font_pixels_);
      if (!(item.style & WS_VISIBLE_STYLE)) widget->hide();
      if (!(item.style & WS_TABSTOP_STYLE)) widget->clear_visible_focus();
      if (item.id != -1) controls_[item.id] = widget;
    }
    window_->end();
    return true;
  }

  intptr_t run() {
    bool default_focus = proc_(this, WM_INITDIALOG_MSG, 0, 0);
    window_->show();
    if (default_focus) focus_first_tab_stop(0);
    while (!ended_ && window_->shown()) Fl::wait(0.1);
    window_->hide();
    Fl::flush();
    return result_;
  }

  void command(int id) {
    if (ended_) return;
    proc_(this, WM_COMMAND_MSG, static_cast<uintptr_t>(id), 0);
  }

  intptr_t send_item_message(int id, unsigned message, uintptr_t wparam, intptr_t lparam) override {
    Fl_Widget* widget = control(id);
    if (!widget) return 0;
    if (message == WM_SETFONT_MSG) {
      if (const auto* font = reinterpret_cast<const FltkFont*>(wparam)) {
        widget->labelfont(font->face);
        widget->labelsize(font->size);
        if (lparam) widget->redraw();
      }
      return 0;
    }
    auto* bar = dynamic_cast<Fl_Progress*>(widget);
    if (!bar) return 0;
    intptr_t previous = 0;
    if (!progress_.apply(message, wparam, lparam, &previous)) return 0;
    bar->minimum(static_cast<float>(progress_.min));
    bar->maximum(static_cast<float>(progress_.max));
    bar->value(static_cast<float>(progress_.pos));
    // The install run holds the thread; draw now so the bar moves while it
    // works. Input waits until the run has returned, as it does on Windows.
    Fl::flush();
    return previous;
  }

  void show_item(int id, bool visible) override {
    Fl_Widget* widget = control(id);
    if (!widget) return;
    bool had_focus = Fl::focus() == widget;
    if (visible) {
      widget->show();
    } else {
      widget->hide();
    }
    window_->redraw();
    // A hidden button can't be pressed; the focus moves on to the next tab
    // stop so that Enter keeps pressing a visible button.
    if (had_focus && !visible) focus_first_tab_stop(index_of(widget) + 1);
    Fl::flush();
  }

  void set_item_text(int id, const char* text) override {
    Fl_Widget* widget = control(id);
    if (!widget) return;
    if (auto* display = dynamic_cast<Fl_Text_Display*>(widget)) {
      if (display->buffer()) display->buffer()->text(without_carriage_returns(text).c_str());
      fit_scroll_bars(display);
      return;
    }
    std::string label = without_carriage_returns(text);
    if (widget->align() & FL_ALIGN_WRAP) label = with_long_words_broken(label, widget);
    widget->copy_label(label.c_str());
    widget->redraw();
  }

  void set_caption(const char* text) override { window_->copy_label(text ? text : ""); }

  void set_class_icon(const void* icon) override {
    if (icon) window_->icon(static_cast<const Fl_RGB_Image*>(icon));
  }

  // A modal window over the dialog with the question and its two answers.
  // The focus starts on the answer that writes nothing (Stop, Exit), so
  // that Enter gives it, as Escape and the close box do.
  DialogAnswer ask(DialogQuestion question, const char* caption, const char* text) override {
    const std::string body = without_carriage_returns(text);
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", body.c_str());
    const bool retry = question == DialogQuestion::RETRY_OR_EXIT;
    // Laid out in the dialog font, enlarged with the screen as the dialog is.
    const int W = scaled(480), M = scaled(10), BW = scaled(110), BH = scaled(25);
    fl_font(DIALOG_FACE, font_pixels_);
    int text_w = W - 2 * M, text_h = 0;
    fl_measure(body.c_str(), text_w, text_h, 0);
    const int H = text_h + BH + 3 * M;
    Fl_Double_Window box(W, H);
    box.copy_label(caption ? caption : "");
    box.set_modal();
    Fl_Box message(M, M, W - 2 * M, text_h);
    message.copy_label(body.c_str());
    message.align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    message.labelfont(DIALOG_FACE);
    message.labelsize(font_pixels_);
    DialogButton other(W - 2 * (BW + M), H - BH - M, BW, BH);
    other.label(retry ? "Retry" : "Install anyway");
    DialogButton safe(W - BW - M, H - BH - M, BW, BH);
    safe.label(retry ? "Exit" : "Stop");
    for (Fl_Button* button : {&other, &safe}) {
      button->labelfont(DIALOG_FACE);
      button->labelsize(font_pixels_);
    }
    box.end();
    bool yes = false, done = false;
    struct Answer {
      bool* yes;
      bool* done;
    } answer{&yes, &done};
    other.callback([](Fl_Widget*, void* data) {
      *static_cast<Answer*>(data)->yes = true;
      *static_cast<Answer*>(data)->done = true;
    }, &answer);
    auto give_up = [](Fl_Widget*, void* data) { *static_cast<Answer*>(data)->done = true; };
    safe.callback(give_up, &answer);
    box.callback(give_up, &answer);
    run_modal(box, safe, done);
    if (retry) return yes ? ANSWER_RETRY : ANSWER_EXIT;
    return yes ? ANSWER_INSTALL_ANYWAY : ANSWER_STOP;
  }
  void end_dialog(intptr_t result) override {
    ended_ = true;
    result_ = result;
  }

  // A modal window over the dialog: the prompt, one line per item, and
  // `action` for the line picked or "Cancel". Closing it picks none.
  int choose_item(const char* prompt, const std::vector<std::string>& items,
                  const char* action = "Install") override {
    if (items.empty()) return -1;
    constexpr int W = 640, H = 300, M = 10, BW = 90, BH = 25;
    Fl_Double_Window chooser(W, H, "Quillmoor Patch");
    chooser.set_modal();
    Fl_Box heading(M, M, W - 2 * M, 40);
    heading.copy_label(prompt ? prompt : "");
    heading.align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    heading.labelfont(DIALOG_FACE);
    heading.labelsize(DIALOG_FONT_PIXELS);
    Fl_Hold_Browser list(M, M + 45, W - 2 * M, H - 45 - BH - 3 * M);
    list.textfont(DIALOG_FACE);
    list.textsize(DIALOG_FONT_PIXELS);
    // "@" starts a format in a browser line; "@." ends the formats so that
    // the line is shown as it is.
    for (const std::string& item : items) list.add(("@." + item).c_str());
    list.value(1);
    DialogButton install(W - 2 * (BW + M), H - BH - M, BW, BH);
    install.copy_label(action ? action : "Install");
    DialogButton cancel(W - BW - M, H - BH - M, BW, BH);
    cancel.label("Cancel");
    chooser.end();
    int picked = -1;
    bool done = false;
    struct Choice {
      int* picked;
      bool* done;
      Fl_Hold_Browser* list;
    } choice{&picked, &done, &list};
    install.callback([](Fl_Widget*, void* data) {
      auto* c = static_cast<Choice*>(data);
      *c->picked = c->list->value() - 1;
      *c->done = true;
    }, &choice);
    cancel.callback([](Fl_Widget*, void* data) { *static_cast<Choice*>(data)->done = true; }, &choice);
    chooser.callback([](Fl_Widget*, void* data) { *static_cast<Choice*>(data)->done = true; }, &choice);
    run_modal(chooser, install, done);
    return picked;
  }

  ~FltkHost() override {
    // The text displays refer to their buffers; the window goes first.
    window_.reset();
  }

 private:
  Fl_Widget* control(int id) {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
  }

  int index_of(Fl_Widget* widget) { return window_->find(widget); }

  // A text display shows its horizontal scroll bar whenever it shows its
  // vertical one; it is given one only when a line is wider than the box,
  // as a Windows edit control scrolls only then.
  static void fit_scroll_bars(Fl_Text_Display* display) {
    if (display->scrollbar_width() == 0 || display->buffer() == nullptr) return;
    char* text = display->buffer()->text();
    fl_font(display->textfont(), display->textsize());
    double widest = 0;
    for (char* line = text; line != nullptr && *line != '\0';) {
      char* end = std::strchr(line, '\n');
      const int length = end != nullptr ? static_cast<int>(end - line) : static_cast<int>(std::strlen(line));
      const double width = fl_width(line, length);
      if (width > widest) widest = width;
      line = end != nullptr ? end + 1 : nullptr;
    }
    std::free(text);
    // The text's room: the box less its frame, the vertical bar and the
    // display's margins of a few pixels each side.
    const int room = display->w() - Fl::box_dw(display->box()) - display->scrollbar_width() - 2 * TEXT_MARGIN;
    display->scrollbar_align(widest > room ? FL_ALIGN_BOTTOM_RIGHT : FL_ALIGN_RIGHT);
    display->resize(display->x(), display->y(), display->w(), display->h());
    display->redraw();
  }

  // Shows `modal` centred over the dialog with the focus on `focus`, until
  // `done` is set or either window goes (the process told to end). The
  // focus then goes back where it was, so that Enter goes on pressing the
  // dialog's button.
  void run_modal(Fl_Window& modal, Fl_Widget& focus, const bool& done) {
    modal.position(window_->x() + (window_->w() - modal.w()) / 2, window_->y() + (window_->h() - modal.h()) / 2);
    Fl_Widget* focused = Fl::focus();
    modal.show();
    focus.take_focus();
    while (!done && modal.shown() && window_->shown()) Fl::wait(0.1);
    modal.hide();
    if (focused != nullptr && window_->contains(focused)) focused->take_focus();
    Fl::flush();
  }

  void focus_first_tab_stop(int from) {
    int n = window_->children();
    for (int k = 0; k < n; ++k) {
      Fl_Widget* w = window_->child((from + k) % n);
      if (w->visible() && w->visible_focus() && w->active()) {
        w->take_focus();
        return;
      }
    }
  }

  Fl_Widget* make_control(const DialogItemTemplate& item, const PixelRect& r,
                          const FltkDialogResources& resources) {
    auto on_press = [](Fl_Widget* w, void*) {
      auto* win = static_cast<DialogWindow*>(w->window());
      win->host->command(static_cast<int>(w->argument()));
    };
    if (item.class_name == "button") {
      auto* button = new DialogButton(r.x, r.y, r.w, r.h);
      button->copy_label(item.text.c_str());
      button->callback(on_press, nullptr);
      return button;
    }
    if (item.class_name == "edit") {
      auto* buffer = new Fl_Text_Buffer();
      buffers_.emplace_back(buffer);
      auto* display = new Fl_Text_Display(r.x, r.y, r.w, r.h);
      display->buffer(buffer);
      display->textfont(DIALOG_FACE);
      display->textsize(font_pixels_);
      display->box(FL_DOWN_BOX);
      // Both scroll bars, as the template asks; the text is read-only.
      display->scrollbar_align(FL_ALIGN_BOTTOM_RIGHT);
      display->scrollbar_width(scaled(16));
      if (!(item.style & ES_MULTILINE_STYLE)) display->scrollbar_width(0);
      buffer->text(item.text.c_str());
      return display;
    }
    if (item.class_name == "msctls_progress32") {
      auto* bar = new Fl_Progress(r.x, r.y, r.w, r.h);
      bar->minimum(0);
      bar->maximum(100);
      bar->value(0);
      bar->selection_color(FL_DARK_BLUE);
      bar->box(FL_DOWN_BOX);
      return bar;
    }
    if (item.class_name == "static") {
      uint32_t type = item.style & SS_TYPE_MASK;
      if (type == SS_ETCHEDHORZ_STYLE) {
        auto* line = new Fl_Box(FL_ENGRAVED_FRAME, r.x, r.y, r.w, 2, nullptr);
        return line;
      }
      if (type == SS_BITMAP_STYLE) {
        auto* box = new Fl_Box(r.x, r.y, r.w, r.h);
        RgbaImage decoded;
        if (resources.bitmap && decode_dib(resources.bitmap, resources.bitmap_size, &decoded)) {
          images_.push_back(make_image(std::move(decoded)));
          Fl_RGB_Image* image = images_.back()->image.get();
          // Enlarged on a screen of high density, each pixel a square.
          const int times = picture_scale(fltk_screen_scale());
          if (times > 1) {
            // A copy of the same depth is an RGB image that owns its pixels.
            Fl_Image* larger = image->copy(image->w() * times, image->h() * times);
            images_.back()->image.reset(static_cast<Fl_RGB_Image*>(larger));
            image = images_.back()->image.get();
          }
          // A bitmap control takes the size of its picture plus its frame.
          int frame = ((item.style & SS_SUNKEN_STYLE) ? 1 : 0) + ((item.style & WS_BORDER_STYLE) ? 1 : 0);
          box->size(image->w() + 2 * frame, image->h() + 2 * frame);
          box->image(image);
        }
        box->box((item.style & (SS_SUNKEN_STYLE | WS_BORDER_STYLE)) ? FL_DOWN_FRAME : FL_NO_BOX);
        return box;
      }
      auto* box = new Fl_Box(r.x, r.y, r.w, r.h);
      box->copy_label(item.text.c_str());
      box->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
      return box;
    }
    // A class we can't draw gets an empty place, so the ids still resolve.
    return new Fl_Box(r.x, r.y, r.w, r.h);
  }

  DialogProc proc_;
  std::unique_ptr<DialogWindow> window_;
  std::map<int, Fl_Widget*> controls_;
  std::vector<std::unique_ptr<Fl_Text_Buffer>> buffers_;
  std::vector<std::unique_ptr<OwnedImage>> images_;
  ProgressBarState progress_;  // the dialog has one bar
  int font_pixels_ = DIALOG_FONT_PIXELS;
  bool ended_ = false;
  intptr_t result_ = 0;
};

}  // namespace

bool fltk_display_answers() {
  if (fl_display) return true;
  // fl_open_display() ends the program when there is no display; ask X
  // directly first. The connection that answered is the one FLTK goes on
  // with: an X server that has no other client resets when this one leaves,
  // and refuses the next connection while it does.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  fl_open_display(display);
  return true;
}

const void* fltk_load_icon(const uint8_t* image, size_t size) {
  RgbaImage decoded;
  if (!image || !decode_icon_image(image, size, &decoded)) return nullptr;
  // Kept for the rest of the process, as the icon of a window class is.
  static std::vector<std::unique_ptr<OwnedImage>> icons;
  icons.push_back(make_image(std::move(decoded)));
  return icons.back()->image.get();
}

const void* fltk_create_title_font() {
  static FltkFont title;
  title = {FL_HELVETICA_BOLD_ITALIC, scaled(22)};
  return &title;
}

double screen_scale_of(const char* gdk_scale, const char* qt_scale_factor, const char* xft_dpi) {
  // A number, all of the text; anything else says nothing.
  const auto number = [](const char* text) {
    if (text == nullptr || *text == '\0') return 0.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return *end == '\0' && std::isfinite(value) ? value : 0.0;
  };
  double scale = number(gdk_scale);
  if (scale <= 0) scale = number(qt_scale_factor);
  if (scale <= 0) scale = number(xft_dpi) / 96;
  // A screen of low density keeps the layout made for 96 dpi.
  if (!(scale >= 1)) return 1;
  return scale > 4 ? 4 : scale;
}

double fltk_screen_scale() {
  const char* dpi = fl_display != nullptr ? XGetDefault(fl_display, "Xft", "dpi") : nullptr;
  return screen_scale_of(std::getenv("GDK_SCALE"), std::getenv("QT_SCALE_FACTOR"), dpi);
}

intptr_t run_fltk_dialog(const FltkDialogResources& resources, DialogProc proc) {
  DialogTemplate dialog;
  if (!parse_dialog_template(resources.dialog_template, resources.dialog_template_size, &dialog)) return -1;
  fl_open_display();
  FltkHost host(proc);
  if (!host.build(dialog, resources)) return -1;
  return host.run();
}

bool fltk_retry_box(const char* caption, const char* text) {
  std::string body = without_carriage_returns(text);
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", body.c_str());
  std::fflush(stderr);
  fl_open_display();
  fl_message_title(caption ? caption : "");
  // Retry is the default button, as on Windows.
  return fl_choice("%s", "Cancel", "Retry", nullptr, body.c_str()) == 1;
}

void fltk_message_box(const char* caption, const char* text, unsigned style) {
  std::string body = without_carriage_returns(text);
  // Whoever started the program from a shell or a script sees the message
  // there too.
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", body.c_str());
  std::fflush(stderr);
  fl_open_display();
  // The boxes have one button, and it says what it says on Windows.
  fl_close = "OK";
  fl_message_title(caption ? caption : "");
  if ((style & 0xF0) == MB_STYLE_INFORMATION) {
    fl_message("%s", body.c_str());
  } else {
    fl_alert("%s", body.c_str());
  }
}
