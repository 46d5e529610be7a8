#include "tests/support/test_drive.h"

namespace fs = std::filesystem;

// The scratch directory is reached by a DOS path as it is.
struct TestDrive::Prefix {};

TestDrive::TestDrive() {
  saved_cwd_ = fs::current_path();
  root_ = temp_.path();
  dos_ = root_;
}

TestDrive::~TestDrive() {
  std::error_code ec;
  fs::current_path(saved_cwd_, ec);
}

std::string TestDrive::host(const std::string& relative) const { return root_ + relative; }
