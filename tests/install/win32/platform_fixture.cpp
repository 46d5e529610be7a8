/*
 * Sets up and undoes Windows state for tests through direct Win32 calls: registry keys under
 * HKEY_LOCAL_MACHINE, a file held open, the read-only attribute and the temporary directory
 * variables. The classes work by scope, as their destructors undo what they recorded earlier.
 * Failed calls are not reported; a helper just returns early or gives an empty string.
 */
#include "tests/install/platform_fixture.h"

#include <set>
#include <windows.h>

// The values go into the registry of the prefix the tests run in.
struct MachineRegistry::Prefix {};

MachineRegistry::MachineRegistry() {}

MachineRegistry::~MachineRegistry() {
  for (const auto& [key, unused] : touched_) RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
}

void MachineRegistry::set_string(const std::string& key, const std::string& value,
                                 const std::string& data, bool expand) {
  HKEY h = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                      nullptr) != ERROR_SUCCESS)
    return;
  // Recorded before the value is written, so the destructor deletes the key even if that write
  // fails.
  touched_[key] = true;
  // The size counts the terminating null: "abc" is stored as 4 bytes.
  RegSetValueExA(h, value.c_str(), 0, expand ? REG_EXPAND_SZ : REG_SZ,
                 reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>(data.size() + 1));
  RegCloseKey(h);
}

void MachineRegistry::remove_key(const std::string& key) {
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
}

// Nothing is pending here, since set_string and remove_key change the registry directly.
void MachineRegistry::save() {}

GameFileUser::GameFileUser(const std::string& path, int) {
  // Share mode 0 makes other opens of the file fail until release closes the handle.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  handle_ = reinterpret_cast<intptr_t>(h);
  holding_ = true;
}

void GameFileUser::release() {
  if (holding_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  holding_ = false;
}

GameFileUser::~GameFileUser() { release(); }

void set_read_only(const std::string& path, bool read_only) {
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesA(path.c_str(), read_only ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~FILE_ATTRIBUTE_READONLY));
}

std::string list_directory(const std::string& path) {
  std::set<std::string> names;
  WIN32_FIND_DATAA found;
  // The path must end in a separator, as "*" is appended directly.
  HANDLE h = FindFirstFileA((path + "*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string n = found.cFileName;
      if (n != "." && n != "..") names.insert(n);
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

namespace {
const char* const TEMP_VARIABLES[2] = {"TMP", "TEMP"};
}

TempEnvironment::TempEnvironment(const std::string& dir) {
  for (int i = 0; i < 2; ++i) {
    char old[MAX_PATH + 1];
    DWORD n = GetEnvironmentVariableA(TEMP_VARIABLES[i], old, sizeof old);
    // A buffer too small returns the needed size including the null: 260 characters give 260 and
    // fit, 261 give 262 and are rejected.
    had_[i] = n > 0 && n < sizeof old;
    if (had_[i]) saved_[i] = old;
    SetEnvironmentVariableA(TEMP_VARIABLES[i], dir.c_str());
  }
}

TempEnvironment::~TempEnvironment() {
  // A null value removes the variable.
  for (int i = 0; i < 2; ++i)
    SetEnvironmentVariableA(TEMP_VARIABLES[i], had_[i] ? saved_[i].c_str() : nullptr);
}

std::string get_environment(const char* name) {
  char value[MAX_PATH + 1];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? value : "";
}
