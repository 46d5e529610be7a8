#include "files/posix/native_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "files/posix/wine_prefix.h"

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i)
    if (b[i] == '\0' || fold(a[i]) != fold(b[i])) return false;
  return b[i] == '\0';
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// ".." at the root is dropped, as Windows does.
std::vector<std::string> drive_path_components(const char* rest) {
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&] {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (const char* p = rest; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/')
      flush();
    else
      part += *p;
  }
  flush();
  return parts;
}

std::string drive_native_root(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return std::string();
  std::string devices = wine_dosdevices_dir();
  struct stat st;
  if (!devices.empty() && ::stat(devices.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return wine_drive_dir(letter);
  return letter == 'Z' ? std::string("/") : std::string();
}

char drive_letter_of(const char* path) {
  if (path == nullptr) return 0;
  char c = path[0];
  if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':')
    return static_cast<char>(c & ~0x20);
  return 0;
}

bool find_name_ignoring_case(const std::string& directory, const std::string& name,
                             std::string* found) {
  std::string dir = directory.empty() ? std::string(".") : directory;
  std::string exact = dir;
  if (exact.back() != '/') exact += '/';
  exact += name;
  if (exists(exact)) {
    *found = name;
    return true;
  }
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  while (const dirent* entry = ::readdir(d)) {
    if (!equal_ignoring_case(name, entry->d_name)) continue;
    // Several spellings of one name can exist side by side on a POSIX file
    // system; byte order makes the choice the same on every run.
    if (!any || found->compare(entry->d_name) > 0) *found = entry->d_name;
    any = true;
  }
  ::closedir(d);
  return any;
}

std::string native_path(const char* path) {
  char letter = drive_letter_of(path);
  if (letter == 0) {
    std::string out(path ? path : "");
    for (char& c : out)
      if (c == '\\') c = '/';
    return out;
  }
  std::string out = drive_native_root(letter);
  // A drive that does not exist gives an empty name, which fails to open.
  if (out.empty()) return out;
  std::vector<std::string> parts = drive_path_components(path + 2);
  bool matching = true;
  for (const std::string& part : parts) {
    std::string real;
    if (matching && find_name_ignoring_case(out, part, &real)) {
      if (out.back() != '/') out += '/';
      out += real;
    } else {
      matching = false;
      if (out.back() != '/') out += '/';
      out += part;
    }
  }
  if (parts.empty() && out.back() != '/') out += '/';
  return out;
}
