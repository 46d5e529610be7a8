// POSIX backend of the platform path services. Paths are spoken in DOS terms:
// the drives are the Wine prefix's dosdevices links (or Z: for "/" without a
// prefix), the current directory is told as the drive whose link holds it
// plus the rest, and names are found without regard to case as Windows does.
#include "files/path_platform.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "files/ascii.h"
#include "files/path_utils.h"
#include "files/posix/native_path.h"
#include "files/posix/registry_text.h"
#include "files/posix/open_directory.h"
#include "files/posix/wine_prefix.h"

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::string();
  return buf;
}

struct Drive {
  char letter;       // upper case
  std::string link;  // where the drive lives (its dosdevices entry, or "/")
  std::string real;  // the link resolved, or empty when it leads nowhere
};

// The drives in letter order; only those whose link leads to a directory.
std::vector<Drive> drives() {
  std::vector<Drive> out;
  if (!wine_dosdevices_exist()) {
    out.push_back({'Z', "/", "/"});
    return out;
  }
  struct stat st;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string link = wine_drive_dir(letter);
    if (::stat(link.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    out.push_back({letter, link, real_path(link)});
  }
  return out;
}

// The current directory in DOS terms, or empty with errno set.
std::string dos_current_directory() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return std::string();
  std::string cwd = real_path(buf);
  if (cwd.empty()) return cwd;
  // The drive whose link holds the directory most closely: C: (drive_c) is
  // preferred to Z: (/) for a directory inside drive_c.
  const std::vector<Drive> all = drives();
  const Drive* best = nullptr;
  for (const Drive& d : all) {
    if (d.real.empty()) continue;
    bool inside = d.real == "/" || cwd == d.real ||
                  (cwd.compare(0, d.real.size(), d.real) == 0 && cwd[d.real.size()] == '/');
    if (inside && (best == nullptr || d.real.size() > best->real.size())) best = &d;
  }
  if (best == nullptr) {
    errno = ENOENT;
    return std::string();
  }
  std::string rest = best->real == "/" ? cwd.substr(1)
                                        : cwd.substr(std::min(cwd.size(), best->real.size() + 1));
  std::string out;
  out += best->letter;
  out += ":\\";
  for (char c : rest) out += c == '/' ? '\\' : c;
  return out;
}

// A DOS path (full, rooted on the current drive, or relative to the current
// directory) as a host path.
std::string host_path(const char* path) {
  if (drive_letter_of(path) != 0) return native_path(path);
  bool network = is_sep(path[0]) && is_sep(path[1]);
  std::string cwd = network ? std::string() : dos_current_directory();
  if (cwd.empty()) return native_path(path);
  std::string dos;
  if (is_sep(path[0])) {
    dos = cwd.substr(0, 2) + path;
  } else {
    dos = cwd;
    if (!is_sep(dos.back())) dos += '\\';
    dos += path;
  }
  return native_path(dos.c_str());
}

// Windows' matching of a name against "?" and "*", without regard to case;
// "*.*" matches every name, as it does there.
bool wildcard_match(const char* pattern, const char* name) {
  if (std::strcmp(pattern, "*.*") == 0) return true;
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern != '\0' && ascii_lower(*pattern) == ascii_lower(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool starts_with(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool optical_device(const std::string& device) {
  return starts_with(device, "/dev/sr") || starts_with(device, "/dev/scd") ||
         starts_with(device, "/dev/cdrom") || starts_with(device, "/dev/dvd");
}

// Wine marks a drive's type in its registry, under Software\Wine\Drives,
// with values such as "d:"="cdrom". Its own 64-bit parts keep that key, so
// it is read as saved, not as a 32-bit program's view.
bool wine_drive_type_is_cdrom(char letter) {
  const char name[] = {letter, ':', '\0'};
  unsigned char type[16];
  uint32_t size = 0;
  if (find_prefix_registry_value("Software\\Wine\\Drives", name, type, sizeof type, &size,
                                 RegistryView::saved) != RegistryLookup::found)
    return false;
  // A text comes with its zero, which is not part of the type.
  std::string text(reinterpret_cast<const char*>(type), size > 0 && type[size - 1] == 0 ? size - 1 : size);
  text = ascii_lowered(text);
  return text == "cdrom";
}

// True when `dir` is the mount point of an optical device or of a CD or DVD
// file system.
bool mounted_optical(const std::string& dir) {
  std::ifstream mounts("/proc/mounts");
  std::string device, point, type;
  std::string rest;
  while (mounts >> device >> point >> type) {
    std::getline(mounts, rest);
    if (point == dir && (optical_device(device) || type == "iso9660" || type == "udf"))
      return true;
  }
  return false;
}

}  // namespace

void platform_split_path(const char* path, char* drive, char* directory, char* name,
                         char* extension) {
  const char* p = path ? path : "";
  size_t length = std::strlen(p);
  size_t start = (length >= 2 && p[1] == ':') ? 2 : 0;
  size_t name_start = start;
  for (size_t i = start; i < length; ++i)
    if (is_sep(p[i])) name_start = i + 1;
  size_t dot = length;
  for (size_t i = length; i-- > name_start;) {
    if (p[i] == '.') {
      dot = i;
      break;
    }
  }
  if (name_start - start > SPLIT_PART_LIMIT || dot - name_start > SPLIT_PART_LIMIT ||
      length - dot > SPLIT_PART_LIMIT) {
    start = name_start = dot = length = 0;
  }
  copy_cut(drive, PATH_BUFFER_SIZE, p, start);
  copy_cut(directory, PATH_BUFFER_SIZE, p + start, name_start - start);
  copy_cut(name, PATH_BUFFER_SIZE, p + name_start, dot - name_start);
  copy_cut(extension, PATH_BUFFER_SIZE, p + dot, length - dot);
}

size_t platform_make_path(char* output, size_t size, const char* drive, const char* directory,
                          const char* name, const char* extension) {
  std::string out;
  if (drive && drive[0] != '\0') {
    out += drive[0];
    out += ':';
  }
  if (directory && directory[0] != '\0') {
    out += directory;
    if (!is_sep(out.back())) out += '\\';
  }
  if (name) out += name;
  if (extension && extension[0] != '\0') {
    if (extension[0] != '.') out += '.';
    out += extension;
  }
  copy_string_n(output, size, out.c_str());
  return size ? std::strlen(output) : 0;
}

bool platform_get_current_directory(char* output, size_t size, int* error) {
  std::string cwd = dos_current_directory();
  if (cwd.empty() || cwd.size() + 1 > size) {
    if (error) *error = cwd.empty() ? errno : ERANGE;
    return false;
  }
  copy_string_n(output, size, cwd.c_str());
  return true;
}

bool platform_set_current_drive(int number) {
  if (number < 1 || number > 26) return false;
  char letter = static_cast<char>('A' + number - 1);
  std::string cwd = dos_current_directory();
  // Staying on the current drive keeps the current directory, as on Windows.
  if (!cwd.empty() && cwd[0] == letter) return true;
  std::string root = drive_native_root(letter);
  return !root.empty() && ::chdir(root.c_str()) == 0;
}

bool platform_set_current_directory(const char* directory) {
  if (directory == nullptr || directory[0] == '\0') return false;
  std::string path = host_path(directory);
  return !path.empty() && ::chdir(path.c_str()) == 0;
}

bool platform_find_first_file(const char* pattern, char* name, size_t size) {
  if (pattern == nullptr || pattern[0] == '\0') return false;
  size_t length = std::strlen(pattern);
  size_t name_start = 0;
  for (size_t i = 0; i < length; ++i)
    if (is_sep(pattern[i]) || (i == 1 && pattern[i] == ':')) name_start = i + 1;
  std::string dir(pattern, name_start);
  std::string wanted(pattern + name_start);
  if (wanted.empty()) return false;
  std::string host = dir.empty() ? host_path(".") : host_path(dir.c_str());
  if (host.empty()) return false;
  if (wanted.find_first_of("?*") == std::string::npos) {
    std::string found;
    if (!find_name_ignoring_case(host, wanted, &found)) return false;
    copy_string_n(name, size, found.c_str());
    return true;
  }
  std::vector<std::string> hits;
  {
    OpenDirectory d(host.c_str());
    if (!d) return false;
    while (const dirent* e = d.next()) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (wildcard_match(wanted.c_str(), e->d_name)) hits.emplace_back(e->d_name);
    }
  }
  if (hits.empty()) return false;
  // Directory order is arbitrary here; byte order makes the first hit the
  // same on every run.
  copy_string_n(name, size, std::min_element(hits.begin(), hits.end())->c_str());
  return true;
}

size_t platform_logical_drive_strings(char* output, size_t size) {
  std::string out;
  for (const Drive& d : drives()) {
    out += d.letter;
    out += ":\\";
    out += '\0';
  }
  if (size < 2 || out.size() + 1 > size) {
    if (size >= 2) output[0] = output[1] = '\0';
    return 0;
  }
  std::memcpy(output, out.data(), out.size());
  output[out.size()] = '\0';
  return out.size();
}

bool platform_is_cd_drive(const char* root) {
  char letter = drive_letter_of(root);
  if (letter == 0) return false;
  std::string link = wine_drive_dir(letter);
  if (link.empty()) return false;
  // Wine's device link ("d::") names the drive's device.
  char target[PATH_MAX];
  ssize_t n = ::readlink((link + ':').c_str(), target, sizeof target - 1);
  if (n > 0) {
    target[n] = '\0';
    if (optical_device(target)) return true;
  }
  if (wine_drive_type_is_cdrom(letter)) return true;
  std::string real = real_path(link);
  return !real.empty() && mounted_optical(real);
}

bool resolve_existing_case(const char* path, char* output, size_t size) {
  if (path == nullptr || size == 0) return false;
  std::string out;
  char letter = drive_letter_of(path);
  if (letter == 0) {
    // Host paths and relative paths are spelled exactly already.
    out = path;
  } else {
    out += letter;
    out += ':';
    std::vector<std::string> parts = spelled_drive_components(drive_native_root(letter), path + 2);
    for (const std::string& part : parts) {
      out += '\\';
      out += part;
    }
    size_t n = std::strlen(path);
    if (parts.empty() || (n > 2 && is_sep(path[n - 1]))) out += '\\';
  }
  if (out.size() + 1 > size) return false;
  copy_string_n(output, size, out.c_str());
  return true;
}

bool platform_path_on_a_drive(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  if (const char letter = drive_letter_of(path)) {
    for (const Drive& d : drives())
      if (d.letter == letter) return true;
    return false;
  }
  // Any other path is used as a host path as it is (files/posix/native_path.h);
  // that is the place Windows would reach only in the cases below.
  if (is_sep(path[0]) && is_sep(path[1])) return false;
  const std::string cwd = dos_current_directory();
  if (cwd.empty()) return false;
  if (!is_sep(path[0])) return true;
  for (const Drive& d : drives())
    if (d.letter == cwd[0]) return d.real == "/";
  return false;
}
