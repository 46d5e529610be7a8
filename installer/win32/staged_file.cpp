// Staged replacement on win32: a new file in the destination's directory,
// moved over the destination with MoveFileExA; a destination that does not
// exist yet is created under its own name.
#include "installer/staged_file.h"

#include <cstdio>
#include <windows.h>

namespace {

DWORD next_tag() {
  static DWORD counter = 0;
  return (GetTickCount() ^ (GetCurrentProcessId() << 12)) + 0x9E3779B9u * ++counter;
}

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
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Nothing to keep: the new file is written under its own name.
    HANDLE h = CreateFileA(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = static_cast<FileHandle>(reinterpret_cast<intptr_t>(h));
      staged_ = target;
      target_ = target;
      return handle_;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return NO_FILE;
    attributes = GetFileAttributesA(target.c_str());
  }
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

  for (int attempt = 0; attempt < 64; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "~qm%08lX.tmp", static_cast<unsigned long>(next_tag()));
    std::string staged = dir + name;
    HANDLE h = CreateFileA(staged.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return NO_FILE;
    }
    handle_ = static_cast<FileHandle>(reinterpret_cast<intptr_t>(h));
    staged_ = staged;
    target_ = target;
    return handle_;
  }
  return NO_FILE;
}

bool StagedFile::commit() {
  if (handle_ == NO_FILE) return false;
  bool ok = CloseHandle(to_native(handle_)) != 0;
  handle_ = NO_FILE;
  if (ok && staged_ != target_)
    ok = MoveFileExA(staged_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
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
