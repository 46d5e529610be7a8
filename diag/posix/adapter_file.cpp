// POSIX backend of the adapter file: open(2) and a shared mmap(2).
#include "diag/adapter_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

AdapterFile::~AdapterFile() { close(); }

bool AdapterFile::open(const std::string& path) {
  close();
  int fd;
  do {
    // The default file sits in a directory every user can write to; never
    // follow a link someone else may have put there.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return false;
  }
  file_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

uint8_t* AdapterFile::map(size_t length) {
  if (file_ < 0 || view_ != nullptr) return nullptr;
  int fd = static_cast<int>(file_);
  if (size_ < length && ::ftruncate(fd, static_cast<off_t>(length)) != 0) return nullptr;
  void* view = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) return nullptr;
  view_ = view;
  length_ = length;
  return static_cast<uint8_t*>(view);
}

void AdapterFile::close() {
  if (view_ != nullptr) ::munmap(view_, length_);
  view_ = nullptr;
  length_ = 0;
  if (file_ >= 0) ::close(static_cast<int>(file_));
  file_ = -1;
  size_ = 0;
}

std::string default_adapter_file_path() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  if (path.back() != '/') path += '/';
  return path + "qm-console-" + std::to_string(::geteuid()) + ".mda";
}
