/*
 * Puts the drive directory and the prefix side by side in one temporary directory.
 */
#include "tests/support/test_drive.h"

#include "tests/support/test_prefix.h"

namespace fs = std::filesystem;

struct TestDrive::Prefix : TestPrefix {
  using TestPrefix::TestPrefix;
};

TestDrive::TestDrive() : dos_("C:\\") {
  saved_cwd_ = fs::current_path();
  root_ = temp_.path() + "drive_c/";
  fs::create_directories(root_);
  prefix_ = std::make_unique<Prefix>(temp_.path() + "prefix");
  // The link target is relative, so it is resolved from the directory that holds the link.
  prefix_->link_drive_c("../../drive_c");
}

TestDrive::~TestDrive() {
  std::error_code ec;
  // The error code keeps a failure from throwing out of the destructor.
  fs::current_path(saved_cwd_, ec);
}

std::string TestDrive::host(const std::string& relative) const {
  std::string out = root_ + relative;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}
