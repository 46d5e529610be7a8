#pragma once
// A directory opened for listing, closed when it goes out of scope.
#include <dirent.h>

class OpenDirectory {
 public:
  explicit OpenDirectory(const char* path) : dir_(::opendir(path)) {}
  ~OpenDirectory() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;

  explicit operator bool() const { return dir_ != nullptr; }
  // The next entry, "." and ".." included; null at the end.
  const dirent* next() { return ::readdir(dir_); }
  // For the *at calls on its entries.
  int fd() const { return ::dirfd(dir_); }

 private:
  DIR* dir_;
};
