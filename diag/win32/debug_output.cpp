// The debugger output and the debug-output viewer protocol: a viewer owns the
// events "DBWIN_BUFFER_READY" and "DBWIN_DATA_READY" and the shared section
// "DBWIN_BUFFER", which holds the writer's process id and the message.
#include "diag/debug_output.h"

#include <cstdlib>
#include <cstring>
#include <process.h>
#include <string>
#include <windows.h>

#include "files/byte_order.h"
#include "files/win32/owned_handle.h"

namespace {

constexpr DWORD SECTION_SIZE = 4096;
constexpr int NT_PLATFORM = 2;

uint32_t g_start_latch = 0;

bool is_absolute(const std::string& dir) {
  return (dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/')) ||
         (dir.size() >= 2 && (dir[0] == '\\' || dir[0] == '/') && dir[0] == dir[1]);
}

// The viewer is looked up along PATH only, in its absolute entries: a
// program of that name in the current directory (often a download folder)
// must not be started by the installer.
std::string find_viewer() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string list = path;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    start = end + 1;
    if (!is_absolute(dir)) continue;
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    std::string candidate = dir + "dbwin32.exe";
    DWORD attributes = GetFileAttributesA(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return candidate;
  }
  return {};
}

}  // namespace

SystemVersion platform_system_version() {
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return SystemVersion{0, 0};
  return SystemVersion{info.dwPlatformId, info.dwMajorVersion};
}

void platform_start_viewer() {
  std::string program = find_viewer();
  if (program.empty()) return;
  intptr_t process = _spawnl(_P_NOWAIT, program.c_str(), "dbwin32.exe", nullptr);
  if (process != -1) CloseHandle(reinterpret_cast<HANDLE>(process));
}

uint32_t debug_viewer_start_latch() { return g_start_latch; }

void send_to_debugger(const char* text) {
  OutputDebugStringA(text);

  SystemVersion version = channel_system_version();
  if (version.platform_id == NT_PLATFORM && version.major_version == 3) return;
  // From NT 4 on, OutputDebugStringA itself hands the text to a viewer that
  // was running when it was called, so writing the section as well would
  // give that viewer each message twice. The channel then writes only for a
  // viewer it has just started, which came up too late for the system's copy.
  const bool system_reaches_viewer = version.platform_id == NT_PLATFORM && version.major_version >= 4;
  bool started_now = false;

  OwnedHandle buffer_ready(OpenEventA(SYNCHRONIZE, FALSE, "DBWIN_BUFFER_READY"));
  if (!buffer_ready) {
    // No viewer is running: start one, once, and give it a second to come up.
    if (g_start_latch != 0) return;
    g_start_latch = 1;
    channel_start_viewer();
    Sleep(1000);
    buffer_ready.reset(OpenEventA(SYNCHRONIZE, FALSE, "DBWIN_BUFFER_READY"));
    if (!buffer_ready) return;
    started_now = true;
  }
  g_start_latch = 0;
  if (system_reaches_viewer && !started_now) return;

  // Declared in the order they are opened, so that they are given back in the
  // reverse order: the view first, the ready event last.
  OwnedHandle data_ready(OpenEventA(EVENT_MODIFY_STATE, FALSE, "DBWIN_DATA_READY"));
  if (!data_ready) return;
  OwnedHandle section(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                         SECTION_SIZE, "DBWIN_BUFFER"));
  if (!section) return;
  // The whole section is mapped, so that a message of the full 2047
  // characters fits behind the process id.
  MappedView mapped(MapViewOfFile(section.get(), FILE_MAP_WRITE, 0, 0, SECTION_SIZE));
  if (!mapped) return;
  auto* view = static_cast<uint8_t*>(mapped.get());

  WaitForSingleObject(buffer_ready.get(), INFINITE);
  put_le32(view, GetCurrentProcessId());
  size_t length = std::strlen(text);
  if (length > SECTION_SIZE - 4 - 1) length = SECTION_SIZE - 4 - 1;
  std::memcpy(view + 4, text, length);
  view[4 + length] = 0;
  SetEvent(data_ready.get());
}
