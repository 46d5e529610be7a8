// Win32 backend of the adapter file: CreateFileA and a file mapping.
#include "diag/adapter_file.h"

#include <windows.h>

AdapterFile::~AdapterFile() { close(); }

bool AdapterFile::open(const std::string& path) {
  // An object can be opened again: the old view and handles go first, and a failed open leaves it
  // closed.
  close();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  // CreateFileA also opens devices and pipes; only a disk file may go on to be mapped.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    return false;
  }
  file_ = reinterpret_cast<intptr_t>(file);
  size_ = static_cast<uint64_t>(size.QuadPart);
  return true;
}

uint8_t* AdapterFile::map(size_t length) {
  // One view at a time: a second map() gets null until close() and open() have run again.
  if (file_ == -1 || view_ != nullptr) return nullptr;
  HANDLE file = reinterpret_cast<HANDLE>(file_);
  // The mapping grows a shorter file to its own size.
  HANDLE section = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0,
                                      static_cast<DWORD>(length), nullptr);
  if (section == nullptr) return nullptr;
  void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, length);
  if (view == nullptr) {
    CloseHandle(section);
    return nullptr;
  }
  section_ = reinterpret_cast<intptr_t>(section);
  view_ = view;
  // size_ keeps the length found by open(), even when the mapping has just made the file longer.
  length_ = length;
  return static_cast<uint8_t*>(view);
}

void AdapterFile::close() {
  // Each member is reset after its release, so a second close(), such as the destructor's, does
  // nothing.
  if (view_ != nullptr) UnmapViewOfFile(view_);
  view_ = nullptr;
  length_ = 0;
  if (section_ != 0) CloseHandle(reinterpret_cast<HANDLE>(section_));
  section_ = 0;
  if (file_ != -1) CloseHandle(reinterpret_cast<HANDLE>(file_));
  file_ = -1;
  size_ = 0;
}

std::string default_adapter_file_path() {
  char dir[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof dir, dir);
  // GetTempPathA returns 0 on failure and the needed size when the buffer is too small; both fall
  // back to the current directory.
  std::string path = (n > 0 && n < sizeof dir) ? std::string(dir, n) : std::string(".\\");
  if (path.back() != '\\' && path.back() != '/') path += '\\';
  return path + "qm-console.mda";
}
