/*
 * Gives the install tests a machine to act on: a temporary Wine prefix with a registry, a process
 * that keeps a game file mapped, and helpers for file modes, listings and TMPDIR. Registry changes
 * go into a map first, and the whole text is then written out again from it. What a test alters is
 * undone by destructors, so the objects must outlive the code under test.
 */
#include "tests/install/platform_fixture.h"

#include <cstdlib>
#include <unistd.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <signal.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>

#include "files/posix/open_directory.h"
#include "tests/support/test_prefix.h"

namespace {

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// Members go in reverse order: WINEPREFIX is put back before the directory goes.
struct MachineRegistry::Prefix {
  TempDir directory;
  TestPrefix prefix{directory.path()};
};

MachineRegistry::MachineRegistry() : prefix_(std::make_unique<Prefix>()) { save(); }

MachineRegistry::~MachineRegistry() = default;

void MachineRegistry::set_string(const std::string& key, const std::string& value,
                                 const std::string& data, bool expand) {
  keys_[key][value] = {expand, data};
  save();
}

void MachineRegistry::remove_key(const std::string& key) {
  keys_.erase(key);
  save();
}

// Rebuilds the text from keys_ alone, so an erased key simply disappears. Backslashes are doubled:
// Software\Quillmoor is written as [Software\\Quillmoor].
void MachineRegistry::save() {
  std::string text;
  for (const auto& [key, values] : keys_) {
    text += "\n[" + escape(key) + "] 1703171296\n#time=1da3f0c2b6e8a10\n";
    for (const auto& [name, v] : values)
      text += "\"" + escape(name) + "\"=" + (v.first ? "str(2):" : "") + "\"" + escape(v.second) + "\"\n";
  }
  prefix_->prefix.write_registry(text);
}

GameFileUser::GameFileUser(const std::string& path, int user) {
  int ready[2];
  if (::pipe(ready) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    // The child opens the file, becomes the user it is to run as, and runs
    // the stand-in for a Wine process, which maps the file, says so, and
    // waits to be ended.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::dup2(ready[1], STDOUT_FILENO) < 0) _exit(1);
    // The group changes first, because after setuid the process may no longer have the right to
    // change it.
    if (user >= 0 && (::setgid(static_cast<gid_t>(user)) != 0 || ::setuid(static_cast<uid_t>(user)) != 0)) _exit(1);
    const std::string number = std::to_string(fd);
    ::execl(QM_WINE_STAND_IN, QM_WINE_STAND_IN, number.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(ready[1]);
  char answer = 'n';
  // If the child dies early, its end of the pipe closes and read returns 0 instead of blocking.
  if (child > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y') holding_ = true;
  ::close(ready[0]);
  handle_ = child;
  if (!holding_) release();
}

void GameFileUser::release() {
  if (handle_ > 0) {
    ::kill(static_cast<pid_t>(handle_), SIGKILL);
    ::waitpid(static_cast<pid_t>(handle_), nullptr, 0);
  }
  // Makes a second release harmless: the destructor then neither signals nor waits for a pid that
  // may be reused.
  handle_ = -1;
  holding_ = false;
}

GameFileUser::~GameFileUser() { release(); }

void set_read_only(const std::string& path, bool read_only) {
  ::chmod(path.c_str(), read_only ? 0444 : 0644);
}

std::string list_directory(const std::string& path) {
  // Sorted by byte, so the result doesn't depend on directory order; an unopened directory gives
  // "".
  std::set<std::string> names;
  OpenDirectory d(path.c_str());
  while (const dirent* e = d ? d.next() : nullptr)
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

TempEnvironment::TempEnvironment(const std::string& dir) {
  const char* old = std::getenv("TMPDIR");
  // Tells an unset TMPDIR from an empty one, so the destructor restores either exactly.
  had_[0] = old != nullptr;
  if (old != nullptr) saved_[0] = old;
  setenv("TMPDIR", dir.c_str(), 1);
}

TempEnvironment::~TempEnvironment() {
  if (had_[0])
    setenv("TMPDIR", saved_[0].c_str(), 1);
  else
    unsetenv("TMPDIR");
}

std::string get_environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
