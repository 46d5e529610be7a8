// Staged replacement on win32: every file, new or not, is written as a new
// file in the destination's directory and moved over its name with
// MoveFileExA.
#include "installer/staged_file.h"

#include <cstdio>
#include <windows.h>

#include "files/staging.h"

namespace {

HANDLE to_native(FileHandle h) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(h)); }

}  // namespace

// The system matches names without regard to case itself; the directory is
// only joined to each name.
struct DestinationDirectory::State {
  std::string directory;  // empty, or ending in a separator
};

DestinationDirectory::DestinationDirectory(const char* directory) : state_(new State) {
  state_->directory = directory ? directory : "";
  const std::string& d = state_->directory;
  if (!d.empty() && d.back() != '\\' && d.back() != '/') state_->directory += '\\';
  remove_stale_staging_files(state_->directory);
}

DestinationDirectory::~DestinationDirectory() = default;

FileHandle DestinationDirectory::open_existing(const char* name) {
  if (name == nullptr || name[0] == '\0') return NO_FILE;
  return Open_File((state_->directory + name).c_str());
}

StagedFile::~StagedFile() { discard(); }

FileHandle StagedFile::open(DestinationDirectory& directory, const char* name) {
  discard();
  if (name == nullptr || name[0] == '\0') return NO_FILE;
  return open_native(directory.state_->directory + name);
}

FileHandle StagedFile::open(const char* destination) {
  discard();
  return open_native(destination);
}

FileHandle StagedFile::open_native(std::string target) {
  size_t cut = target.find_last_of("\\/");
  std::string dir = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
  if (target.size() == dir.size()) return NO_FILE;

  DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return NO_FILE;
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
  FileHandle h = create_staging_file(dir, &staged);
  if (h == NO_FILE) return NO_FILE;
  handle_ = h;
  staged_ = staged;
  target_ = target;
  return handle_;
}

bool StagedFile::commit() {
  if (handle_ == NO_FILE) return false;
  bool ok = CloseHandle(to_native(handle_)) != 0;
  handle_ = NO_FILE;
  if (ok) ok = replace_with_staged(staged_, target_);
  else DeleteFileA(staged_.c_str());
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
