#pragma once
// For POSIX test programs: a Wine prefix made of just what the program reads
// of one, named by WINEPREFIX for the life of the object (the old value comes
// back afterwards). It starts empty: no drives, no registry.
#include <filesystem>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

class TestPrefix {
 public:
  // The prefix is `directory`, made when missing.
  explicit TestPrefix(const std::string& directory)
      : path_(made(directory)), env_("WINEPREFIX", path_.c_str()) {}

  const std::string& path() const { return path_; }

  // Makes drive C: a link to `target`, which is taken as the link holds it
  // (relative to the dosdevices directory).
  void link_drive_c(const std::string& target) const {
    std::filesystem::create_directories(path_ + "/dosdevices");
    std::filesystem::create_directory_symlink(target, path_ + "/dosdevices/c:");
  }

  // Makes the machine registry hold `keys` (key lines and value lines in the
  // text format), under the header Wine writes for a 32-bit prefix.
  void write_registry(const std::string& keys) const {
    write_whole_file(path_ + "/system.reg",
                     "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n" + keys);
  }

 private:
  static std::string made(const std::string& directory) {
    std::filesystem::create_directories(directory);
    return directory;
  }
  std::string path_;
  ScopedEnv env_;
};
