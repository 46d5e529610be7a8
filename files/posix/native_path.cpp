#include "files/posix/native_path.h"

#include <cstdint>
#include <sys/stat.h>

#include <vector>

#include "files/code_page.h"
#include "files/posix/open_directory.h"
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

// A text of the ANSI code page in UTF-8; false when it holds a byte the code
// page leaves undefined.
bool ansi_to_utf8(const std::string& text, std::string* out) {
  out->clear();
  for (char ch : text) {
    const uint32_t c = cp1252_code_point(static_cast<unsigned char>(ch));
    if (c == 0) return false;
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xE0 | (c >> 12));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

bool find_spelling(const std::string& directory, const std::string& name, std::string* found) {
  std::string dir = directory.empty() ? std::string(".") : directory;
  std::string exact = dir;
  if (exact.back() != '/') exact += '/';
  exact += name;
  if (exists(exact)) {
    *found = name;
    return true;
  }
  OpenDirectory d(dir.c_str());
  if (!d) return false;
  bool any = false;
  while (const dirent* entry = d.next()) {
    if (!equal_ignoring_case(name, entry->d_name)) continue;
    // Several spellings of one name can exist side by side on a POSIX file
    // system; byte order makes the choice the same on every run.
    if (!any || found->compare(entry->d_name) > 0) *found = entry->d_name;
    any = true;
  }
  return any;
}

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

}  // namespace

std::string drive_native_root(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return std::string();
  if (wine_dosdevices_exist()) return wine_drive_dir(letter);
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
  if (find_spelling(directory, name, found)) return true;
  // A drive path is a text of the ANSI code page, as the registry and the
  // system's A calls give it, while Wine keeps the names on its drives in
  // UTF-8: "Qu\xE9bec" from the registry is the directory "Qu\xC3\xA9bec".
  // Either spelling finds it; a name made anew keeps the bytes it was given.
  std::string utf8;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80)
      return ansi_to_utf8(name, &utf8) && find_spelling(directory, utf8, found);
  return false;
}

std::vector<std::string> spelled_drive_components(const std::string& root, const char* rest) {
  std::vector<std::string> parts = drive_path_components(rest);
  std::string host = root;
  for (std::string& part : parts) {
    std::string real;
    if (host.empty() || !find_name_ignoring_case(host, part, &real)) break;
    if (host.back() != '/') host += '/';
    host += real;
    part = real;
  }
  return parts;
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
  std::vector<std::string> parts = spelled_drive_components(out, path + 2);
  for (const std::string& part : parts) {
    if (out.back() != '/') out += '/';
    out += part;
  }
  if (parts.empty() && out.back() != '/') out += '/';
  return out;
}
