#include "paths/path_search.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/fatal.h"
#include "diag/format.h"
#include "files/ascii.h"
#include "files/path_platform.h"
#include "heap/heap.h"

namespace {

char extension_buffer[EXTENSION_BUFFER_SIZE];
char relative_buffer[PATH_BUFFER_SIZE];
char search_buffer[PATH_BUFFER_SIZE];
char cd_letters_buffer[CD_LETTERS_BUFFER_SIZE];

// Process_Path's working buffers.
char process_drive[4];
char process_directory[256];
char process_cwd[PATH_BUFFER_SIZE];
char process_result[PATH_BUFFER_SIZE];

const char* const executable_extensions[] = {"com", "exe", "bat"};

bool is_sep(char c) { return is_path_separator(c); }

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void lower_in_place(char* text) {
  for (; *text != '\0'; ++text) *text = ascii_lower(*text);
}

bool network_path(const char* text) { return text[0] == '\\' && text[1] == '\\'; }

// The base without its first two characters: its drive, or the two
// backslashes of a network path.
const char* past_drive(const char* base) { return std::strlen(base) >= 2 ? base + 2 : ""; }

// Length of the server and share at the start of a network path without its
// two backslashes ("SRV\SHARE\SUB" -> 10): the root of such a path, which
// ".." does not leave and a rooted directory starts from.
size_t share_root_length(const char* text) {
  size_t n = 0;
  for (int seps = 0; text[n] != '\0' && seps < 2; ++n)
    if (is_sep(text[n])) ++seps;
  return n;
}

// Appends as much of the text as fits; false when some of it did not.
bool append_whole(char* dst, size_t size, const char* text) {
  size_t wanted = std::strlen(dst) + std::strlen(text);
  append_string_n(dst, size, text);
  return wanted < size;
}

// Removes the last component of a directory that keeps its separators
// ("\GAMES\DATA\" -> "\GAMES\"), never going below its first `floor`
// characters. False when it is already at its root.
bool back_up(char* dir, size_t floor) {
  size_t n = std::strlen(dir);
  while (n > floor && is_sep(dir[n - 1])) --n;
  if (n <= floor) return false;
  while (n > floor && !is_sep(dir[n - 1])) --n;
  dir[n] = '\0';
  return true;
}

// Joins a relative directory to what remains of the base: the leading "."
// and ".." components are consumed, each ".." taking off one component of the
// base, and the rest is added after the whole base. False when the result
// was cut to its buffer.
bool join_relative(char* result, size_t size, const char* base, const char* dir) {
  copy_string_n(result, size, past_drive(base));
  if (result[0] != '\0' && !is_sep(result[std::strlen(result) - 1]))
    append_string_n(result, size, "\\");
  // A network base is rooted at its share, not at its server.
  size_t floor = network_path(base) ? share_root_length(result) : 0;
  const char* p = dir;
  while (*p == '.') {
    if (p[1] == '.' && (is_sep(p[2]) || p[2] == '\0')) {
      if (!back_up(result, floor)) {
        // At the root already: the result stays there.
        Show_Warning("Backing up past root dir.");
        if (result[0] == '\0') copy_string_n(result, size, "\\");
      }
      p += is_sep(p[2]) ? 3 : 2;
    } else if (is_sep(p[1]) || p[1] == '\0') {
      p += is_sep(p[1]) ? 2 : 1;
    } else {
      Show_Warning("Invalid path in process-path (%s)", dir);
      ++p;
    }
  }
  return append_whole(result, size, p);
}

}  // namespace

char* Duplicate_String(const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  // Null gets a block of two bytes holding an empty text.
  size_t size = text == nullptr ? 2 : n + 1;
  char* copy = static_cast<char*>(Get_Memory(static_cast<uint32_t>(size)));
  if (copy == nullptr) return nullptr;
  if (text != nullptr)
    std::memcpy(copy, text, n + 1);
  else
    copy[0] = copy[1] = '\0';
  return copy;
}

int Split_Path_Info(const char* path, char* drive, char* directory, char* name, char* extension) {
  char d[PATH_BUFFER_SIZE], dir[PATH_BUFFER_SIZE], n[PATH_BUFFER_SIZE], e[PATH_BUFFER_SIZE];
  platform_split_path(path ? path : "", d, dir, n, e);
  int flags = 0;
  if (dir[0] != '\0') flags |= PATH_HAS_DIRECTORY;
  if (d[0] != '\0') flags |= PATH_HAS_DRIVE;
  if (n[0] != '\0') flags |= PATH_HAS_NAME;
  if (e[0] != '\0') flags |= PATH_HAS_EXTENSION;
  if (Has_Wildcards(n) || Has_Wildcards(e)) flags |= PATH_HAS_WILDCARDS;
  if (drive) std::snprintf(drive, SPLIT_DRIVE_SIZE, "%.*s", 2, d);
  if (directory) std::snprintf(directory, SPLIT_OTHER_SIZE, "%.*s", 255, dir);
  if (name) std::snprintf(name, SPLIT_OTHER_SIZE, "%.*s", 255, n);
  if (extension) std::snprintf(extension, SPLIT_OTHER_SIZE, "%.*s", 255, e);
  return flags;
}

namespace {

// The base worked on: a copy of our own, since it may be lowered in case
// below and the caller's text may well be read-only. No base: the current
// directory.
void take_base(const char* base, char (&base_copy)[PATH_BUFFER_SIZE]) {
  if (base == nullptr) {
    int error = 0;
    if (!platform_get_current_directory(process_cwd, sizeof process_cwd, &error)) {
      Show_Warning("Can't get cwd (%d).", error);
      process_cwd[0] = '\0';
    }
    copy_string_n(base_copy, sizeof base_copy, process_cwd);
  } else {
    copy_string_n(base_copy, sizeof base_copy, base);
  }
}

// The drive of the result: the path's own, else the base's. A path that
// names the base's own share has its directory dropped.
void settle_drive(char* base_copy) {
  if (process_drive[0] == '\0') {
    // A network directory of the path's own names its server itself, also
    // against a network base.
    if (network_path(process_directory))
      process_drive[0] = '\0';
    else if (network_path(base_copy))
      copy_string_n(process_drive, sizeof process_drive, "\\\\");
    else if (base_copy[0] != '\0')
      std::snprintf(process_drive, sizeof process_drive, "%c:", base_copy[0]);
  } else if (network_path(base_copy)) {
    lower_in_place(base_copy);
    lower_in_place(process_directory);
    const char* hit = std::strstr(base_copy, process_directory);
    if (hit != nullptr && process_directory[0] != '\0' &&
        hit + std::strlen(process_directory) == base_copy + std::strlen(base_copy)) {
      copy_string_n(process_drive, sizeof process_drive, "\\\\");
      process_directory[0] = '\0';
    }
  }
}

// The directory of the result, without its drive, from the path's directory
// and the base. False when it was cut to its buffer.
bool resolve_directory(const char* base_copy, bool network_drive) {
  if (process_directory[0] == '\0') {
    copy_string_n(process_result, sizeof process_result, past_drive(base_copy));
    return true;
  }
  if (is_sep(process_directory[0]) && network_drive) {
    // Rooted on a network base: from the base's share.
    const char* share = past_drive(base_copy);
    size_t length = share_root_length(share);
    copy_string_n(process_result, std::min(sizeof process_result, length + 1), share);
    if (length == 0 || !is_sep(share[length - 1]))
      append_string_n(process_result, sizeof process_result, "\\");
    const char* rest = process_directory;
    while (is_sep(*rest)) ++rest;
    return append_whole(process_result, sizeof process_result, rest);
  }
  if (is_sep(process_directory[0])) {
    copy_string_n(process_result, sizeof process_result, process_directory);
    return true;
  }
  return join_relative(process_result, sizeof process_result, base_copy, process_directory);
}

// A directory for a pattern ends in a separator; one that is the whole path
// does not, unless it is the root.
void end_directory(bool for_pattern) {
  size_t n = std::strlen(process_result);
  if (for_pattern) {
    if (n == 0 || !is_sep(process_result[n - 1]))
      append_string_n(process_result, sizeof process_result, "\\");
  } else if (n > 1 && is_sep(process_result[n - 1])) {
    // The root keeps its separator: "C:" alone would name the drive's
    // current directory instead.
    process_result[n - 1] = '\0';
  }
}

// Makes the result's drive and directory current. `whole` is false when the
// directory was cut to its buffer: it is then another directory and is not
// changed to.
void change_to_result(bool network_drive, bool whole) {
  // A network directory has no drive to make current: it is changed to
  // with its two backslashes. A path without a drive stays on the current
  // one.
  char letter = process_drive[0];
  bool is_letter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  if (letter != '\0' && !network_drive &&
      (!is_letter || !platform_set_current_drive(letter & 0x1F)))
    Show_Warning("Can't set to drive '%c'", letter);
  char directory[PATH_BUFFER_SIZE];
  copy_string_n(directory, sizeof directory, process_result);
  size_t length = std::strlen(directory);
  if (length > 1 && is_sep(directory[length - 1])) directory[length - 1] = '\0';
  char target[PATH_BUFFER_SIZE + 2];
  std::snprintf(target, sizeof target, "%s%s", network_drive ? "\\\\" : "", directory);
  if (!whole || !platform_set_current_directory(target))
    Show_Warning("Can't set path to %s%s", process_drive, directory);
}

// The name and extension as a search pattern, each "*" when missing.
void write_pattern(char* pattern, size_t pattern_size, const char* name, const char* extension) {
  if (name[0] == '\0' && extension[0] == '\0')
    std::snprintf(pattern, pattern_size, "*.*");
  else if (name[0] == '\0')
    std::snprintf(pattern, pattern_size, "*%s", extension);
  else if (extension[0] == '\0')
    std::snprintf(pattern, pattern_size, "%s.*", name);
  else
    std::snprintf(pattern, pattern_size, "%s%s", name, extension);
}

}  // namespace

void process_path_n(const char* path, char* full_path, size_t full_path_size, char* pattern,
                    size_t pattern_size, const char* base) {
  char name[SPLIT_OTHER_SIZE], extension[SPLIT_OTHER_SIZE], drive[SPLIT_DRIVE_SIZE];
  Split_Path_Info(path, drive, process_directory, name, extension);
  copy_string_n(process_drive, sizeof process_drive, drive);

  char base_copy[PATH_BUFFER_SIZE];
  take_base(base, base_copy);
  settle_drive(base_copy);

  // Without a pattern buffer the whole path names a directory. A directory
  // cut to its buffer is another directory: it is not made current below.
  bool whole = true;
  if (pattern == nullptr && name[0] != '\0') {
    whole = append_whole(process_directory, sizeof process_directory, name) &&
            append_whole(process_directory, sizeof process_directory, extension) &&
            append_whole(process_directory, sizeof process_directory, "\\");
  }

  bool network_drive = std::strcmp(process_drive, "\\\\") == 0;
  whole = resolve_directory(base_copy, network_drive) && whole;
  end_directory(pattern != nullptr);

  if (full_path != nullptr) {
    if (full_path_size > 0)
      std::snprintf(full_path, full_path_size, "%s%s", process_drive, process_result);
  } else {
    change_to_result(network_drive, whole);
  }
  if (pattern != nullptr && pattern_size > 0) write_pattern(pattern, pattern_size, name, extension);
}

void Process_Path(const char* path, char* full_path, char* pattern, const char* base) {
  process_path_n(path, full_path, PATH_BUFFER_SIZE, pattern, PATH_BUFFER_SIZE, base);
}

namespace {

// Tries each candidate name in one directory; on a hit leaves the result in
// the search buffer. A hit whose full path would not fit a path buffer is
// passed over: cut, it would name another file.
bool search_directory(const char* dir, const char* const* candidates, int count) {
  for (int i = 0; i < count; ++i) {
    char probe[2 * PATH_BUFFER_SIZE];
    std::snprintf(probe, sizeof probe, "%s%s", dir, candidates[i]);
    char found[PATH_BUFFER_SIZE];
    if (!platform_find_first_file(probe, found, sizeof found)) continue;
    const int length = std::snprintf(search_buffer, sizeof search_buffer, "%s%s", dir, found);
    if (length < 0 || static_cast<size_t>(length) >= sizeof search_buffer) continue;
    lower_in_place(search_buffer);
    return true;
  }
  return false;
}

}  // namespace

char* Find_On_Path(const char* name, const char* search_list) {
  if (name == nullptr) return nullptr;
  if (search_list == nullptr) search_list = std::getenv("PATH");
  if (search_list == nullptr) search_list = "";
  // A list too long for the buffer loses its last elements whole: a cut
  // element would be searched as another directory.
  size_t length = std::strlen(search_list);
  if (length > sizeof search_buffer - 1) {
    length = sizeof search_buffer - 1;
    while (length > 0 && search_list[length] != ';') --length;
  }
  std::memcpy(search_buffer, search_list, length);
  search_buffer[length] = '\0';
  char list[PATH_BUFFER_SIZE];
  copy_string_n(list, sizeof list, search_buffer);

  char drive[SPLIT_DRIVE_SIZE], dir[SPLIT_OTHER_SIZE], base_name[SPLIT_OTHER_SIZE],
      extension[SPLIT_OTHER_SIZE];
  int flags = Split_Path_Info(name, drive, dir, base_name, extension);
  char names[3][2 * SPLIT_OTHER_SIZE + 1];
  const char* candidates[3];
  int count = 0;
  if (flags & PATH_HAS_EXTENSION) {
    std::snprintf(names[0], sizeof names[0], "%s%s", base_name, extension);
    candidates[count++] = names[0];
  } else {
    for (const char* ext : executable_extensions) {
      std::snprintf(names[count], sizeof names[count], "%s.%s", base_name, ext);
      candidates[count] = names[count];
      ++count;
    }
  }

  char first[SPLIT_DRIVE_SIZE + SPLIT_OTHER_SIZE + 1];
  if (flags & (PATH_HAS_DRIVE | PATH_HAS_DIRECTORY)) {
    std::snprintf(first, sizeof first, "%s%s", drive, dir);
    size_t n = std::strlen(first);
    if ((flags & PATH_HAS_DIRECTORY) && !is_sep(first[n - 1])) std::strcat(first, "\\");
  } else {
    std::strcpy(first, ".\\");
  }
  if (search_directory(first, candidates, count)) return search_buffer;

  for (char* element = list;;) {
    char* end = std::strchr(element, ';');
    if (end != nullptr) *end = '\0';
    char directory[PATH_BUFFER_SIZE + 1];
    copy_string_n(directory, PATH_BUFFER_SIZE, element);
    if (directory[0] != '\0' && !is_sep(directory[std::strlen(directory) - 1]))
      std::strcat(directory, "\\");
    if (search_directory(directory, candidates, count)) return search_buffer;
    if (end == nullptr) break;
    element = end + 1;
  }
  return nullptr;
}

int Has_Wildcards(const char* text) {
  if (text == nullptr) return 0;
  for (; *text != '\0'; ++text)
    if (*text == '?' || *text == '*') return 1;
  return 0;
}

int Apply_Wildcard(const char* source, const char* pattern, char* output, size_t size) {
  if (size == 0) return 1;
  std::memset(output, 0, size);
  size_t source_length = std::strlen(source);
  size_t pattern_length = std::strlen(pattern);
  // The last byte is kept for the terminator.
  for (size_t i = 0; i < size - 1 && i < source_length && i <= pattern_length; ++i) {
    if (pattern[i] == '?') {
      output[i] = source[i];
    } else if (pattern[i] == '*') {
      size_t n = source_length - i;
      if (n > size - 1 - i) n = size - 1 - i;
      std::memcpy(output + i, source + i, n);
      break;
    } else {
      output[i] = pattern[i];
    }
  }
  return 1;
}

int wildcard_target_n(const char* source, const char* pattern, char* output, size_t size,
                      int source_directory) {
  char s_drive[SPLIT_DRIVE_SIZE], s_dir[SPLIT_OTHER_SIZE], s_name[SPLIT_OTHER_SIZE],
      s_ext[SPLIT_OTHER_SIZE];
  char p_drive[SPLIT_DRIVE_SIZE], p_dir[SPLIT_OTHER_SIZE], p_name[SPLIT_OTHER_SIZE],
      p_ext[SPLIT_OTHER_SIZE];
  Split_Path_Info(source, s_drive, s_dir, s_name, s_ext);
  int flags = Split_Path_Info(pattern, p_drive, p_dir, p_name, p_ext);
  const char* drive = source_directory ? s_drive : p_drive;
  const char* dir = source_directory ? s_dir : p_dir;
  char name[SPLIT_OTHER_SIZE], ext[SPLIT_OTHER_SIZE];
  int applied = 0;
  if (flags & PATH_HAS_WILDCARDS) {
    Apply_Wildcard(s_name, p_name, name, sizeof name);
    Apply_Wildcard(s_ext, p_ext, ext, sizeof ext);
    applied = 1;
  } else {
    copy_string_n(name, sizeof name, p_name);
    copy_string_n(ext, sizeof ext, p_ext);
  }
  platform_make_path(output, size, drive, dir, name, ext);
  return applied;
}

int Wildcard_Target(const char* source, const char* pattern, char* output, int source_directory) {
  return wildcard_target_n(source, pattern, output, PATH_BUFFER_SIZE, source_directory);
}

char* Make_Relative(const char* path, const char* base) {
  if (path == nullptr) path = "";
  const char* result = path;
  size_t base_length = base ? std::strlen(base) : 0;
  if (base_length > 0 && std::strlen(path) >= base_length &&
      equal_ignoring_case(std::string_view(path, base_length), base)) {
    if (is_sep(base[base_length - 1]))
      result = path + base_length;
    else if (is_sep(path[base_length]))
      result = path + base_length + 1;
  }
  copy_string_n(relative_buffer, sizeof relative_buffer, result);
  return relative_buffer;
}

namespace {

// The index of the last "." at index 1 or later, or -1.
long last_dot(const char* path) {
  for (size_t i = std::strlen(path); i-- > 1;)
    if (path[i] == '.') return static_cast<long>(i);
  return -1;
}

}  // namespace

char* Get_Extension(const char* path) {
  extension_buffer[0] = '\0';
  if (path == nullptr) return extension_buffer;
  long dot = last_dot(path);
  if (dot >= 0) copy_string_n(extension_buffer, sizeof extension_buffer, path + dot);
  return extension_buffer;
}

bool replace_extension_n(char* path, size_t size, const char* extension) {
  if (path == nullptr || extension == nullptr) return false;
  long dot = last_dot(path);
  if (dot < 0) return true;
  // A cut extension would name another file; refuse instead.
  if (static_cast<size_t>(dot) + std::strlen(extension) + 1 > size) return false;
  std::memmove(path + dot, extension, std::strlen(extension) + 1);
  return true;
}

void Replace_Extension(char* path, const char* extension) {
  replace_extension_n(path, PATH_BUFFER_SIZE, extension);
}

int Extension_In_List(const char* path, const char* list) {
  if (path == nullptr || list == nullptr) return 0;
  // The path's own extension, not Get_Extension's copy: cut to that buffer, a
  // long extension would match an element it only begins with.
  long dot = last_dot(path);
  const char* extension = dot >= 0 ? path + dot : "";
  char* copy = Duplicate_String(list);
  if (copy == nullptr) return 0;
  int found = 0;
  for (char* element = copy;;) {
    char* end = std::strchr(element, ';');
    if (end != nullptr) *end = '\0';
    if (equal_ignoring_case(element, extension)) {
      found = 1;
      break;
    }
    if (end == nullptr) break;
    element = end + 1;
  }
  Free_Memory(copy);
  return found;
}

char* Strip_Trailing_Char(char* text, char c) {
  if (text == nullptr) return text;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == c) text[--n] = '\0';
  return text;
}

void Trim_Spaces(char* text) {
  if (text == nullptr) return;
  size_t start = 0;
  while (is_space(text[start])) ++start;
  size_t n = std::strlen(text + start);
  std::memmove(text, text + start, n + 1);
  while (n > 0 && is_space(text[n - 1])) text[--n] = '\0';
}

int Has_Spaces(const char* text) {
  if (text == nullptr) return 0;
  for (; *text != '\0'; ++text)
    if (is_space(*text)) return 1;
  return 0;
}

int Only_Spaces(const char* text) {
  if (text == nullptr) return 1;
  for (; *text != '\0'; ++text)
    if (!is_space(*text)) return 0;
  return 1;
}

int Is_Relative_Path(const char* path) {
  if (path == nullptr) return 0;
  while (is_space(*path)) ++path;
  if (is_sep(*path)) return 0;
  const char* colon = std::strchr(path, ':');
  if (colon == nullptr) return 1;
  return is_sep(colon[1]) ? 0 : 1;
}

void List_CD_Drives(char* output) {
  output[0] = '\0';
  char roots[500];
  if (platform_logical_drive_strings(roots, sizeof roots) == 0) return;
  size_t count = 0;
  for (const char* root = roots; *root != '\0'; root += std::strlen(root) + 1) {
    Printf_Debug_Console("Drive: %s\n", root);
    if (platform_is_cd_drive(root) && count < CD_LETTERS_BUFFER_SIZE - 1) {
      output[count++] = ascii_upper(root[0]);
      output[count] = '\0';
    }
  }
}

char* CD_Drive_Letters() {
  std::memset(cd_letters_buffer, 0, sizeof cd_letters_buffer);
  List_CD_Drives(cd_letters_buffer);
  return cd_letters_buffer;
}

int Count_CD_Drives() { return static_cast<int>(std::strlen(CD_Drive_Letters())); }
