#pragma once
// A fresh directory for one test, removed with everything in it afterwards.
#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's path with a trailing separator, in the form the file
  // layer of this platform accepts.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Whole-file helpers through the C library, independent of the code under test.
std::string read_whole_file(const std::string& path);
void write_whole_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
