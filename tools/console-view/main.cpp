// qm-console-view: shows the debug console live in a terminal, the way its
// monochrome monitor would, for a developer watching the trace beside the
// program under test.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "diag/adapter_file.h"
#include "diag/display_adapter.h"
#include "tools/console-view/console_render.h"

namespace {

// The signal handler does nothing but set this flag. The loop in main tests it once per pass, so
// after a signal the current frame and its sleep still finish.
std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop = true; }

// Returns false only when the file can't be opened; an empty file gives true and empty bytes. The
// old contents of `bytes` are replaced, so one buffer serves every pass.
bool read_file(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: qm-console-view [--once] [--plain] [FILE]\n"
               "Shows the debug console kept in FILE (default: $QM_CONSOLE_FILE, else %s).\n"
               "  --once   print the screen once and exit\n"
               "  --plain  no terminal renditions\n",
               default_adapter_file_path().c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool once = false;
  bool ansi = true;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--once") == 0) {
      once = true;
    } else if (std::strcmp(argv[i], "--plain") == 0) {
      ansi = false;
    } else if (argv[i][0] == '-' || !path.empty()) {
      // Reached by an unknown option, a lone "-" or a second FILE.
      return usage();
    } else {
      path = argv[i];
    }
  }
  if (path.empty()) path = adapter_file_path();

  std::string bytes;
  if (once) {
    if (!read_file(path, &bytes)) {
      std::fprintf(stderr, "qm-console-view: cannot read %s\n", path.c_str());
      return 1;
    }
    std::fputs(render_screen(bytes, path, ansi).c_str(), stdout);
    return 0;
  }

  // Installed before the terminal is switched, so that an interrupt ends the loop and the
  // restoring sequences below it still run.
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  // The alternate screen keeps the developer's scrollback as it was.
  std::fputs("\x1b[?1049h\x1b[?25l", stdout);
  std::string shown;
  while (!g_stop) {
    std::string frame;
    if (read_file(path, &bytes)) {
      frame = render_screen(bytes, path, ansi);
    } else {
      frame = path + " (waiting for the file)\n";
    }
    // Redrawing only on a change avoids flicker. `shown` starts empty, so the first frame is
    // drawn.
    if (frame != shown) {
      std::fputs("\x1b[H\x1b[2J", stdout);
      std::fputs(frame.c_str(), stdout);
      std::fflush(stdout);
      shown = frame;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Undoes the setup in reverse: the cursor is shown again, then the normal screen returns.
  std::fputs("\x1b[?25h\x1b[?1049l", stdout);
  std::fflush(stdout);
  return 0;
}
