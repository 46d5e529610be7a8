#include "installer/ui/terminal_front_end.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "diag/message_box.h"
#include "installer/ui/dialog_host.h"
#include "files/ascii.h"
#include "installer/ui/drawn_controls.h"

namespace {

constexpr int BAR_WIDTH = 40;

// A stream whose writes go to a temporary file until it is released, and are
// then passed on in order. It is held at the level of its descriptor, so that
// it catches whoever writes there (the debug channel writes to standard error
// on its own).
struct HeldStream {
  FILE* stream = nullptr;  // null while nothing is held
  int saved = -1;          // the stream's own descriptor, kept aside
  FILE* store = nullptr;
};
HeldStream held_errors;

void hold_stream(FILE* stream) {
  if (held_errors.stream) return;
  std::fflush(stream);
  FILE* store = std::tmpfile();
  if (!store) return;
  int saved = copy_descriptor(stream);
  if (saved < 0 || !redirect_descriptor(stream, stream_descriptor(store))) {
    if (saved >= 0) close_descriptor(saved);
    std::fclose(store);
    return;  // not held: the stream writes on as before
  }
  held_errors = HeldStream{stream, saved, store};
}

void release_held_stream() {
  HeldStream held = held_errors;
  if (!held.stream) return;
  held_errors = HeldStream{};
  std::fflush(held.stream);
  redirect_descriptor(held.stream, held.saved);
  close_descriptor(held.saved);
  std::rewind(held.store);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, held.store)) > 0) std::fwrite(buffer, 1, n, held.stream);
  std::fflush(held.stream);
  std::fclose(held.store);
}

// One line of input without its end; false at the end of the input.
bool read_line(FILE* in, std::string* line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') return true;
    line->push_back(static_cast<char>(c));
  }
  return any;
}

std::string trimmed_lower(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return ascii_lowered(std::string_view(s).substr(b, e - b));
}

class TerminalHost : public DialogHost {
 public:
  explicit TerminalHost(const TerminalStreams& streams) : s_(streams) {
    // What the template shows before the procedure has run.
    visible_ = {{IDC_INSTALL, true}, {IDC_EXIT, true},      {IDC_TITLE, true},
                {IDC_NOTES, true},   {IDC_PROGRESS, false}, {IDC_DONE_TEXT, false}};
    texts_ = {{IDC_INSTALL, "Install"}, {IDC_EXIT, "Exit"}, {IDC_TITLE, "welcome title"}, {IDC_DONE_TEXT, "Static"}};
    caption_ = "title";
  }

  intptr_t send_item_message(int id, unsigned message, uintptr_t wparam, intptr_t lparam) override {
    intptr_t previous = 0;
    if (id != IDC_PROGRESS || !bar_.apply(message, wparam, lparam, &previous)) return 0;
    if (visible_[IDC_PROGRESS]) draw_bar();
    return previous;
  }
  void show_item(int id, bool visible) override {
    bool was = visible_[id];
    visible_[id] = visible;
    if (id == IDC_PROGRESS && was && !visible) finish_bar();
    if (id == IDC_PROGRESS && !was && visible) {
      std::fputs("Installing...\n", s_.out);
      std::fflush(s_.out);
      bar_drawn_ = false;
      last_decile_ = -1;
      if (s_.out_is_terminal && s_.err_is_terminal) hold_stream(s_.err);
    }
  }
  void set_item_text(int id, const char* text) override { texts_[id] = text ? text : ""; }
  void set_caption(const char* text) override { caption_ = text ? text : ""; }
  void end_dialog(intptr_t result) override {
    ended_ = true;
    result_ = result;
  }
  // Enter, or the end of the input, gives the answer that writes nothing.
  DialogAnswer ask(DialogQuestion question, const char* caption, const char* text) override {
    const bool retry = question == DialogQuestion::RETRY_OR_EXIT;
    if (bar_drawn_) std::fputc('\n', s_.out);
    bar_drawn_ = false;
    // The prompt asks the question itself: a text that ends in it does not
    // say it twice.
    const char* const prompt_question = retry ? "Retry or Exit?" : "Install anyway?";
    std::string shown = without_carriage_returns(text);
    const std::string last_line = std::string("\n") + prompt_question;
    if (shown.size() >= last_line.size() && shown.compare(shown.size() - last_line.size(), last_line.size(), last_line) == 0) {
      shown.resize(shown.size() - last_line.size());
      while (!shown.empty() && shown.back() == '\n') shown.pop_back();
    }
    std::fprintf(s_.out, "%s\n", shown.c_str());
    while (true) {
      std::fprintf(s_.out, "%s %s ", prompt_question, retry ? "[r/E]" : "[y/N]");
      std::fflush(s_.out);
      std::string line;
      const bool got = read_line(s_.in, &line);
      if (!s_.in_is_terminal) std::fputc('\n', s_.out);
      const std::string answer = got ? trimmed_lower(line) : std::string();
      if (retry && (answer == "r" || answer == "retry")) return ANSWER_RETRY;
      if (!retry && (answer == "y" || answer == "yes")) return ANSWER_INSTALL_ANYWAY;
      if (!got || answer.empty() || answer == (retry ? "e" : "n") || answer == (retry ? "exit" : "no"))
        return retry ? ANSWER_EXIT : ANSWER_STOP;
      std::fputs(retry ? "Please answer r (Retry) or e (Exit).\n" : "Please answer y (yes) or n (no).\n", s_.out);
    }
  }

  // The lines numbered as they come, answered with a number; the end of the
  // input or "e" picks none.
  int choose_item(const char* prompt, const std::vector<std::string>& items, const char* = "Install") override {
    if (items.empty()) return -1;
    // What the run held back while the bar was drawn comes first.
    if (held_errors.stream == s_.err) release_held_stream();
    std::fprintf(s_.out, "\n%s\n", prompt ? prompt : "");
    for (const std::string& item : items) std::fprintf(s_.out, "  %s\n", item.c_str());
    for (;;) {
      std::fprintf(s_.out, "Number (1-%zu), or e to exit: ", items.size());
      std::fflush(s_.out);
      std::string line;
      const bool got = read_line(s_.in, &line);
      if (!s_.in_is_terminal) std::fputc('\n', s_.out);
      const std::string answer = trimmed_lower(line);
      if (!got || answer == "e" || answer == "exit" || answer == "q" || answer == "quit") return -1;
      char* end = nullptr;
      const long n = std::strtol(answer.c_str(), &end, 10);
      if (!answer.empty() && *end == '\0' && n >= 1 && static_cast<size_t>(n) <= items.size())
        return static_cast<int>(n - 1);
      std::fprintf(s_.out, "Please answer a number from 1 to %zu, or e.\n", items.size());
    }
  }

  intptr_t run(DialogProc proc) {
    proc(this, WM_INITDIALOG_MSG, 0, 0);
    std::fprintf(s_.out, "%s\n\n%s\n\n", caption_.c_str(), texts_[IDC_TITLE].c_str());
    if (visible_[IDC_NOTES]) {
      std::string notes = without_carriage_returns(texts_[IDC_NOTES].c_str());
      std::fputs(notes.c_str(), s_.out);
      if (!notes.empty() && notes.back() != '\n') std::fputc('\n', s_.out);
      std::fputc('\n', s_.out);
    }
    while (!ended_) {
      bool ready = visible_[IDC_INSTALL];
      // The dialog offers to undo the patch only for a game that holds its
      // backup; the question is otherwise the one it always was.
      const bool undo = ready && visible_[IDC_UNINSTALL];
      std::fputs(!ready ? "Press Enter to exit. "
                        : undo ? "Install, Uninstall patch or Exit? [I/u/e] " : "Install or Exit? [I/e] ",
                 s_.out);
      std::fflush(s_.out);
      std::string line;
      bool got = read_line(s_.in, &line);
      if (!s_.in_is_terminal) std::fputc('\n', s_.out);  // the answer is not echoed
      int command = IDC_EXIT;  // the end of the input acts as the close box
      if (got) {
        std::string answer = trimmed_lower(line);
        if (!ready) {
          command = IDC_EXIT;
        } else if (answer.empty() || answer == "i" || answer == "install") {
          // Enter presses the focused button, which is "Install" until it goes.
          command = IDC_INSTALL;
        } else if (answer == "e" || answer == "exit" || answer == "q" || answer == "quit") {
          command = IDC_EXIT;
        } else if (undo && (answer == "u" || answer == "uninstall")) {
          command = IDC_UNINSTALL;
        } else {
          std::fputs(undo ? "Please answer i (Install), u (Uninstall patch) or e (Exit).\n"
                          : "Please answer i (Install) or e (Exit).\n",
                     s_.out);
          continue;
        }
      }
      bool was_done = visible_[IDC_DONE_TEXT];
      proc(this, WM_COMMAND_MSG, static_cast<uintptr_t>(command), 0);
      if (!was_done && visible_[IDC_DONE_TEXT]) std::fprintf(s_.out, "%s\n", texts_[IDC_DONE_TEXT].c_str());
      std::fflush(s_.out);
    }
    return result_;
  }

 private:
  void draw_bar() {
    int span = bar_.max - bar_.min;
    int done = span > 0 ? bar_.pos - bar_.min : 0;
    int percent = span > 0 ? done * 100 / span : 0;
    if (s_.out_is_terminal) {
      int filled = span > 0 ? done * BAR_WIDTH / span : 0;
      std::string bar(static_cast<size_t>(filled), '#');
      bar.append(static_cast<size_t>(BAR_WIDTH - filled), '.');
      std::fprintf(s_.out, "\r[%s] %3d%%", bar.c_str(), percent);
      std::fflush(s_.out);
      bar_drawn_ = true;
      return;
    }
    // Into a file or a pipe, one plain line at each tenth of the way.
    int decile = percent / 10;
    if (decile == last_decile_) return;
    last_decile_ = decile;
    std::fprintf(s_.out, "Progress: %d%%\n", percent);
  }

  void finish_bar() {
    if (bar_drawn_) std::fputc('\n', s_.out);
    std::fflush(s_.out);
    bar_drawn_ = false;
    release_held_stream();
  }

  TerminalStreams s_;
  std::map<int, bool> visible_;
  std::map<int, std::string> texts_;
  std::string caption_;
  ProgressBarState bar_;
  bool bar_drawn_ = false;
  int last_decile_ = -1;
  bool ended_ = false;
  intptr_t result_ = 0;
};

const char* icon_mark(unsigned style) {
  switch (style & 0xF0) {
    case MB_STYLE_ERROR: return "(x)";
    case MB_STYLE_EXCLAMATION: return "(!)";
    case MB_STYLE_INFORMATION: return "(i)";
    default: return "";
  }
}

}  // namespace

TerminalStreams standard_terminal_streams() {
  return {stdin, stdout, stderr, stream_is_terminal(stdin), stream_is_terminal(stdout), stream_is_terminal(stderr)};
}

intptr_t run_terminal_dialog(const TerminalStreams& streams, DialogProc proc) {
  TerminalHost host(streams);
  return host.run(proc);
}

void terminal_message_box(const TerminalStreams& streams, const char* caption, const char* text, unsigned style) {
  std::fflush(streams.out);
  // A box raised while the bar is drawn (a fatal error of the run) must be
  // seen, and what was held back comes first.
  if (held_errors.stream == streams.err) release_held_stream();
  std::string body = without_carriage_returns(text);
  std::fprintf(streams.err, "\n%s %s\n%s\n", icon_mark(style), caption ? caption : "", body.c_str());
  if (streams.in_is_terminal) {
    std::fputs("Press Enter to continue.", streams.err);
    std::fflush(streams.err);
    std::string line;
    read_line(streams.in, &line);
  }
  std::fflush(streams.err);
}

void terminal_message_box_presenter(const char* caption, const char* text, unsigned style) {
  terminal_message_box(standard_terminal_streams(), caption, text, style);
}

bool terminal_retry_box(const TerminalStreams& streams, const char* caption, const char* text) {
  std::fflush(streams.out);
  if (held_errors.stream == streams.err) release_held_stream();
  std::string body = without_carriage_returns(text);
  std::fprintf(streams.err, "\n%s %s\n%s\n", icon_mark(MB_STYLE_EXCLAMATION), caption ? caption : "", body.c_str());
  for (;;) {
    std::fputs("Retry or Cancel? [R/c] ", streams.err);
    std::fflush(streams.err);
    std::string line;
    if (!read_line(streams.in, &line)) return false;
    if (!streams.in_is_terminal) std::fputc('\n', streams.err);
    std::string answer = trimmed_lower(line);
    if (answer.empty() || answer == "r" || answer == "retry") return true;
    if (answer == "c" || answer == "cancel") return false;
  }
}

bool terminal_retry_presenter(const char* caption, const char* text) {
  return terminal_retry_box(standard_terminal_streams(), caption, text);
}
