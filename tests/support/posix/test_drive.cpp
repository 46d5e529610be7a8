#include "tests/support/test_drive.h"

#include <cstdlib>

namespace fs = std::filesystem;

TestDrive::TestDrive() : dos_("C:\\") {
  saved_cwd_ = fs::current_path();
  if (const char* old = std::getenv("WINEPREFIX")) {
    had_prefix_ = true;
    saved_prefix_ = old;
  }
  std::string prefix = temp_.path() + "prefix";
  root_ = temp_.path() + "drive_c/";
  fs::create_directories(prefix + "/dosdevices");
  fs::create_directories(root_);
  fs::create_directory_symlink("../../drive_c", prefix + "/dosdevices/c:");
  ::setenv("WINEPREFIX", prefix.c_str(), 1);
}

TestDrive::~TestDrive() {
  std::error_code ec;
  fs::current_path(saved_cwd_, ec);
  if (had_prefix_)
    ::setenv("WINEPREFIX", saved_prefix_.c_str(), 1);
  else
    ::unsetenv("WINEPREFIX");
}

std::string TestDrive::host(const std::string& relative) const {
  std::string out = root_ + relative;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}
