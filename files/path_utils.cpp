#include "files/path_utils.h"

#include <cstring>

namespace {

char directory_buffer[PATH_PART_BUFFER_SIZE];
char file_name_buffer[PATH_PART_BUFFER_SIZE];

}  // namespace

void copy_cut(char* destination, size_t size, const char* source, size_t length) {
  if (destination == nullptr || size == 0) return;
  if (length > size - 1) length = size - 1;
  if (length) std::memmove(destination, source, length);
  destination[length] = '\0';
}

char* Copy_String(char* destination, const char* source) {
  std::memmove(destination, source, std::strlen(source) + 1);
  return destination;
}

char* Append_String(char* destination, const char* text) {
  std::memmove(destination + std::strlen(destination), text, std::strlen(text) + 1);
  return destination;
}

char* Ensure_Trailing_Char(char* text, char c) {
  size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] != c) {
    text[n] = c;
    text[n + 1] = '\0';
  }
  return text;
}

int Directory_Length(const char* path) {
  if (path == nullptr) return 0;
  int length = 0;
  for (int i = 0; path[i] != '\0'; ++i)
    if (is_path_separator(path[i])) length = i + 1;
  return length;
}

char* Get_Directory(const char* path) {
  // The path may be an earlier result lying in the buffer itself, so it is
  // moved first and only the rest of the buffer is cleared.
  size_t length = static_cast<size_t>(Directory_Length(path));
  if (length > sizeof directory_buffer - 1) length = sizeof directory_buffer - 1;
  if (length > 0) std::memmove(directory_buffer, path, length);
  std::memset(directory_buffer + length, 0, sizeof directory_buffer - length);
  return directory_buffer;
}

char* Get_File_Name(const char* path) {
  // Emptying the buffer before looking at the path would lose a path that
  // is an earlier result in the buffer itself.
  if (path == nullptr || path[0] == '\0') {
    file_name_buffer[0] = '\0';
    return file_name_buffer;
  }
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (is_path_separator(*p) || *p == ':') name = p + 1;
  copy_cut(file_name_buffer, sizeof file_name_buffer, name, std::strlen(name));
  return file_name_buffer;
}

char* Strip_Extension(char* text) {
  if (text == nullptr) return nullptr;
  for (size_t i = std::strlen(text); i-- > 1;) {
    if (text[i] == '.') {
      text[i] = '\0';
      break;
    }
  }
  return text;
}

char* copy_string_n(char* destination, size_t size, const char* source) {
  copy_cut(destination, size, source, source ? std::strlen(source) : 0);
  return destination;
}

char* append_string_n(char* destination, size_t size, const char* text) {
  size_t used = strnlen(destination, size);
  // A destination with no terminator inside its buffer is cut to fit first.
  if (used >= size) {
    if (size > 0) destination[size - 1] = '\0';
    return destination;
  }
  copy_cut(destination + used, size - used, text, std::strlen(text));
  return destination;
}

char* ensure_trailing_char_n(char* text, size_t size, char c) {
  size_t n = strnlen(text, size);
  if (n >= size) {
    if (size > 0) text[size - 1] = '\0';
    return text;
  }
  // With no room for both the character and a terminator the text stays as it
  // is: a directory without its separator is better than a cut name.
  if (n > 0 && text[n - 1] != c && n + 2 <= size) {
    text[n] = c;
    text[n + 1] = '\0';
  }
  return text;
}

namespace {

char folded(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A name Windows takes for a device wherever it stands: its part before the
// first "." (spaces before that dropped), in any case.
bool is_device_name(const char* name, size_t length) {
  size_t base = 0;
  while (base < length && name[base] != '.') ++base;
  while (base > 0 && name[base - 1] == ' ') --base;
  char up[8];
  if (base < 3 || base > 7) return false;
  for (size_t i = 0; i < base; ++i) up[i] = folded(name[i]);
  const auto is = [&](const char* device) { return std::strlen(device) == base && std::memcmp(up, device, base) == 0; };
  if (is("CON") || is("PRN") || is("AUX") || is("NUL") || is("CONIN$") || is("CONOUT$")) return true;
  return base == 4 && (std::memcmp(up, "COM", 3) == 0 || std::memcmp(up, "LPT", 3) == 0) && up[3] >= '0' &&
         up[3] <= '9';
}

}  // namespace

bool is_contained_path(const char* path, size_t length) {
  if (path == nullptr || length == 0) return false;
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < length && !is_path_separator(path[end])) ++end;
    const char* name = path + start;
    const size_t size = end - start;
    if (size == 0 || name[size - 1] == '.' || name[size - 1] == ' ') return false;
    for (size_t i = 0; i < size; ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      if (c < 0x20 || c == 0x7F || c == ':') return false;
    }
    if (is_device_name(name, size)) return false;
    if (end == length) return true;
    start = end + 1;
  }
}

std::string path_as_shown(const std::string& path) {
  const char separator = !path.empty() && path[0] == '/' ? '/' : '\\';
  std::string shown = path;
  for (char& c : shown)
    if (is_path_separator(c)) c = separator;
  return shown;
}
