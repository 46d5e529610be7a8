#pragma once
// Scope guards of the file layer, so that a handle is closed and a shared
// file position is put back on every path out of the code that used them.
#include <cstdint>
#include <utility>

#include "files/file_handles.h"

// Owns an open handle and closes it when it goes out of scope. A writer calls
// close() itself: a refused close can mean that the last bytes never reached
// the file, so its result belongs to the write.
class FileCloser {
 public:
  explicit FileCloser(FileHandle handle) : handle_(handle) {}
  ~FileCloser() {
    // Only paths that already failed, or read-only handles, get here.
    if (handle_ != NO_FILE) (void)Close_File(handle_);
  }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

  FileHandle get() const { return handle_; }
  bool is_open() const { return handle_ != NO_FILE; }

  // False when there was no file or the platform refused to close it.
  [[nodiscard]] bool close() {
    FileHandle handle = std::exchange(handle_, NO_FILE);
    return handle != NO_FILE && Close_File(handle) != 0;
  }

 private:
  FileHandle handle_;
};

// Remembers a handle's position and moves it back there. Callers that can
// say what a failed move means call restore(); the destructor only covers
// the paths that leave early.
class SavedPosition {
 public:
  explicit SavedPosition(FileHandle handle) : handle_(handle), position_(Tell_File(handle)) {}
  ~SavedPosition() {
    if (pending_) (void)put_back();
  }
  SavedPosition(const SavedPosition&) = delete;
  SavedPosition& operator=(const SavedPosition&) = delete;

  // True when the file stands at the remembered position again; a position
  // that could not be taken in the first place can't be gone back to.
  [[nodiscard]] bool restore() {
    pending_ = false;
    return put_back();
  }

 private:
  bool put_back() const {
    return Seek_File(handle_, static_cast<int32_t>(position_), SEEK_FROM_START) == position_ &&
           position_ != NO_POSITION;
  }

  static constexpr uint32_t NO_POSITION = 0xFFFFFFFFu;
  FileHandle handle_;
  uint32_t position_;
  bool pending_ = true;
};
