// Runs the install as the installer does when "Install" is pressed: the
// program's own payload resource, the game found through the machine's
// registry, a dialog stand-in that records the progress messages. Checks
// what the dialog was sent and that every member was written.
//
//   install_e2e_run [--check ARCHIVE | --names | --links]
//   install_e2e_run --outcome
//   install_e2e_run --hold FILE FLAG
//
// With --check, every plain member of ARCHIVE (the expanded payload) is also
// compared byte for byte with the file the install should have written.
// With --names, the payload is a small one of its own instead, whose names
// Windows and Wine treat in their own ways: members without an extension and
// names in the ANSI code page. With --links, a payload for a game directory
// in which links were planted: the run is expected not to be complete, and
// its outcome is for the caller to check.
// With --outcome the run's closing text is printed and its exit code is the
// program's (a refusal included), without the checks of a complete run.
// The dialog stand-in answers the install's questions from the environment:
// QM_E2E_INSTALL_ANYWAY=1 installs over files at no known version,
// QM_E2E_FORCE=1 runs as --force does, and with QM_E2E_RELEASE_FLAG=FILE the
// first "Retry or Exit" creates FILE and every one answers Retry, for a while.
// --hold is the game in use: FILE held as a running game holds it (open
// with no sharing on win32, mapped elsewhere) until FLAG exists.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "files/file_handles.h"
#include "files/path_utils.h"
#include "heap/heap.h"
#include "installer/ui/dialog_host.h"
#include "installer/cli/install_exit_code.h"
#include "installer/install_run.h"
#include "library/library.h"
#include "tests/install/dialog_recorder.h"
#include "tests/install/platform_fixture.h"
#include "tests/support/lib2_writer.h"
#include "tests/support/temp_dir.h"

namespace {

int failures = 0;

bool environment_says(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void pause_a_little() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

class AnsweringRecorder : public DialogRecorder {
 public:
  DialogAnswer ask(DialogQuestion question, const char* caption, const char* text) override {
    std::printf("asked: %s\n", text);
    if (question == DialogQuestion::STOP_OR_INSTALL_ANYWAY)
      return environment_says("QM_E2E_INSTALL_ANYWAY") ? ANSWER_INSTALL_ANYWAY : ANSWER_STOP;
    const char* flag = std::getenv("QM_E2E_RELEASE_FLAG");
    if (flag == nullptr || ++retries_ > 150) return ANSWER_EXIT;
    if (retries_ == 1) write_whole_file(flag, "release");
    pause_a_little();
    return ANSWER_RETRY;
  }

 private:
  int retries_ = 0;
};

int hold(const char* file, const char* flag) {
  GameFileUser user(file);
  if (!user.holding()) {
    std::fprintf(stderr, "cannot hold %s\n", file);
    return 1;
  }
  std::printf("holding %s\n", file);
  std::fflush(stdout);
  for (int i = 0; i < 600 && !file_exists(flag); ++i) pause_a_little();
  return 0;
}

void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "FAILED: %s %s\n", what, detail.c_str());
  ++failures;
}

std::string read_range(FileHandle file, uint32_t at, uint32_t size) {
  std::string bytes(size, '\0');
  if (Seek_File(file, static_cast<int32_t>(at), SEEK_FROM_START) != at ||
      (size > 0 && Read_File(file, &bytes[0], size) != size))
    bytes.clear();
  return bytes;
}

std::string read_installed(const std::string& path) {
  std::string bytes;
  FileHandle file = Open_File(path.c_str());
  if (file == NO_FILE) return "<missing>";
  char chunk[65536];
  uint32_t n;
  while ((n = Read_File(file, chunk, sizeof chunk)) > 0) bytes.append(chunk, n);
  // Only read: a refused close loses nothing.
  (void)Close_File(file);
  return bytes;
}

// Walks one level of the archive by member offsets, not by name, and
// compares each plain member with its installed file.
uint32_t check_level(LibraryCursor* parent, const char* name, const std::string& directory) {
  LibraryCursor cursor;
  if (!cursor.Open(parent, name)) {
    fail("cannot open", name);
    return 0;
  }
  uint32_t checked = 0;
  for (cursor.First(); cursor.Valid(); cursor.Next()) {
    char member[16];
    copy_string_n(member, sizeof member, cursor.Name());
    if (cursor.Attributes() == LIBRARY_ATTRIBUTE_NESTED) {
      char sub[16];
      copy_string_n(sub, sizeof sub, member);
      Strip_Extension(sub);
      checked += check_level(&cursor, member, directory + sub + "\\");
      continue;
    }
    const int32_t index = cursor.Current_Index();
    const std::string expected = read_range(
        cursor.library.file, cursor.library.base_offset + cursor.Member_Offset(index), cursor.Size());
    if (read_installed(directory + member) != expected) fail("content differs:", directory + member);
    ++checked;
  }
  return checked;
}

// Hands over a library image as the payload; expansion copies a file that
// is not compressed unchanged.
int write_image(const char* destination, void* context) {
  const std::string& image = *static_cast<std::string*>(context);
  FileHandle file = Create_File(destination);
  if (file == NO_FILE) return 0;
  const bool written = Write_File(file, image.data(), static_cast<uint32_t>(image.size())) == image.size();
  return Close_File(file) == 1 && written ? 1 : 0;
}

std::string names_payload() {
  return make_library({
      Lib2Member{"README", "", "the new readme", 0},
      Lib2Member{"NOTES", "", "new notes", 0},
      lib2_member("CAF\xC9.TXT", "caf\xE9"),
      lib2_member("\x80\x81.DAT", "euro"),
      lib2_member("SCRIPT.PL", make_library({Lib2Member{"END", "", "the new end", 0},
                                             lib2_member("\xC0" "BORD.SCR", "aboard")})),
  });
}

std::string links_payload() {
  return make_library({
      lib2_member("QUILLM.EXE", "the new executable"),
      lib2_member("FREE.DAT", "free"),
      lib2_member("SCRIPT.PL", make_library({lib2_member("END.SCR", "end"), lib2_member("INTRO.SCR", "intro")})),
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--hold") == 0) return hold(argv[2], argv[3]);
  Heap heap{};
  Create_Heap(0x300000, &heap, "BigBadMeanHeap");
  Set_Current_Heap(&heap);

  AnsweringRecorder host;
  InstallOptions options;
  options.force = environment_says("QM_E2E_FORCE");
  const std::string mode = argc == 2 ? argv[1] : "";
  std::string image = mode == "--names" ? names_payload() : mode == "--links" ? links_payload() : "";
  const InstallResult result =
      image.empty() ? Install_Patch(&host, options) : Install_Patch_From(&host, write_image, &image, options);
  char text[1024];
  format_install_outcome(result, text, sizeof text);
  std::printf("%s (%u of %u written)\n", text, static_cast<unsigned>(result.written_files),
              static_cast<unsigned>(result.total_files));
  if (result.forced) std::printf("%s\n", result.forced_text);
  if (mode == "--outcome") {
    Destroy_Heap(&heap);
    return Install_Exit_Code(result);
  }
  if (!result.complete() && mode != "--links") fail("not every member was written");
  if (result.total_files == 0) fail("the payload has no members");

  // The bar: position 0, then the range 1 .. count, then one step per member.
  const auto& m = host.messages;
  const intptr_t range = static_cast<intptr_t>(((result.total_files & 0xFFFFu) << 16) | 1u);
  if (m.size() < 2 || m[0].message != PBM_SETPOS_MSG || m[0].wparam != 0 ||
      m[1].message != PBM_SETRANGE_MSG || m[1].lparam != range)
    fail("the progress bar was not set up as 0, then 1 ..", std::to_string(result.total_files));
  size_t steps = 0;
  for (size_t i = 2; i < m.size(); ++i)
    if (m[i].id == IDC_PROGRESS && m[i].message == PBM_DELTAPOS_MSG && m[i].wparam == 1) ++steps;
  if (steps != result.total_files || m.size() != steps + 2)
    fail("progress steps:", std::to_string(steps));

  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
    char uninstall[PATH_BUFFER_SIZE];
    const std::string game = Get_Directory(Read_Uninstall_String(uninstall));
    const uint32_t checked = check_level(nullptr, argv[2], game);
    std::printf("%u members checked byte for byte in %s\n", static_cast<unsigned>(checked), game.c_str());
    if (checked != result.total_files) fail("members checked:", std::to_string(checked));
  }
  Destroy_Heap(&heap);
  return failures == 0 ? 0 : 1;
}
