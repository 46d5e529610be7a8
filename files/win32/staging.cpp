/*
 * Stages a file under a temporary name beside its target, then moves it into place. A staged file
 * is created exclusively, so an existing file is never overwritten, and a name that is taken leads
 * to another try. The handle must be closed before the move, because it was opened without delete
 * sharing. Directories are joined to names as they stand, so they must end in a separator.
 */
#include "files/staging.h"

#include <cstdio>
#include <cstring>
#include <windows.h>

namespace {

DWORD next_tag() {
  static DWORD counter = 0;
  // The odd multiplier makes successive tags differ within one clock tick: the first call adds
  // 0x9E3779B9, the second 0x3C6EF372 after wrapping at 32 bits.
  return (GetTickCount() ^ (GetCurrentProcessId() << 12)) + 0x9E3779B9u * ++counter;
}

}  // namespace

std::string new_staging_name() {
  char name[32];
  std::snprintf(name, sizeof name, "~qm%08lX.tmp", static_cast<unsigned long>(next_tag()));
  return name;
}

FileHandle create_staging_file(const std::string& directory, std::string* path, unsigned,
                               StagingWitness* witness) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string staged;
    if (witness == nullptr)
      staged = directory + new_staging_name();
    else if (!witness->next_staging_path(directory, &staged))
      return NO_FILE;
    HANDLE h = CreateFileA(staged.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      // Read before the witness is called, since its own system calls could replace the error.
      const DWORD error = GetLastError();
      if (witness != nullptr) witness->did_not_create(staged);
      if (error == ERROR_FILE_EXISTS) continue;
      return NO_FILE;
    }
    *path = staged;
    return static_cast<FileHandle>(reinterpret_cast<intptr_t>(h));
  }
  return NO_FILE;
}

bool replace_with_staged(const std::string& staged, const std::string& target) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, and a failed move costs the
  // caller the staged file too.
  if (MoveFileExA(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteFileA(staged.c_str());
  return false;
}

// Windows has no file without a name: every staged file is named.
FileHandle create_unnamed_staging_file(const std::string&, unsigned) { return NO_FILE; }

bool place_unnamed(FileHandle, const std::string&) { return false; }

size_t unnamed_staging_room() { return 0; }

struct UnnamedStagingPlace::Spares {};
struct UnnamedStagingPlace::Closer {};

UnnamedStagingPlace::UnnamedStagingPlace() = default;
UnnamedStagingPlace::~UnnamedStagingPlace() = default;

FileHandle UnnamedStagingPlace::create(const std::string&, unsigned) { return NO_FILE; }

bool UnnamedStagingPlace::place(FileHandle, const std::string&) { return false; }

bool UnnamedStagingPlace::place_in(FileHandle, int, const std::string&) { return false; }

bool UnnamedStagingPlace::placed_in(FileHandle, int, const char*) { return false; }

int remove_stale_staging_files(const std::string& directory) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((directory + "~qm*.tmp").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int removed = 0;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (!is_staging_name(found.cFileName)) continue;
    // A file that can't be deleted, such as one still open in another run, is left and not
    // counted.
    if (DeleteFileA((directory + found.cFileName).c_str())) ++removed;
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return removed;
}
