/*
 * Turns a DOS path into a host path by finding the root of its drive and matching the names below
 * it with those on disk, whatever their case. The path is first cut into components, then followed
 * down from the root one directory at a time until a name has no match. Names up to there take
 * their stored spelling, and the rest are spelled as new names. A path without a drive letter
 * skips all this and only has its backslashes turned.
 */
#include "files/posix/native_path.h"

#include <dirent.h>
#include <cstdint>
#include <sys/stat.h>

#include <vector>

#include "files/ascii.h"
#include "files/name_spelling.h"
#include "files/posix/open_directory.h"
#include "files/posix/wine_prefix.h"

namespace {

// lstat looks at the entry itself, so a link whose target is missing still counts as existing.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Offers the names of `directory` that may spell choice.wanted(): the name
// itself when it exists, which wins outright, else every name listed.
void offer_names(const std::string& directory, SpellingChoice& choice) {
  const std::string dir = directory.empty() ? std::string(".") : directory;
  std::string exact = dir;
  if (exact.back() != '/') exact += '/';
  exact += choice.wanted();
  if (exists(exact)) {
    choice.offer(choice.wanted());
    return;
  }
  OpenDirectory d(dir.c_str());
  // A directory that cannot be opened offers nothing, which ends up as a name not found.
  if (!d) return;
  while (const dirent* entry = d.next()) choice.offer(entry->d_name);
}

// ".." at the root is dropped, as Windows does; each component is cut as
// Windows cuts it, the last one harder than the others.
std::vector<std::string> drive_path_components(const char* rest) {
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&](bool last) {
    const std::string cut(last ? final_component(part) : inner_component(part));
    if (cut == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!cut.empty() && cut != ".") {
      // Doubled separators and "." leave no component: "A\\.\B\..\C" becomes "A" and "C".
      parts.push_back(cut);
    }
    part.clear();
  };
  for (const char* p = rest; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/')
      flush(false);
    else
      part += *p;
  }
  // Takes what follows the last separator. After a closing separator that is empty, so the "GAMES"
  // of "GAMES\" has already been cut as an inner component.
  flush(true);
  return parts;
}

}  // namespace

std::string drive_native_root(char letter) {
  letter = ascii_upper(letter);
  if (letter < 'A' || letter > 'Z') return std::string();
  // With Wine's drive links present they alone decide. Without them only Z exists, as the root of
  // the host.
  if (wine_dosdevices_exist()) return wine_drive_dir(letter);
  return letter == 'Z' ? std::string("/") : std::string();
}

char drive_letter_of(const char* path) {
  if (path == nullptr) return 0;
  const char upper = ascii_upper(path[0]);
  // path[1] is read only after a letter was found, so an empty path is never read past its
  // terminator.
  if (upper >= 'A' && upper <= 'Z' && path[1] == ':') return upper;
  return 0;
}

bool find_name_ignoring_case(const std::string& directory, const std::string& name,
                             std::string* found) {
  return choose_spelling(name, [&](SpellingChoice& choice) { offer_names(directory, choice); }, found);
}

std::vector<std::string> spelled_drive_components(const std::string& root, const char* rest,
                                                  size_t* found) {
  std::vector<std::string> parts = drive_path_components(rest);
  std::string host = root;
  size_t n = 0;
  for (std::string& part : parts) {
    std::string real;
    // Nothing can exist below a missing name, so the walk ends at the first miss. With only
    // "Games" on disk, "\GAMES\New\File.dat" gives "Games", "New", "File.dat" and a count of 1.
    if (host.empty() || !find_name_ignoring_case(host, part, &real)) break;
    if (host.back() != '/') host += '/';
    // The stored spelling has to go into the host path, because the next lookup opens that
    // directory on a file system that may tell case apart.
    host += real;
    part = real;
    ++n;
  }
  if (found != nullptr) *found = n;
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
  size_t found = 0;
  // Everything after the colon is taken from the root of the drive, so "C:RUN" and "C:\RUN" give
  // the same result.
  std::vector<std::string> parts = spelled_drive_components(out, path + 2, &found);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (out.back() != '/') out += '/';
    out += i < found ? parts[i] : new_name_spelling(parts[i]);
  }
  // A path of only a drive, such as "C:" or "C:\", becomes its root with a closing slash.
  if (parts.empty() && out.back() != '/') out += '/';
  return out;
}
