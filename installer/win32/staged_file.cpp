// Staged replacement on win32: every file, new or not, is written as a new
// file in the destination's directory and moved over its name with
// MoveFileExA.
#include "installer/staged_file.h"

#include <cstdio>
#include <string_view>
#include <windows.h>

#include "files/ascii.h"
#include "files/name_spelling.h"
#include "files/staging.h"
#include "installer/journal/journal.h"

namespace {

HANDLE to_native(FileHandle h) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(h)); }

// The path the system opens for `path`, every link and junction on the way
// followed, with a separator after a directory; empty when it can't be
// opened.
std::string final_path(std::string path, bool directory) {
  if (directory) {
    if (path.empty()) path = ".";
    // "C:\" keeps its separator; any other directory is opened by its name.
    if (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  }
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, directory ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::string();
  char buffer[1024];
  const DWORD n = GetFinalPathNameByHandleA(h, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
  CloseHandle(h);
  if (n == 0 || n >= sizeof buffer) return std::string();
  std::string out(buffer, n);
  if (directory && out.back() != '\\') out += '\\';
  return out;
}

// Whether a final path lies in the final path of the directory `top`;
// anything does when the top is unknown.
bool lies_within(const std::string& path, const std::string& top) {
  return top.empty() ||
         (path.size() >= top.size() && equal_ignoring_case(std::string_view(path).substr(0, top.size()), top));
}

}  // namespace

// The system matches names without regard to case itself; the directory is
// only joined to each name.
struct DestinationDirectory::State {
  std::string directory;  // empty, or ending in a separator
  std::string top;        // the final path of the tree's top, or empty
  bool usable = true;
};

DestinationDirectory::DestinationDirectory(const char* directory, const DestinationDirectory* top)
    : state_(new State) {
  state_->directory = directory ? directory : "";
  const std::string& d = state_->directory;
  if (!d.empty() && d.back() != '\\' && d.back() != '/') state_->directory += '\\';
  const std::string real = final_path(state_->directory, true);
  state_->top = top != nullptr ? top->state_->top : real;
  // A subdirectory that is a link or junction out of the top receives
  // nothing, and is not swept either.
  state_->usable = real.empty() || lies_within(real, state_->top);
  if (state_->usable) remove_stale_staging_files(state_->directory);
}

DestinationDirectory::DestinationDirectory(DestinationDirectory& parent, const char* name)
    : DestinationDirectory((parent.state_->directory + (name ? name : "")).c_str(), &parent) {}

DestinationDirectory::~DestinationDirectory() = default;

// The system reads the directory anew for every name.
void DestinationDirectory::made(const char*) {}

// The system finds a name without regard to case and without its trailing
// dots and spaces.
std::string DestinationDirectory::identity(const char* name) {
  if (!state_->usable || name == nullptr || name[0] == '\0') return std::string();
  const std::string_view cut = final_component(name);
  return cut.empty() ? std::string() : ascii_lowered(state_->directory + std::string(cut));
}

// Windows has no files without a name.
std::string DestinationDirectory::unnamed_home() const { return std::string(); }

FileHandle DestinationDirectory::open_existing(const char* name) {
  if (name == nullptr || name[0] == '\0') return NO_FILE;
  return Open_File((state_->directory + name).c_str());
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::offer(FileHandle handle, const std::string&) {
  if (handle != NO_FILE) (void)Close_File(handle);
}

FileHandle StagedFile::open(DestinationDirectory& directory, const char* name) {
  return open_in(directory, name, nullptr);
}

FileHandle StagedFile::open(DestinationDirectory& directory, const char* name, PatchJournal& journal) {
  return open_in(directory, name, &journal);
}

FileHandle StagedFile::open_in(DestinationDirectory& directory, const char* name, PatchJournal* journal) {
  discard();
  if (!directory.state_->usable || name == nullptr || name[0] == '\0') return NO_FILE;
  return open_native(directory.state_->directory + name, directory.state_->top, journal);
}

FileHandle StagedFile::open(const char* destination) {
  discard();
  return open_native(destination);
}

FileHandle StagedFile::open_native(std::string target, const std::string& top, PatchJournal* journal,
                                   bool /* absent: looked at all the same */) {
  size_t cut = target.find_last_of("\\/");
  std::string dir = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
  if (target.size() == dir.size()) return NO_FILE;

  DWORD attributes = GetFileAttributesA(target.c_str());
  replaces_ = attributes != INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return NO_FILE;
    // A file that is a link out of the tree's top is left as it is.
    if (!top.empty() && !lies_within(final_path(target, false), top)) return NO_FILE;
    // Keep the name as it is spelt on disk: a member "game.exe" replaces
    // GAME.EXE and leaves it called GAME.EXE. Only a match of the whole
    // name counts; a short-name alias or a wildcard in the name finds some
    // other spelling, which is not taken.
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(target.c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      if (lstrcmpiA(found.cFileName, target.c_str() + dir.size()) == 0) target = dir + found.cFileName;
      FindClose(find);
    }
  }

  std::string staged;
  FileHandle h = create_staging_file(dir, &staged, STAGING_DEFAULT_MODE, journal);
  if (h == NO_FILE) return NO_FILE;
  handle_ = h;
  staged_ = staged;
  target_ = target;
  return handle_;
}

bool StagedFile::hand_over(PatchJournal& journal, int64_t size) { return finish(&journal, size); }

bool StagedFile::commit() { return finish(nullptr, 0); }

bool StagedFile::finish(PatchJournal* journal, int64_t size) {
  if (handle_ == NO_FILE) return false;
  bool ok = CloseHandle(to_native(handle_)) != 0;
  handle_ = NO_FILE;
  if (journal != nullptr)
    ok = ok && journal->staged(target_, staged_, size, replaces_);
  else if (ok)
    ok = replace_with_staged(staged_, target_);
  if (!ok) DeleteFileA(staged_.c_str());
  staged_.clear();
  target_.clear();
  return ok;
}

void StagedFile::discard() {
  if (handle_ != NO_FILE) {
    CloseHandle(to_native(handle_));
    handle_ = NO_FILE;
  }
  if (!staged_.empty()) DeleteFileA(staged_.c_str());
  staged_.clear();
  target_.clear();
}
