// A patch run as a separate process, for the tests of runs that meet one
// another, get killed or are asked to stop: it installs a payload file the
// way the program installs its own, and can hold still in the middle of its
// copy so that a test knows where it stands.
//
//   install_run_driver make PAYLOAD SEED COUNT SIZE
//       writes a payload: COUNT members Fnnn.DAT of SIZE bytes at the top and
//       two in a nested SUB.PL, their bytes drawn from SEED
//   install_run_driver run PAYLOAD
//       installs PAYLOAD into the game the machine's registry names; exits
//       as the program does: 0 once every member is written (9 when some
//       were not), 11 when another run holds the game, 12 when interrupted.
//       With QM_TEST_PAUSE_AT=N and QM_TEST_PAUSE_FILE=F set, the run makes
//       F after the Nth member and waits until F is gone or it is asked to
//       stop.
//   install_run_driver check PAYLOAD GAME [--partial]
//       every member's file in GAME holds the member's bytes; with
//       --partial a file may also be missing or hold its old bytes (text
//       that starts with "old "), but never anything else
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "diag/interrupt.h"
#include "diag/process.h"
#include "heap/heap.h"
#include "installer/cli/exit_codes.h"
#include "installer/install_run.h"
#include "tests/install/dialog_recorder.h"
#include "tests/support/lib2_writer.h"

namespace {

std::string bytes_of(unsigned seed, size_t size) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 7;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

std::string read_all(const std::string& path, bool* found = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (found) *found = static_cast<bool>(in);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The members of the payload as (path below the game, bytes).
std::vector<std::pair<std::string, std::string>> members_of(unsigned seed, int count, size_t size) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.DAT", i);
    out.emplace_back(name, bytes_of(seed * 1000 + i, size));
  }
  out.emplace_back("SUB/A.DAT", bytes_of(seed * 1000 + 998, size / 2 + 1));
  out.emplace_back("SUB/B.DAT", bytes_of(seed * 1000 + 999, 3));
  return out;
}

int make(const char* payload, unsigned seed, int count, size_t size) {
  std::vector<Lib2Member> top, sub;
  for (const auto& m : members_of(seed, count, size)) {
    if (m.first.rfind("SUB/", 0) == 0) sub.push_back(lib2_member(m.first.substr(4), m.second));
    else top.push_back(lib2_member(m.first, m.second));
  }
  top.push_back(lib2_member("SUB.PL", make_library(sub)));
  std::ofstream out(payload, std::ios::binary);
  out << make_library(top);
  // The description goes beside it, for check.
  std::ofstream(std::string(payload) + ".members") << seed << ' ' << count << ' ' << size << '\n';
  return out ? 0 : 1;
}

int write_payload(const char* destination, void* context) {
  const std::string bytes = read_all(static_cast<const char*>(context));
  std::ofstream out(destination, std::ios::binary);
  out << bytes;
  return out && !bytes.empty() ? 1 : 0;
}

class PausingHost : public DialogRecorder {
 public:
  intptr_t send_item_message(int id, unsigned message, uintptr_t wparam, intptr_t lparam) override {
    if (message == PBM_DELTAPOS_MSG && ++steps_ == pause_at_ && !pause_file_.empty()) {
      std::ofstream(pause_file_) << "paused\n";
      bool there = true;
      while (there && !interrupt_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        read_all(pause_file_, &there);
      }
    }
    return 0;
  }
  long pause_at_ = 0;
  std::string pause_file_;

 private:
  long steps_ = 0;
};

int run(const char* payload) {
  Heap heap{};
  Create_Heap(0x300000, &heap, "BigBadMeanHeap");
  Set_Current_Heap(&heap);
  PausingHost host;
  if (const char* at = std::getenv("QM_TEST_PAUSE_AT")) host.pause_at_ = std::atol(at);
  if (const char* file = std::getenv("QM_TEST_PAUSE_FILE")) host.pause_file_ = file;
  const InstallResult result = Install_Patch_From(&host, write_payload, const_cast<char*>(payload));
  char text[1024];
  format_install_outcome(result, text, sizeof text);
  std::fprintf(stderr, "%s\n", text);
  Destroy_Heap(&heap);
  if (result.stop == INSTALL_INTERRUPTED) return EXIT_INTERRUPTED;
  if (result.stop == INSTALL_ANOTHER_RUNNING) return EXIT_ANOTHER_INSTALL;
  return result.complete() ? EXIT_COMPLETE : EXIT_FILES_NOT_WRITTEN;
}

int check(const char* payload, std::string game, bool partial) {
  unsigned seed = 0;
  int count = 0;
  size_t size = 0;
  std::istringstream(read_all(std::string(payload) + ".members")) >> seed >> count >> size;
  if (!game.empty() && game.back() != '/') game += '/';
  int bad = 0;
  for (const auto& m : members_of(seed, count, size)) {
    bool found = false;
    const std::string have = read_all(game + m.first, &found);
    if (have == m.second) continue;
    if (partial && (!found || have.rfind("old ", 0) == 0)) continue;
    std::fprintf(stderr, "%s: %s (%zu of %zu bytes)\n", m.first.c_str(), found ? "wrong bytes" : "missing",
                 have.size(), m.second.size());
    ++bad;
  }
  return bad == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "make" && argc == 6)
    return make(argv[2], static_cast<unsigned>(std::atoi(argv[3])), std::atoi(argv[4]),
                static_cast<size_t>(std::atol(argv[5])));
  if (command == "run" && argc == 3) return run(argv[2]);
  if (command == "check" && (argc == 4 || argc == 5))
    return check(argv[2], argv[3], argc == 5 && std::strcmp(argv[4], "--partial") == 0);
  std::fprintf(stderr, "usage: install_run_driver make|run|check ...\n");
  return 2;
}
