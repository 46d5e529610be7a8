// Puts a program's resources into an object file that the linker takes as it
// is, so that a payload of any size costs the build no more than copying it.
// The resources are those of a compiled resource file (.res, as `windres -O
// res` writes it) plus files named on the command line, each a resource of type
// "FILE", language neutral; large data goes that way, so that no tool holds it
// in memory. The bytes are streamed into the object, and they are spread over
// sections of at most 16 MiB, because the linkers read one input section into
// memory at a time.
//
//   qm-res-embed elf IN.res OUT.cpp OUT.o [NAME=FILE | MORE.res]...
//       the linux program (x86-64): the bytes in OUT.o, in `.lrodata`
//       sections (placed after the program's own data, so that its 32-bit
//       relative references never have to reach past them), and in OUT.cpp the
//       table that hands them to the program's resource lookup at start-up
//   qm-res-embed coff IN.res OUT.o [NAME=FILE | MORE.res]...
//       the win32 program (i386): the resource directory in a `.rsrc` section
//       with the data of the small resources, as a resource compiler lays it
//       out; the data of resources larger than 64 KiB lies in `.rdata$`
//       sections instead, where the loader finds it as it finds any
//       resource's data, by its address in the image. (The linker rebuilds a
//       `.rsrc` section in memory, twice over, so large data must not be in
//       it.)
// A program has one resource directory: the linker cannot merge a second one
// with this, so every compiled resource file of the program comes here.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "files/byte_order.h"

namespace {

const uint64_t CHUNK = 16u << 20;  // a multiple of ALIGN, so chunks follow one another without a gap
const uint64_t ALIGN = 16;
const uint32_t SMALL = 64u << 10;  // win32: data up to this size stays in the directory's section

struct Name {
  bool is_id = true;
  uint16_t id = 0;
  std::string text;
};

struct Entry {
  Name type, name;
  uint16_t language = 0;
  std::string source;  // the file the bytes are read from
  uint64_t from = 0;   // their offset there
  uint32_t size = 0;
  uint64_t at = 0;     // their offset in the stream of all resources' bytes
  bool in_stream = true;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "qm-res-embed: %s\n", what.c_str());
  std::exit(1);
}

// Resource names here are ASCII; anything else can't be asked for by the
// program's byte-character lookup.
bool valid_text(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c >= 0x80 || c < 0x20 || c == '"' || c == '\\') return false;
  }
  return true;
}

// A type or name field of a .res header: 0xFFFF and a number, or a
// zero-terminated text of 16-bit characters.
bool read_name(const std::vector<uint8_t>& h, size_t& at, Name& out) {
  if (at + 2 > h.size()) return false;
  if (get_le16(h.data() + at) == 0xFFFF) {
    if (at + 4 > h.size()) return false;
    out.is_id = true;
    out.id = static_cast<uint16_t>(get_le16(h.data() + at + 2));
    at += 4;
    return true;
  }
  out.is_id = false;
  for (;;) {
    if (at + 2 > h.size()) return false;
    uint32_t c = get_le16(h.data() + at);
    at += 2;
    if (c == 0) return valid_text(out.text);
    if (c >= 0x80) return false;
    out.text += static_cast<char>(c);
  }
}

// Reads the headers of a .res file and notes where each resource's bytes lie,
// without reading the bytes.
void read_res(const std::string& path, std::vector<Entry>& entries) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) fail("cannot read " + path);
  struct stat st;
  if (fstat(fileno(in), &st) != 0) fail("cannot read " + path);
  uint64_t file_size = static_cast<uint64_t>(st.st_size), at = 0;
  while (at + 8 <= file_size) {
    uint8_t prefix[8];
    if (std::fseek(in, static_cast<long>(at), SEEK_SET) != 0 || std::fread(prefix, 1, 8, in) != 8) {
      fail("cannot read " + path);
    }
    uint64_t data_size = get_le32(prefix), header_size = get_le32(prefix + 4);
    if (header_size < 16 || at + header_size + data_size > file_size) {
      fail(path + ": entry at offset " + std::to_string(at) + " runs past the end");
    }
    std::vector<uint8_t> header(header_size - 8);
    if (std::fread(header.data(), 1, header.size(), in) != header.size()) fail("cannot read " + path);
    Entry e;
    size_t field = 0;
    if (!read_name(header, field, e.type) || !read_name(header, field, e.name)) {
      fail(path + ": bad type or name at offset " + std::to_string(at));
    }
    field = (field + 8 + 3) / 4 * 4 - 8;  // aligned as a field of the whole header
    if (field + 16 > header.size()) fail(path + ": short header at offset " + std::to_string(at));
    e.language = static_cast<uint16_t>(get_le16(header.data() + field + 6));
    e.source = path;
    e.from = at + header_size;
    e.size = static_cast<uint32_t>(data_size);
    // The file starts with an empty entry of type 0 that marks it as 32-bit.
    if (!(e.type.is_id && e.type.id == 0)) entries.push_back(e);
    at = (at + header_size + data_size + 3) / 4 * 4;
  }
  std::fclose(in);
}

void add_file(const std::string& arg, std::vector<Entry>& entries) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos) fail("expected NAME=FILE, not " + arg);
  Entry e;
  e.type.is_id = false;
  e.type.text = "FILE";
  e.name.is_id = false;
  e.name.text = arg.substr(0, eq);
  e.source = arg.substr(eq + 1);
  if (!valid_text(e.name.text)) fail("not a resource name: " + e.name.text);
  struct stat st;
  if (stat(e.source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) fail("no such file: " + e.source);
  if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) fail(e.source + " is larger than a resource can be (4 GiB)");
  e.size = static_cast<uint32_t>(st.st_size);
  entries.push_back(e);
}

std::string upper(const std::string& s) {
  std::string u = s;
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

// Two resources that the lookup cannot tell apart would leave one of them
// unreachable, so they are refused here rather than lost.
void check_unique(const std::vector<Entry>& entries) {
  std::map<std::string, size_t> seen;
  for (const Entry& e : entries) {
    std::string key = (e.type.is_id ? "#" + std::to_string(e.type.id) : upper(e.type.text)) + "/" +
                      (e.name.is_id ? "#" + std::to_string(e.name.id) : upper(e.name.text));
    if (!seen.emplace(key, 0).second) fail("resource " + key + " is given twice");
  }
}

uint64_t lay_out(std::vector<Entry>& entries) {
  uint64_t at = 0;
  for (Entry& e : entries) {
    if (!e.in_stream) continue;
    at = (at + ALIGN - 1) / ALIGN * ALIGN;
    e.at = at;
    at += e.size;
  }
  return at;
}

class Output {
 public:
  explicit Output(const std::string& path) : path_(path), temp_(path + ".tmp") {
    file_ = std::fopen(temp_.c_str(), "wb");
    if (!file_) fail("cannot write " + temp_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    if (file_) {
      std::fclose(file_);
      std::remove(temp_.c_str());
    }
  }
  uint64_t tell() const { return written_; }
  void write(const void* p, size_t n) {
    if (n != 0 && std::fwrite(p, 1, n, file_) != n) fail("cannot write " + temp_);
    written_ += n;
  }
  void write(const std::vector<uint8_t>& bytes) { write(bytes.data(), bytes.size()); }
  void zeros(uint64_t n) {
    static const uint8_t none[4096] = {};
    while (n > 0) {
      size_t k = n < sizeof none ? static_cast<size_t>(n) : sizeof none;
      write(none, k);
      n -= k;
    }
  }
  void pad_to(uint64_t alignment) { zeros((alignment - written_ % alignment) % alignment); }
  // Only a complete file takes the output's name.
  void commit() {
    bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok || std::rename(temp_.c_str(), path_.c_str()) != 0) {
      std::remove(temp_.c_str());
      fail("cannot write " + path_);
    }
  }

 private:
  std::string path_, temp_;
  FILE* file_ = nullptr;
  uint64_t written_ = 0;
};

// The stream of all resources' bytes, each at its offset, copied through a
// small buffer.
void write_stream(Output& out, const std::vector<Entry>& entries, uint64_t total) {
  std::vector<uint8_t> buffer(1 << 20);
  uint64_t start = out.tell();
  for (const Entry& e : entries) {
    if (!e.in_stream) continue;
    out.zeros(start + e.at - out.tell());
    FILE* in = std::fopen(e.source.c_str(), "rb");
    if (!in || std::fseek(in, static_cast<long>(e.from), SEEK_SET) != 0) fail("cannot read " + e.source);
    uint64_t left = e.size;
    while (left > 0) {
      size_t want = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
      size_t got = std::fread(buffer.data(), 1, want, in);
      if (got != want) fail(e.source + " ended early (did it change during the build?)");
      out.write(buffer.data(), got);
      left -= got;
    }
    std::fclose(in);
  }
  out.zeros(start + total - out.tell());
}

// At least one, so that every resource, even an empty one, has a section.
size_t chunk_count(uint64_t total) { return total == 0 ? 1 : static_cast<size_t>((total + CHUNK - 1) / CHUNK); }
uint64_t chunk_size(uint64_t total, size_t k) { return k + 1 < chunk_count(total) ? CHUNK : total - k * CHUNK; }
// The chunk a resource starts in; one that starts at the very end (an empty
// last resource) belongs to the last chunk.
size_t chunk_of(uint64_t at, uint64_t total) {
  size_t k = static_cast<size_t>(at / CHUNK);
  return k >= chunk_count(total) ? chunk_count(total) - 1 : k;
}

std::string symbol_of(size_t i) { return "qm_resource_bytes_" + std::to_string(i); }

template <typename Bytes>
void append_le64(Bytes& out, uint64_t v) {
  append_le32(out, static_cast<uint32_t>(v));
  append_le32(out, static_cast<uint32_t>(v >> 32));
}

// ---- linux: an ELF object of x86-64 and the table in C++ ----

void write_table(const std::string& path, const std::string& res, const std::vector<Entry>& entries) {
  Output out(path);
  std::string s = "// Generated from " + res + " by qm-res-embed; do not edit.\n";
  s += "#include \"resources/posix/embedded_resources.h\"\n\n";
  for (size_t i = 0; i < entries.size(); ++i) s += "extern \"C\" const uint8_t " + symbol_of(i) + "[];\n";
  s += "\nnamespace {\n\nconst EmbeddedResource table[] = {\n";
  auto name = [](const Name& n) {
    return n.is_id ? "nullptr, " + std::to_string(n.id) + ", " : "\"" + n.text + "\", 0, ";
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    s += "    {" + name(e.type) + name(e.name) + std::to_string(e.language) + ", " + symbol_of(i) + ", " +
         std::to_string(e.size) + "},\n";
  }
  if (entries.empty()) s += "    {nullptr, 0, nullptr, 0, 0, nullptr, 0},\n";
  s += "};\n\nconst bool registered = register_embedded_resources(table, " + std::to_string(entries.size()) +
       ");\n\n}  // namespace\n";
  out.write(s.data(), s.size());
  out.commit();
}

void write_elf(const std::string& path, const std::vector<Entry>& entries, uint64_t total) {
  const uint32_t SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3;
  const uint64_t SHF_ALLOC = 2, SHF_X86_64_LARGE = 0x10000000;
  size_t chunks = chunk_count(total);
  // Sections: none, the chunks, .note.GNU-stack (no executable stack),
  // .symtab, .strtab, .shstrtab.
  size_t note = 1 + chunks, symtab = note + 1, strtab = symtab + 1, shstrtab = strtab + 1, count = shstrtab + 1;

  std::string shstr(1, '\0'), str(1, '\0');
  std::vector<uint32_t> sh_name(count, 0);
  for (size_t k = 0; k < chunks; ++k) {
    char n[48];  // room for the name with any count of chunks
    std::snprintf(n, sizeof n, ".lrodata.qm_resources.%05zu", k);
    sh_name[1 + k] = static_cast<uint32_t>(shstr.size());
    shstr += std::string(n) + '\0';
  }
  const char* fixed[] = {".note.GNU-stack", ".symtab", ".strtab", ".shstrtab"};
  for (size_t j = 0; j < 4; ++j) {
    sh_name[note + j] = static_cast<uint32_t>(shstr.size());
    shstr += std::string(fixed[j]) + '\0';
  }

  std::vector<uint8_t> symbols(24, 0);  // the null symbol; all others are global
  for (size_t i = 0; i < entries.size(); ++i) {
    uint32_t name = static_cast<uint32_t>(str.size());
    str += symbol_of(i) + '\0';
    size_t k = chunk_of(entries[i].at, total);
    append_le32(symbols, name);
    symbols.push_back(0x11);  // global object
    symbols.push_back(0);
    append_le16(symbols, static_cast<uint32_t>(1 + k));
    append_le64(symbols, entries[i].at - k * CHUNK);
    append_le64(symbols, entries[i].size);
  }

  Output out(path);
  std::vector<uint8_t> header;
  const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
  header.insert(header.end(), ident, ident + 16);
  append_le16(header, 1);   // relocatable
  append_le16(header, 62);  // x86-64
  append_le32(header, 1);
  append_le64(header, 0);
  append_le64(header, 0);
  size_t shoff_at = header.size();
  append_le64(header, 0);  // section headers' offset, known at the end
  append_le32(header, 0);
  append_le16(header, 64);
  append_le16(header, 0);
  append_le16(header, 0);
  append_le16(header, 64);
  append_le16(header, static_cast<uint32_t>(count));
  append_le16(header, static_cast<uint32_t>(shstrtab));
  out.write(header);

  out.pad_to(ALIGN);
  uint64_t data_at = out.tell();
  write_stream(out, entries, total);
  out.pad_to(8);
  uint64_t symbols_at = out.tell();
  out.write(symbols);
  uint64_t str_at = out.tell();
  out.write(str.data(), str.size());
  uint64_t shstr_at = out.tell();
  out.write(shstr.data(), shstr.size());
  out.pad_to(8);
  uint64_t shoff = out.tell();

  std::vector<uint8_t> sections(64, 0);
  auto section = [&](uint32_t name, uint32_t type, uint64_t flags, uint64_t offset, uint64_t size, uint32_t link,
                     uint32_t info, uint64_t align, uint64_t entsize) {
    append_le32(sections, name);
    append_le32(sections, type);
    append_le64(sections, flags);
    append_le64(sections, 0);
    append_le64(sections, offset);
    append_le64(sections, size);
    append_le32(sections, link);
    append_le32(sections, info);
    append_le64(sections, align);
    append_le64(sections, entsize);
  };
  for (size_t k = 0; k < chunks; ++k) {
    section(sh_name[1 + k], SHT_PROGBITS, SHF_ALLOC | SHF_X86_64_LARGE, data_at + k * CHUNK, chunk_size(total, k), 0,
            0, ALIGN, 0);
  }
  section(sh_name[note], SHT_PROGBITS, 0, shstr_at, 0, 0, 0, 1, 0);
  section(sh_name[symtab], SHT_SYMTAB, 0, symbols_at, symbols.size(), static_cast<uint32_t>(strtab), 1, 8, 24);
  section(sh_name[strtab], SHT_STRTAB, 0, str_at, str.size(), 0, 0, 1, 0);
  section(sh_name[shstrtab], SHT_STRTAB, 0, shstr_at, shstr.size(), 0, 0, 1, 0);
  out.write(sections);
  out.commit();

  // The header's pointer to the section headers, now that it is known.
  FILE* f = std::fopen(path.c_str(), "r+b");
  uint8_t b[8];
  for (int j = 0; j < 8; ++j) b[j] = static_cast<uint8_t>(shoff >> (8 * j));
  if (!f || std::fseek(f, static_cast<long>(shoff_at), SEEK_SET) != 0 || std::fwrite(b, 1, 8, f) != 8 ||
      std::fclose(f) != 0) {
    std::remove(path.c_str());
    fail("cannot write " + path);
  }
}

// ---- win32: a COFF object of i386 with the resource directory ----

// The directory sorts named entries before numbered ones, names by their
// characters and numbers by value, as the loader's search expects.
struct NameOrder {
  bool operator()(const Name& a, const Name& b) const {
    if (a.is_id != b.is_id) return !a.is_id;
    return a.is_id ? a.id < b.id : upper(a.text) < upper(b.text);
  }
};

void write_coff(const std::string& path, const std::vector<Entry>& entries, uint64_t total) {
  const uint32_t DIR32NB = 7;
  const uint32_t SUBDIRECTORY = 0x80000000u, NAMED = 0x80000000u;
  if (total > 0x7FFFFFFFu) fail("the resources are too large for a 32-bit program (2 GiB)");

  // type -> name -> language -> entry index
  std::map<Name, std::map<Name, std::map<uint16_t, size_t>, NameOrder>, NameOrder> tree;
  for (size_t i = 0; i < entries.size(); ++i) tree[entries[i].type][entries[i].name][entries[i].language] = i;

  // Directory tables first, level by level, then the data entries, then the
  // names; offsets are from the start of the section.
  auto table_size = [](size_t n) { return 16 + 8 * n; };
  size_t at = table_size(tree.size());
  std::vector<size_t> name_tables, language_tables;
  for (auto& t : tree) {
    name_tables.push_back(at);
    at += table_size(t.second.size());
  }
  for (auto& t : tree) {
    for (auto& n : t.second) {
      language_tables.push_back(at);
      at += table_size(n.second.size());
    }
  }
  size_t data_entries = at;
  at += 16 * entries.size();
  std::map<std::string, size_t> strings;
  std::vector<uint8_t> string_bytes;
  auto name_field = [&](const Name& n) -> uint32_t {
    if (n.is_id) return n.id;
    auto found = strings.find(n.text);
    if (found == strings.end()) {
      found = strings.emplace(n.text, at + string_bytes.size()).first;
      append_le16(string_bytes, static_cast<uint32_t>(n.text.size()));
      for (char c : n.text) append_le16(string_bytes, static_cast<uint8_t>(c));
    }
    return NAMED | static_cast<uint32_t>(found->second);
  };

  std::vector<uint8_t> rsrc;
  auto table = [&](size_t named, size_t numbered) {
    append_le32(rsrc, 0);
    append_le32(rsrc, 0);
    append_le32(rsrc, 0);
    append_le16(rsrc, static_cast<uint32_t>(named));
    append_le16(rsrc, static_cast<uint32_t>(numbered));
  };
  auto count_named = [](const auto& level) {
    size_t n = 0;
    for (auto& kv : level) n += kv.first.is_id ? 0 : 1;
    return n;
  };
  table(count_named(tree), tree.size() - count_named(tree));
  size_t j = 0;
  for (auto& t : tree) {
    append_le32(rsrc, name_field(t.first));
    append_le32(rsrc, SUBDIRECTORY | static_cast<uint32_t>(name_tables[j++]));
  }
  size_t l = 0;
  for (auto& t : tree) {
    table(count_named(t.second), t.second.size() - count_named(t.second));
    for (auto& n : t.second) {
      append_le32(rsrc, name_field(n.first));
      append_le32(rsrc, SUBDIRECTORY | static_cast<uint32_t>(language_tables[l++]));
    }
  }
  for (auto& t : tree) {
    for (auto& n : t.second) {
      table(0, n.second.size());
      for (auto& lang : n.second) {
        append_le32(rsrc, lang.first);
        append_le32(rsrc, static_cast<uint32_t>(data_entries + 16 * lang.second));
      }
    }
  }
  // The small resources' data follows the names, each aligned to 8.
  std::vector<uint64_t> small_at(entries.size(), 0);
  uint64_t small_end = (at + string_bytes.size() + 7) / 8 * 8;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].in_stream) continue;
    small_at[i] = small_end;
    small_end = (small_end + entries[i].size + 7) / 8 * 8;
  }
  // Each data entry holds its bytes' offset in their section; the linker
  // adds the section's address in the image.
  std::vector<uint8_t> relocations;
  for (size_t i = 0; i < entries.size(); ++i) {
    size_t k = chunk_of(entries[i].at, total);
    append_le32(relocations, static_cast<uint32_t>(rsrc.size()));
    // Symbol 0 is the directory's own section, 2 + 2k chunk k's.
    append_le32(relocations, entries[i].in_stream ? static_cast<uint32_t>(2 + 2 * k) : 0);
    append_le16(relocations, DIR32NB);
    append_le32(rsrc, static_cast<uint32_t>(entries[i].in_stream ? entries[i].at - k * CHUNK : small_at[i]));
    append_le32(rsrc, entries[i].size);
    append_le32(rsrc, 0);
    append_le32(rsrc, 0);
  }
  rsrc.insert(rsrc.end(), string_bytes.begin(), string_bytes.end());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].in_stream) continue;
    rsrc.resize(small_at[i], 0);
    std::vector<uint8_t> bytes(entries[i].size);
    FILE* in = std::fopen(entries[i].source.c_str(), "rb");
    if (!in || std::fseek(in, static_cast<long>(entries[i].from), SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) {
      fail("cannot read " + entries[i].source);
    }
    std::fclose(in);
    rsrc.insert(rsrc.end(), bytes.begin(), bytes.end());
  }
  rsrc.resize(small_end, 0);

  size_t chunks = chunk_count(total), count = chunks + 1;
  std::string strtab(4, '\0');
  auto long_name = [&](const std::string& n) {
    size_t offset = strtab.size();
    strtab += n + '\0';
    return offset;
  };
  std::vector<std::string> section_names;
  for (size_t k = 0; k < chunks; ++k) {
    char n[48];  // room for the name with any count of chunks
    std::snprintf(n, sizeof n, ".rdata$qm_resources_%05zu", k);
    section_names.push_back(n);
  }

  // Symbols: each section's own (with the auxiliary record that describes
  // the section), the directory's first, then one per chunk.
  std::vector<uint8_t> symbols;
  auto section_symbol = [&](const std::string& name, size_t number, uint64_t size) {
    if (name.size() <= 8) {
      char field[8] = {};
      std::memcpy(field, name.data(), name.size());
      symbols.insert(symbols.end(), field, field + 8);
    } else {
      append_le32(symbols, 0);
      append_le32(symbols, static_cast<uint32_t>(long_name(name)));
    }
    append_le32(symbols, 0);
    append_le16(symbols, static_cast<uint32_t>(number));
    append_le16(symbols, 0);
    symbols.push_back(3);  // static
    symbols.push_back(1);  // one auxiliary record
    append_le32(symbols, static_cast<uint32_t>(size));
    symbols.insert(symbols.end(), 14, 0);
  };
  section_symbol(".rsrc", 1, rsrc.size());
  for (size_t k = 0; k < chunks; ++k) section_symbol(section_names[k], k + 2, chunk_size(total, k));

  const uint32_t DATA = 0x40, READ = 0x40000000u, ALIGN4 = 0x00300000, ALIGN16 = 0x00500000;
  size_t header_end = 20 + 40 * count;
  uint64_t rsrc_at = header_end, relocations_at = rsrc_at + rsrc.size();
  uint64_t data_at = (relocations_at + relocations.size() + ALIGN - 1) / ALIGN * ALIGN;
  uint64_t symbols_at = data_at + total;

  Output out(path);
  std::vector<uint8_t> header;
  append_le16(header, 0x14C);  // i386
  append_le16(header, static_cast<uint32_t>(count));
  append_le32(header, 0);
  append_le32(header, static_cast<uint32_t>(symbols_at));
  append_le32(header, static_cast<uint32_t>(symbols.size() / 18));
  append_le16(header, 0);
  append_le16(header, 0);
  auto section = [&](const std::string& name, uint64_t size, uint64_t offset, uint64_t relocs_at, size_t relocs,
                     uint32_t flags) {
    char field[8] = {};
    if (name.size() <= 8) {
      std::memcpy(field, name.data(), name.size());
    } else {
      std::snprintf(field, sizeof field, "/%zu", long_name(name));
    }
    header.insert(header.end(), field, field + 8);
    append_le32(header, 0);
    append_le32(header, 0);
    append_le32(header, static_cast<uint32_t>(size));
    append_le32(header, static_cast<uint32_t>(offset));
    append_le32(header, static_cast<uint32_t>(relocs_at));
    append_le32(header, 0);
    append_le16(header, static_cast<uint32_t>(relocs));
    append_le16(header, 0);
    append_le32(header, flags);
  };
  section(".rsrc", rsrc.size(), rsrc_at, relocations.empty() ? 0 : relocations_at, entries.size(),
          DATA | READ | ALIGN4);
  for (size_t k = 0; k < chunks; ++k) {
    section(section_names[k], chunk_size(total, k), data_at + k * CHUNK, 0, 0, DATA | READ | ALIGN16);
  }
  put_le32(reinterpret_cast<uint8_t*>(&strtab[0]), static_cast<uint32_t>(strtab.size()));
  out.write(header);
  out.write(rsrc);
  out.write(relocations);
  out.zeros(data_at - out.tell());
  write_stream(out, entries, total);
  out.write(symbols);
  out.write(strtab.data(), strtab.size());
  out.commit();
}

int usage() {
  std::fprintf(stderr,
               "usage: qm-res-embed elf IN.res OUT.cpp OUT.o [NAME=FILE | MORE.res]...\n"
               "       qm-res-embed coff IN.res OUT.o [NAME=FILE | MORE.res]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  std::string format = argv[1];
  int first_file;
  if (format == "elf" && argc >= 5) {
    first_file = 5;
  } else if (format == "coff") {
    first_file = 4;
  } else {
    return usage();
  }
  std::vector<Entry> entries;
  read_res(argv[2], entries);
  for (int i = first_file; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.find('=') == std::string::npos && arg.size() > 4 && arg.compare(arg.size() - 4, 4, ".res") == 0) {
      read_res(arg, entries);
    } else {
      add_file(arg, entries);
    }
  }
  check_unique(entries);
  if (format == "coff") {
    for (Entry& e : entries) e.in_stream = e.size > SMALL;
  }
  uint64_t total = lay_out(entries);
  if (format == "elf") {
    write_table(argv[3], argv[2], entries);
    write_elf(argv[4], entries, total);
  } else {
    write_coff(argv[3], entries, total);
  }
  return 0;
}
