#pragma once
// For tests: a scratch directory that the path operations reach by a DOS
// path. On Windows that is a temporary directory itself; elsewhere a Wine
// prefix is made for the test whose drive C: is the scratch directory, and
// WINEPREFIX points at it until the object goes. The current directory is
// put back when it goes, too.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

class TestDrive {
 public:
  TestDrive();
  ~TestDrive();
  TestDrive(const TestDrive&) = delete;
  TestDrive& operator=(const TestDrive&) = delete;

  // The scratch directory as a DOS path, with a trailing "\".
  const std::string& dos() const { return dos_; }
  // The host path of a name relative to the scratch directory ("\" allowed),
  // for making fixtures with the standard library.
  std::string host(const std::string& relative) const;
  // Makes a file (and its directories) with the given content.
  void make_file(const std::string& relative, const std::string& content = "x") const {
    std::filesystem::path p = host(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  void make_directory(const std::string& relative) const {
    std::filesystem::create_directories(host(relative));
  }

 private:
  TempDir temp_;
  std::string dos_;
  std::string root_;  // host path of the scratch directory, trailing separator
  std::filesystem::path saved_cwd_;
  // What the platform needs besides the directory: a prefix elsewhere.
  struct Prefix;
  std::unique_ptr<Prefix> prefix_;
};
