// The game's state as Windows sees it.
#include "installer/manifest/game_state.h"

#include <cstdio>
#include <windows.h>

namespace {

std::string with_separator(const char* directory) {
  std::string d = directory ? directory : "";
  if (!d.empty() && d.back() != '\\' && d.back() != '/') d += '\\';
  return d;
}

}  // namespace

// A file that a running program has open (an executable it runs, a library
// or data file it keeps open) refuses to be opened for writing by anyone
// else; that is what would make its replacement fail half way.
bool Game_In_Use(const char* game_directory, const std::vector<std::string>& files, std::string* what) {
  const std::string directory = with_separator(game_directory);
  for (const std::string& file : files) {
    const std::string path = directory + file;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      continue;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
      *what = path + " is in use";
      return true;
    }
  }
  return false;
}

// Nothing to begin: the check opens the game's files itself.
struct GameUseLook::State {};

GameUseLook::GameUseLook(const char*) {}

GameUseLook::~GameUseLook() = default;

void GameUseLook::forget() {}

bool GameUseLook::in_use(const char* game_directory, const std::vector<std::string>& files, std::string* what) {
  return Game_In_Use(game_directory, files, what);
}

bool Free_Space(const char* directory, uint64_t* bytes) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(with_separator(directory).c_str(), &available, nullptr, nullptr)) return false;
  *bytes = available.QuadPart;
  return true;
}

bool Directory_Exists(const char* directory) {
  const DWORD attributes = GetFileAttributesA(with_separator(directory).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Rights on Windows live in access lists that no attribute shows; making a
// file is the one sure test.
bool Directory_Writable(const char* directory) {
  const std::string d = with_separator(directory);
  DWORD attributes = GetFileAttributesA(d.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "~qmw%08lX.tmp", static_cast<unsigned long>(GetTickCount() + 7919u * attempt));
    const std::string probe = d + name;
    HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}
