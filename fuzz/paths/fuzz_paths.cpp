// Feeds arbitrary texts to path resolution, the wildcard operations and the
// path splitter. Output buffers are heap blocks of exactly the size promised,
// so the sanitizer catches a single byte written past one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "diag/message_box.h"
#include "paths/path_search.h"

namespace {

void quiet_box(const char*, const char*, unsigned) {}

// Takes the next NUL-separated text of the input.
std::string next_text(const uint8_t*& data, size_t& size) {
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  size_t n = end ? static_cast<size_t>(end - data) : size;
  std::string text(reinterpret_cast<const char*>(data), n);
  size_t used = end ? n + 1 : n;
  data += used;
  size -= used;
  return text;
}

void check_terminated(const char* buffer, size_t size) {
  if (size > 0 && std::memchr(buffer, 0, size) == nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (set_message_box_presenter(quiet_box), true);
  (void)ready;
  if (size < 2) return 0;
  uint8_t control = data[0];
  size_t out_size = data[1];
  data += 2;
  size -= 2;
  std::string path = next_text(data, size);
  std::string base = next_text(data, size);
  std::string pattern = next_text(data, size);

  {
    std::unique_ptr<char[]> full(new char[PATH_BUFFER_SIZE]);
    std::unique_ptr<char[]> pat(new char[PATH_BUFFER_SIZE]);
    // Always with a full-path buffer: the fuzzer must not move the process's
    // current directory around.
    Process_Path(path.c_str(), full.get(), (control & 1) ? pat.get() : nullptr, base.c_str());
    check_terminated(full.get(), PATH_BUFFER_SIZE);
    if (control & 1) check_terminated(pat.get(), PATH_BUFFER_SIZE);
    std::unique_ptr<char[]> small(new char[out_size]);
    std::unique_ptr<char[]> small_pat(new char[out_size]);
    process_path_n(path.c_str(), small.get(), out_size, small_pat.get(), out_size, base.c_str());
    check_terminated(small.get(), out_size);
    check_terminated(small_pat.get(), out_size);
  }
  {
    std::unique_ptr<char[]> out(new char[out_size == 0 ? 1 : out_size]);
    Apply_Wildcard(path.c_str(), pattern.c_str(), out.get(), out_size);
    check_terminated(out.get(), out_size);
    std::unique_ptr<char[]> target(new char[PATH_BUFFER_SIZE]);
    Wildcard_Target(path.c_str(), pattern.c_str(), target.get(), control & 2);
    check_terminated(target.get(), PATH_BUFFER_SIZE);
    Has_Wildcards(pattern.c_str());
  }
  {
    std::unique_ptr<char[]> drive(new char[SPLIT_DRIVE_SIZE]);
    std::unique_ptr<char[]> dir(new char[SPLIT_OTHER_SIZE]);
    std::unique_ptr<char[]> name(new char[SPLIT_OTHER_SIZE]);
    std::unique_ptr<char[]> ext(new char[SPLIT_OTHER_SIZE]);
    int flags = Split_Path_Info(path.c_str(), drive.get(), dir.get(), name.get(), ext.get());
    // The flags agree with the parts.
    if (((flags & PATH_HAS_DRIVE) != 0) != (drive[0] != '\0')) __builtin_trap();
    if (((flags & PATH_HAS_NAME) != 0) != (name[0] != '\0')) __builtin_trap();
    // Joined back, the parts give the path they came from.
    std::string joined = std::string(drive.get()) + dir.get() + name.get() + ext.get();
    if (!joined.empty() && joined != path.substr(0, joined.size())) __builtin_trap();
  }
  return 0;
}
