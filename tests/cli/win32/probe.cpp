// What the Windows program shows of itself, seen through the system's own
// calls under Wine:
//
//   probe version FILE         the version information and the manifest of FILE
//   probe watch [--close] [--no-console] PROGRAM ARGS...
//                              runs PROGRAM, names every visible window it
//                              shows ("window: TITLE", then "size: WxH TITLE"),
//                              started without standard handles with
//                              --no-console, closes them when
//                              asked, and exits with the program's exit code
//   probe hold FILE FLAG       holds FILE open with no sharing, as a running
//                              game holds its executable, until FLAG exists
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

// Inspects a Windows program from outside and prints plain lines for a test to read. The first
// argument selects the command, and the command's return value becomes the exit code. A 2 means
// bad usage or a step that failed, but a watched program's own code is passed on unchanged, so it
// may be 2 as well. Absent version information or an absent manifest is a printed result, not a
// failure. Lines that a waiting reader needs early are flushed while the command is still running.
int version(const char* file) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(file, &handle);
  if (size == 0) {
    std::printf("no version information\n");
  } else {
    // VerQueryValueA hands out pointers into this buffer, so it has to outlive every use of them
    // below.
    std::string data(size, '\0');
    if (!GetFileVersionInfoA(file, 0, size, &data[0])) return 2;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // Each DWORD packs two numbers, the high word first: 0x0001000A prints as 1.10.
    if (VerQueryValueA(&data[0], "\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
      std::printf("fixed file version: %d.%d.%d.%d\nfixed product version: %d.%d\n",
                  HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                  HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS),
                  HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS));
    for (const char* name : {"FileDescription", "FileVersion", "ProductName", "ProductVersion"}) {
      char* value = nullptr;
      std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
      if (VerQueryValueA(&data[0], key.c_str(), reinterpret_cast<void**>(&value), &length) && value)
        std::printf("%s: %s\n", name, value);
    }
  }
  // Mapped as data, so none of the file's code runs. A file that cannot be loaded ends in the same
  // "no manifest" line as one that has none.
  HMODULE module = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  HRSRC manifest = module ? FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)) : nullptr;
  if (manifest == nullptr) {
    std::printf("no manifest\n");
    return 0;
  }
  const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
  // Resource bytes carry no terminator, so the precision limits the print to the resource's size.
  std::printf("manifest:\n%.*s\n", static_cast<int>(SizeofResource(module, manifest)), text);
  return 0;
}

// Carried through the LPARAM of EnumWindows. The set belongs to the caller, so it remembers
// windows from one pass to the next.
struct Watch {
  DWORD process;
  bool close;
  std::set<HWND>* seen;
};

// Returns TRUE even for windows it skips, because FALSE would end the enumeration at the first
// window of another process.
BOOL CALLBACK visit(HWND window, LPARAM parameter) {
  Watch* watch = reinterpret_cast<Watch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != watch->process || !IsWindowVisible(window)) return TRUE;
  // second is true only when the handle is new, so a window is reported once, with the title and
  // size it had when first seen.
  if (watch->seen->insert(window).second) {
    char title[256] = "";
    GetWindowTextA(window, title, sizeof title);
    std::printf("window: %s\n", title);
    RECT r = {};
    GetWindowRect(window, &r);
    std::printf("size: %ldx%ld %s\n", static_cast<long>(r.right - r.left), static_cast<long>(r.bottom - r.top), title);
    std::fflush(stdout);
  }
  // Outside the block above, so a window that stays visible is asked again on each pass. Posting
  // does not wait for the window to handle the message.
  if (watch->close) PostMessageA(window, WM_CLOSE, 0, 0);
  return TRUE;
}

// The quotes keep an argument with spaces in one piece, and an inner quote gets a backslash: a"b
// becomes "a\"b".
std::string quoted(const char* arg) {
  std::string out = "\"";
  for (const char* p = arg; *p; ++p) {
    if (*p == '"') out += '\\';
    out += *p;
  }
  return out + "\"";
}

int watch(int argc, char** argv) {
  bool close = false, console = true;
  int first = 2;
  // Options count only before PROGRAM; the first other word ends the loop, and a later --close
  // goes to the program.
  for (; first < argc; ++first) {
    if (std::strcmp(argv[first], "--close") == 0) {
      close = true;
    } else if (std::strcmp(argv[first], "--no-console") == 0) {
      console = false;  // as started from the desktop: no standard handles
    } else {
      break;
    }
  }
  if (first >= argc) return 2;
  std::string command;
  for (int i = first; i < argc; ++i) command += (i > first ? " " : "") + quoted(argv[i]);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  // The flag is set while the three handles stay zero, which leaves the child without standard
  // handles; inheritance is turned off for it below too.
  if (!console) startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, console ? TRUE : FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::printf("cannot start %s\n", command.c_str());
    return 2;
  }
  std::set<HWND> seen;
  // The wait below doubles as the polling interval: each 10 ms timeout leads to one pass over the
  // top-level windows, until the process ends.
  Watch w{process.dwProcessId, close, &seen};
  while (WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) EnumWindows(visit, reinterpret_cast<LPARAM>(&w));
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("windows: %u\n", static_cast<unsigned>(seen.size()));
  return static_cast<int>(code);
}

int hold(const char* file, const char* flag) {
  // Share mode 0 makes other attempts to open the file fail until the handle is closed.
  HANDLE h = CreateFileA(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("cannot hold %s: error %lu\n", file, static_cast<unsigned long>(GetLastError()));
    return 2;
  }
  std::printf("holding %s\n", file);
  // Tells a waiting test that the file is now held, so it must go out before the loop starts.
  std::fflush(stdout);
  // At most 1200 sleeps of 100 ms, about two minutes; after that the file is released even if the
  // flag never appears, and the result is still 0.
  for (int i = 0; i < 1200 && GetFileAttributesA(flag) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
  CloseHandle(h);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "version") == 0) return version(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "watch") == 0) return watch(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "hold") == 0) return hold(argv[2], argv[3]);
  std::fprintf(stderr, "usage: probe version FILE | probe watch [--close] [--no-console] PROGRAM ARGS... | probe hold FILE FLAG\n");
  return 2;
}
