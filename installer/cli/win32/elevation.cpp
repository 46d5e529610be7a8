#include "installer/cli/elevation.h"

#include <windows.h>
#include <shellapi.h>

bool platform_directory_writable(const char* directory) {
  // The one question the system answers for certain: can a file be made
  // there. It goes again when its handle closes.
  std::string probe(directory);
  if (!probe.empty() && probe.back() != '\\' && probe.back() != '/') probe += '\\';
  probe += "~qmprobe.tmp";
  HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return true;
  }
  // Only a refusal counts; a name in the way or a missing directory is for
  // the install to report.
  return GetLastError() != ERROR_ACCESS_DENIED;
}

// A run that is elevated already has nothing more to ask for; offering it
// again would only start the same refusal once more.
bool platform_can_elevate() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                        elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return !elevated;
}

bool platform_ask_to_elevate(const char* text) {
  return MessageBoxA(nullptr, text, "Quillmoor Patch", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

int platform_run_elevated(const std::string& parameters) {
  char program[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
  if (n == 0 || n >= sizeof program) return -1;
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = "runas";
  info.lpFile = program;
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info) || info.hProcess == nullptr) return -1;
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  const bool known = GetExitCodeProcess(info.hProcess, &code) != 0;
  CloseHandle(info.hProcess);
  return known ? static_cast<int>(code) : -1;
}
