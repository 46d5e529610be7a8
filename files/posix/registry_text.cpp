#include "files/posix/registry_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "files/ascii.h"
#include "files/byte_order.h"
#include "files/code_page.h"
#include "files/posix/wine_prefix.h"

namespace {

// Registry value types that hold text.
constexpr uint32_t TYPE_SZ = 1;
constexpr uint32_t TYPE_EXPAND_SZ = 2;
constexpr uint32_t TYPE_BINARY = 3;
constexpr uint32_t TYPE_DWORD = 4;
constexpr uint32_t TYPE_MULTI_SZ = 7;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A cursor over the hive text, one physical line at a time.
class Lines {
 public:
  Lines(const char* text, size_t length) : p_(text), end_(text + length) {}
  bool next(std::string& line) {
    if (p_ >= end_) return false;
    const char* eol = static_cast<const char*>(std::memchr(p_, '\n', end_ - p_));
    const char* stop = eol ? eol : end_;
    line.assign(p_, stop);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    p_ = eol ? eol + 1 : end_;
    return true;
  }

 private:
  const char* p_;
  const char* end_;
};

// Reads an escaped text from line[i] up to the unescaped `close` character
// and leaves i just past it. Wine writes "\\", "\"" and the C escapes, "\x"
// with up to four hex digits and "\" with up to three octal digits.
bool unescape(const std::string& line, size_t& i, char close, std::vector<uint32_t>& out) {
  out.clear();
  while (i < line.size()) {
    char c = line[i];
    if (c == close) {
      ++i;
      return true;
    }
    if (c != '\\') {
      out.push_back(utf8_next(line, i));
      continue;
    }
    if (++i >= line.size()) return false;
    c = line[i++];
    switch (c) {
      case 'a': out.push_back(7); break;
      case 'b': out.push_back(8); break;
      case 'e': out.push_back(27); break;
      case 'f': out.push_back(12); break;
      case 'n': out.push_back(10); break;
      case 'r': out.push_back(13); break;
      case 't': out.push_back(9); break;
      case 'v': out.push_back(11); break;
      case 'x': {
        uint32_t v = 0;
        int n = 0;
        while (n < 4 && i < line.size() && hex_digit(line[i]) >= 0) v = v * 16 + hex_digit(line[i++]), ++n;
        out.push_back(n ? v : 'x');
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          uint32_t v = static_cast<uint32_t>(c - '0');
          for (int n = 1; n < 3 && i < line.size() && line[i] >= '0' && line[i] <= '7'; ++n)
            v = v * 8 + static_cast<uint32_t>(line[i++] - '0');
          out.push_back(v);
        } else {
          --i;
          out.push_back(utf8_next(line, i));
        }
    }
  }
  return false;
}

std::string narrow(const std::vector<uint32_t>& units) {
  std::string s;
  for (uint32_t u : units) s += cp1252_byte(u);
  return s;
}

// The key as a 32-bit program names it in this hive.
std::string view_of_key(const char* key, bool win64) {
  std::string k(key);
  const std::string software = "software\\";
  const std::string wow = "software\\wow6432node";
  const std::string lower = ascii_lowered(k);
  if (win64 && lower.compare(0, software.size(), software) == 0 &&
      !(lower.compare(0, wow.size(), wow) == 0 &&
        (lower.size() == wow.size() || lower[wow.size()] == '\\')))
    k.insert(software.size(), "Wow6432Node\\");
  return k;
}

// "(x):" with a hexadecimal type number, from line[i] on; `i` ends past it.
bool read_type(const std::string& line, size_t& i, uint32_t& type) {
  uint32_t v = 0;
  int n = 0;
  while (i < line.size() && hex_digit(line[i]) >= 0) v = v * 16 + hex_digit(line[i++]), ++n;
  if (n == 0 || line.compare(i, 2, "):") != 0) return false;
  i += 2;
  type = v;
  return true;
}

// Up to eight hexadecimal digits, from line[i] on, as the value's 4 bytes.
bool read_dword(const std::string& line, size_t i, std::vector<unsigned char>& bytes) {
  uint32_t v = 0;
  int n = 0;
  for (; i < line.size() && hex_digit(line[i]) >= 0 && n < 8; ++n) v = v * 16 + hex_digit(line[i++]);
  if (n == 0) return false;
  append_le32(bytes, v);
  return true;
}

// Comma-separated byte pairs from line[i] on; a line that ends in "\" goes
// on in the next of `lines`.
bool read_hex_bytes(std::string line, size_t i, Lines& lines, std::vector<unsigned char>& bytes) {
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == ',')) ++i;
    if (i >= line.size()) return true;
    if (line[i] == '\\' && i + 1 == line.size()) {
      if (!lines.next(line)) return false;
      i = 0;
      continue;
    }
    int hi = hex_digit(line[i]);
    int lo = i + 1 < line.size() ? hex_digit(line[i + 1]) : -1;
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<unsigned char>(hi * 16 + lo));
    i += 2;
  }
}

// Parses the data of a value line, text from line[i] on; continuation lines of
// hex data are taken from `lines`. Gives the type and, for string forms, the
// code units, else the bytes.
bool parse_data(std::string line, size_t i, Lines& lines, uint32_t& type,
                std::vector<uint32_t>& units, std::vector<unsigned char>& bytes, bool& is_text) {
  auto starts = [&](const char* s) { return line.compare(i, std::strlen(s), s) == 0; };
  if (starts("\"")) {
    type = TYPE_SZ;
    ++i;
    is_text = true;
    return unescape(line, i, '"', units);
  }
  if (starts("str:\"") || starts("str(")) {
    if (starts("str:\"")) {
      type = TYPE_SZ;
      i += 4;
    } else {
      i += 4;
      if (!read_type(line, i, type)) return false;
    }
    if (i >= line.size() || line[i] != '"') return false;
    ++i;
    is_text = true;
    return unescape(line, i, '"', units);
  }
  if (starts("dword:")) {
    if (!read_dword(line, i + 6, bytes)) return false;
    type = TYPE_DWORD;
    is_text = false;
    return true;
  }
  if (starts("hex:")) {
    type = TYPE_BINARY;
    i += 4;
  } else if (starts("hex(")) {
    i += 4;
    if (!read_type(line, i, type)) return false;
  } else {
    return false;
  }
  if (!read_hex_bytes(line, i, lines, bytes)) return false;
  is_text = type == TYPE_SZ || type == TYPE_EXPAND_SZ || type == TYPE_MULTI_SZ;
  if (is_text) {
    for (size_t k = 0; k + 1 < bytes.size(); k += 2) units.push_back(get_le16(&bytes[k]));
    bytes.clear();
  }
  return true;
}

// Reads the whole hive. It is opened without waiting, so that a FIFO in its
// place is refused instead of blocking the run until someone writes to it.
RegistryLookup read_text(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return RegistryLookup::not_found;
  struct stat st;
  RegistryLookup result = RegistryLookup::found;
  if (::fstat(fd, &st) != 0)
    result = RegistryLookup::not_found;
  else if (!S_ISREG(st.st_mode))
    result = RegistryLookup::not_a_file;
  else if (static_cast<uint64_t>(st.st_size) > REGISTRY_FILE_LIMIT)
    result = RegistryLookup::too_large;
  // A file that grows while it is read is held to the same limit.
  char chunk[65536];
  while (result == RegistryLookup::found) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = RegistryLookup::not_found;
    if (n <= 0) break;
    if (text.size() + static_cast<size_t>(n) > REGISTRY_FILE_LIMIT)
      result = RegistryLookup::too_large;
    else
      text.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return result;
}

// The key as it is saved in the hive for the program of `view`. The
// prefix's architecture is stated among the option lines before the first
// key.
std::string saved_key(const char* text, size_t length, const char* key, RegistryView view) {
  bool win64 = false;
  Lines header(text, length);
  std::string line;
  while (header.next(line) && (line.empty() || line[0] != '[')) {
    if (line.compare(0, 6, "#arch=") == 0) win64 = line.compare(6, 5, "win64") == 0;
  }
  return view_of_key(key, win64 && view == RegistryView::program32);
}

}  // namespace

std::vector<std::string> find_registry_subkeys(const char* text, size_t length, const char* key, size_t limit,
                                               RegistryView view) {
  std::vector<std::string> names;
  if (text == nullptr || key == nullptr) return names;
  const std::string below = saved_key(text, length, key, view) + "\\";
  Lines lines(text, length);
  std::string line;
  std::vector<uint32_t> units;
  while (names.size() < limit && lines.next(line)) {
    if (line.empty() || line[0] != '[') continue;
    size_t i = 1;
    if (!unescape(line, i, ']', units)) continue;
    const std::string name = narrow(units);
    if (name.size() <= below.size() || !equal_ignoring_case(name.substr(0, below.size()), below)) continue;
    const std::string child = name.substr(below.size(), name.find('\\', below.size()) - below.size());
    bool known = child.empty();
    for (const std::string& n : names) known = known || equal_ignoring_case(n, child);
    if (!known) names.push_back(child);
  }
  return names;
}

RegistryLookup find_registry_value(const char* text, size_t length, const char* key,
                                   const char* value, unsigned char* data, uint32_t capacity,
                                   uint32_t* size, RegistryView view) {
  *size = 0;
  if (text == nullptr || key == nullptr) return RegistryLookup::not_found;
  std::string wanted_value = (value == nullptr || std::strcmp(value, "@") == 0) ? "" : value;
  const std::string wanted_key = saved_key(text, length, key, view);

  Lines lines(text, length);
  std::string line;
  std::vector<uint32_t> units;
  bool in_key = false;
  while (lines.next(line)) {
    if (line.empty()) continue;
    if (line[0] == '[') {
      size_t i = 1;
      in_key = unescape(line, i, ']', units) && equal_ignoring_case(narrow(units), wanted_key);
      continue;
    }
    if (!in_key) continue;
    size_t i = 0;
    std::string name;
    if (line[0] == '@') {
      i = 1;
    } else if (line[0] == '"') {
      i = 1;
      if (!unescape(line, i, '"', units)) continue;
      name = narrow(units);
    } else {
      continue;
    }
    if (i >= line.size() || line[i] != '=' || !equal_ignoring_case(name, wanted_value)) continue;

    uint32_t type = 0;
    std::vector<unsigned char> bytes;
    bool is_text = false;
    units.clear();
    if (!parse_data(line, i + 1, lines, type, units, bytes, is_text)) return RegistryLookup::not_found;
    if (is_text) {
      // The A form of the query converts to the ANSI code page and hands back
      // the text up to its first zero, with a zero after it.
      bytes.clear();
      for (uint32_t u : units) {
        if (u == 0) break;
        bytes.push_back(static_cast<unsigned char>(cp1252_byte(u)));
      }
      bytes.push_back(0);
    }
    if (bytes.size() > capacity) return RegistryLookup::too_long;
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    *size = static_cast<uint32_t>(bytes.size());
    return RegistryLookup::found;
  }
  return RegistryLookup::not_found;
}

RegistryLookup find_prefix_registry_value(const char* key, const char* value, unsigned char* data,
                                          uint32_t capacity, uint32_t* size, RegistryView view) {
  *size = 0;
  std::string prefix = wine_prefix_dir();
  if (prefix.empty()) return RegistryLookup::not_found;
  std::string text;
  const RegistryLookup read = read_text(prefix + "/system.reg", text);
  if (read != RegistryLookup::found) return read;
  return find_registry_value(text.data(), text.size(), key, value, data, capacity, size, view);
}
