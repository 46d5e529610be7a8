/*
 * Builds files and directories for a test under the path temp_ gives, and restores the working
 * directory at the end.
 */
#include "files/test_drive.h"

#include <fstream>

namespace fs = std::filesystem;

TestDrive::TestDrive() {
  saved_cwd_ = fs::current_path();
  root_ = temp_.path();
  dos_ = root_;
}

TestDrive::~TestDrive() {
  // With an error code, a failed restore can't throw out of the destructor.
  std::error_code ec;
  fs::current_path(saved_cwd_, ec);
}

std::string TestDrive::host(const std::string& relative) const { return root_ + relative; }

void TestDrive::make_file(const std::string& relative, const std::string& content) const {
  fs::path p = host(relative);
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

void TestDrive::make_directory(const std::string& relative) const {
  fs::create_directories(host(relative));
}
