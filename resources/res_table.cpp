// Turns a compiled resource file (.res, as `windres -O res` writes it) into a
// C++ source holding the same resources as a table, so that the linux build of
// a program carries the very bytes the win32 build links in. The source hands
// its table over at start-up.
//
//   qm-res-table IN.res OUT.cpp
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/byte_order.h"

namespace {

struct Name {
  bool is_id = true;
  uint16_t id = 0;
  std::string text;
};

struct Entry {
  Name type, name;
  uint16_t language = 0;
  size_t data = 0;
  uint32_t size = 0;
};

// A type or name field: 0xFFFF and a number, or a zero-terminated text of
// 16-bit characters. Gives false when it runs past `end`.
bool read_name(const std::vector<uint8_t>& d, size_t& at, size_t end, Name& out) {
  if (at + 2 > end) return false;
  if (get_le16(d.data() + at) == 0xFFFF) {
    if (at + 4 > end) return false;
    out.is_id = true;
    out.id = static_cast<uint16_t>(get_le16(d.data() + at + 2));
    at += 4;
    return true;
  }
  out.is_id = false;
  for (;;) {
    if (at + 2 > end) return false;
    uint32_t c = get_le16(d.data() + at);
    at += 2;
    if (c == 0) return true;
    // Resource names here are ASCII; anything else can't be asked for by
    // the program's byte-character lookup.
    if (c >= 0x80 || c < 0x20 || c == '"' || c == '\\') return false;
    out.text += static_cast<char>(c);
  }
}

bool parse(const std::vector<uint8_t>& d, std::vector<Entry>& entries, std::string& error) {
  size_t at = 0;
  while (at + 8 <= d.size()) {
    uint32_t data_size = get_le32(d.data() + at), header_size = get_le32(d.data() + at + 4);
    if (header_size < 16 || at + header_size > d.size() || at + header_size + data_size > d.size()) {
      error = "entry at offset " + std::to_string(at) + " runs past the end";
      return false;
    }
    Entry e;
    size_t field = at + 8, header_end = at + header_size;
    if (!read_name(d, field, header_end, e.type) || !read_name(d, field, header_end, e.name)) {
      error = "bad type or name at offset " + std::to_string(at);
      return false;
    }
    field = (field + 3) & ~static_cast<size_t>(3);
    if (field + 16 > header_end) {
      error = "short header at offset " + std::to_string(at);
      return false;
    }
    e.language = static_cast<uint16_t>(get_le16(d.data() + field + 6));
    e.data = header_end;
    e.size = data_size;
    // The file starts with an empty entry of type 0 that marks it as 32-bit.
    if (!(e.type.is_id && e.type.id == 0)) entries.push_back(e);
    at = (header_end + data_size + 3) & ~static_cast<size_t>(3);
  }
  return true;
}

void write_name(FILE* out, const Name& n) {
  if (n.is_id) {
    std::fprintf(out, "nullptr, %u, ", n.id);
  } else {
    std::fprintf(out, "\"%s\", 0, ", n.text.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qm-res-table IN.res OUT.cpp\n");
    return 2;
  }
  std::vector<uint8_t> d;
  if (FILE* in = std::fopen(argv[1], "rb")) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) d.insert(d.end(), buffer, buffer + n);
    std::fclose(in);
  } else {
    std::fprintf(stderr, "qm-res-table: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<Entry> entries;
  std::string error;
  if (!parse(d, entries, error)) {
    std::fprintf(stderr, "qm-res-table: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::string temp = std::string(argv[2]) + ".tmp";
  FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "qm-res-table: cannot write %s\n", temp.c_str());
    return 1;
  }
  std::fprintf(out, "// Generated from %s; do not edit.\n", argv[1]);
  std::fprintf(out, "#include \"resources/posix/embedded_resources.h\"\n\nnamespace {\n\n");
  for (size_t i = 0; i < entries.size(); ++i) {
    // One byte more than the data, so that an empty resource is a valid array.
    std::fprintf(out, "const uint8_t resource_%zu[%u] = {", i, entries[i].size + 1);
    for (uint32_t j = 0; j < entries[i].size; ++j) {
      std::fprintf(out, "%s%u,", j % 32 == 0 ? "\n" : "", d[entries[i].data + j]);
    }
    std::fprintf(out, "0};\n\n");
  }
  std::fprintf(out, "const EmbeddedResource table[] = {\n");
  for (size_t i = 0; i < entries.size(); ++i) {
    std::fprintf(out, "    {");
    write_name(out, entries[i].type);
    write_name(out, entries[i].name);
    std::fprintf(out, "%u, resource_%zu, %u},\n", entries[i].language, i, entries[i].size);
  }
  if (entries.empty()) std::fprintf(out, "    {nullptr, 0, nullptr, 0, 0, nullptr, 0},\n");
  std::fprintf(out, "};\n\nconst bool registered = register_embedded_resources(table, %zu);\n\n}  // namespace\n",
               entries.size());
  bool ok = std::ferror(out) == 0;
  if (std::fclose(out) != 0) ok = false;
  if (!ok || std::rename(temp.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "qm-res-table: cannot write %s\n", argv[2]);
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
