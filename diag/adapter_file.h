#pragma once
// The file that stands in for the monochrome adapter's memory: opened once,
// then mapped shared and writable so that a viewer in another process sees
// every write as it happens.
#include <cstddef>
#include <cstdint>
#include <string>

class AdapterFile {
 public:
  AdapterFile() = default;
  ~AdapterFile();
  AdapterFile(const AdapterFile&) = delete;
  AdapterFile& operator=(const AdapterFile&) = delete;

  // Opens the file, creating it when missing. Refuses anything but a plain
  // file of the current user, and a link in place of the file.
  bool open(const std::string& path);
  // The file's size when it was opened; 0 for a new file.
  uint64_t size() const { return size_; }
  // Grows the file to `length` bytes when it is shorter and maps them.
  uint8_t* map(size_t length);
  void close();

 private:
  intptr_t file_ = -1;     // the platform's file handle
  [[maybe_unused]] intptr_t section_ = 0;  // the platform's mapping object, where it has one
  void* view_ = nullptr;
  size_t length_ = 0;
  uint64_t size_ = 0;
};

// Where the adapter file lives when QM_CONSOLE_FILE does not name one: a file
// of the current user in the temporary directory.
std::string default_adapter_file_path();
