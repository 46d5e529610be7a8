// POSIX backend of the file layer: open/read/write/lseek with the semantics
// the callers expect of the Windows calls.
#include "files/file_handles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/posix/native_path.h"

FileHandle Open_File(const char* name) {
  std::string path = native_path(name);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return NO_FILE;
  struct stat st;
  // A directory opens under POSIX but not as a file on Windows.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return NO_FILE;
  }
  return fd;
}

FileHandle Create_File(const char* name) {
  std::string path = native_path(name);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return NO_FILE;
  // Only a file that holds bytes is truncated. ext4 takes a truncation to
  // zero for a file about to be replaced in place and writes the new bytes
  // out when the file is closed; for the run's own temporary files, made
  // empty just before and deleted soon after, that is a gigabyte of disk
  // writes for nothing.
  struct stat st;
  if (::fstat(fd, &st) != 0 || (st.st_size > 0 && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return NO_FILE;
  }
  return fd;
}

uint32_t Read_File(FileHandle handle, void* buffer, uint32_t count) {
  uint32_t done = 0;
  auto* p = static_cast<char*>(buffer);
  // A short read from read(2) is not the end of the file; ReadFile on a disk
  // file only comes back short at the end, so keep going until then.
  while (done < count) {
    ssize_t n = ::read(handle, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

const uint8_t* Map_File_For_Reading(FileHandle handle, uint32_t* size) {
  struct stat st;
  if (handle < 0 || ::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFu)
    return nullptr;
  void* view = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, handle, 0);
  if (view == MAP_FAILED) return nullptr;
  *size = static_cast<uint32_t>(st.st_size);
  return static_cast<const uint8_t*>(view);
}

void Unmap_File(const uint8_t* view, uint32_t size) {
  if (view != nullptr) ::munmap(const_cast<uint8_t*>(view), size);
}

void Release_Mapped(const uint8_t* view, uint32_t from, uint32_t to) {
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Whole pages only: the view starts on one.
  const uintptr_t start = (from + page - 1) / page * page;
  const uintptr_t end = to / page * page;
  if (view != nullptr && end > start) ::madvise(const_cast<uint8_t*>(view) + start, end - start, MADV_DONTNEED);
}

void Release_Mapped_Memory(const uint8_t* from, const uint8_t* to) {
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t start = (reinterpret_cast<uintptr_t>(from) + page - 1) / page * page;
  const uintptr_t end = reinterpret_cast<uintptr_t>(to) / page * page;
  if (from != nullptr && end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

uint32_t Read_File_At(FileHandle handle, uint32_t offset, void* buffer, uint32_t count) {
  uint32_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = ::pread(handle, p + done, count - done, static_cast<off_t>(offset) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

uint32_t Copy_File_Range(FileHandle from, uint32_t offset, FileHandle to, uint32_t count) {
  uint32_t done = 0;
  off_t at = static_cast<off_t>(offset);
  while (done < count) {
    ssize_t n = ::copy_file_range(from, &at, to, nullptr, count - done, 0);
    if (n < 0 && errno == EINTR) continue;
    // Not on this file system or kernel, or the end of the file: the caller
    // goes on with its own reads and writes.
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

uint32_t Write_File(FileHandle handle, const void* buffer, uint32_t count) {
  uint32_t done = 0;
  auto* p = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = ::write(handle, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

int Close_File(FileHandle handle) {
  if (handle < 0) return 0;
  return ::close(handle) == 0 ? 1 : 0;
}

uint32_t Seek_File(FileHandle handle, int32_t position, int origin) {
  static const int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2 || handle < 0) return 0xFFFFFFFFu;
  // A move from the start stays below 2 GiB; the others can land where no
  // 32-bit result tells the place apart from failure. Such a move fails and
  // puts the handle back where it was, as a refused move leaves it.
  off_t before = 0;
  if (origin == SEEK_FROM_END) {
    before = ::lseek(handle, 0, SEEK_CUR);
    if (before < 0) return 0xFFFFFFFFu;
  }
  off_t r = ::lseek(handle, position, whence[origin]);
  if (r < 0) return 0xFFFFFFFFu;
  if (r > 0xFFFFFFFEll) {
    if (origin == SEEK_FROM_CURRENT) before = r - position;
    ::lseek(handle, before, SEEK_SET);
    return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(r);
}

uint32_t Tell_File(FileHandle handle) {
  return Seek_File(handle, 0, SEEK_FROM_CURRENT);
}
