// Writes the game files of the sample patch: a directory tree that packs into
// a payload library of a fixed shape. The tree holds the game's executable
// and a directory "script" of 125 data files (dialogue scripts, quests, maps,
// texts), all made up from word lists and fixed patterns by one seeded
// generator, so every run writes the same bytes. The modification times are
// fixed too, in UTC; packing the tree with the time zone set to UTC gives the
// library's time stamps.
//
//   qm-make-sample-tree OUT_DIR          OUT_DIR must not exist or be empty
//   qm-make-sample-tree --base OUT_DIR   the game directory at version 1.00,
//                                        the files the patch replaces as the
//                                        demo game holds them (the patch's
//                                        base tree), and the uninstaller
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "files/byte_order.h"
#include "files/ascii.h"
#include "library/library.h"

namespace fs = std::filesystem;

namespace {

// The shape the payload must have.
constexpr uint32_t EXE_SIZE = 671744;
constexpr int SCRIPT_COUNT = 125;
constexpr uint32_t SCRIPT_DATA_SIZE = 725692 - 10;
constexpr const char* EXE_NAME = "quillm.exe";
// The part of the executable that is already compressed data; chosen so that
// the whole payload compresses to about 56 % of its size.
constexpr uint32_t SOUND_BYTES = 0x55800;
constexpr const char* SCRIPT_DIR = "script";

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint32_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
  template <size_t N>
  const char* pick(const char* const (&list)[N]) {
    return list[below(N)];
  }

 private:
  uint64_t state_;
};

const char* const people[] = {"Maud", "Osric", "the ferryman", "Brother Alun", "Wenna", "the reeve", "Hob",
                              "Mother Tansy", "Sir Piers", "the scribe", "Edda", "the shepherd"};
const char* const places[] = {"Blackwater Ford", "the Scriptorium", "Harrow Tor", "the high moor", "Gorse End",
                              "the old mill", "Wyndle Fen", "the standing stones", "Quill Abbey", "Mirecross"};
const char* const things[] = {"ink", "a goose quill", "the ledger", "a lantern", "peat", "the seal",
                              "a map of the moor", "vellum", "the abbey bell", "a silver nib", "heather honey"};
const char* const verbs[] = {"lost", "found", "hid", "carried", "burned", "copied", "sold", "mended", "buried",
                             "stole"};
const char* const moods[] = {"quietly", "angrily", "with a sigh", "under his breath", "at last", "in haste",
                             "without looking up", "as the fog rolls in"};

void append_line(std::string& out, const std::string& line) {
  out += line;
  out += "\r\n";
}

// The draws are made one statement at a time: the order in which the operands
// of one expression are evaluated is the compiler's choice, and the sample
// must come out the same from every compiler.
std::string sentence_body(Random& r) {
  switch (r.below(4)) {
    case 0:
    {
      const char* place = r.pick(places);
      const char* thing = r.pick(things);
      const char* verb = r.pick(verbs);
      const char* person = r.pick(people);
      return std::string(person) + " " + verb + " " + thing + " near " + place + ".";
    }
    case 1:
    {
      const char* place = r.pick(places);
      const char* thing = r.pick(things);
      return std::string("Have you seen ") + thing + "? It was at " + place + ".";
    }
    case 2:
    {
      const char* mood = r.pick(moods);
      const char* thing = r.pick(things);
      const char* person = r.pick(people);
      return std::string("Ask ") + person + " about " + thing + ", " + mood + ".";
    }
    default:
      return std::string("The road to ") + r.pick(places) + " is not safe after dark.";
  }
}

std::string sentence(Random& r) {
  std::string s = sentence_body(r);
  s[0] = ascii_upper(s[0]);
  return s;
}

// A hexadecimal flag or object id, as the script engine refers to them.
std::string tag(Random& r) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(r.below(0x10000)));
  return text;
}

// Content of one data file by its kind, at least `size` bytes long; the caller
// cuts it to size.
std::string script_text(Random& r, const std::string& kind, const std::string& title, uint32_t size) {
  std::string out;
  append_line(out, "; " + title);
  append_line(out, "; Quillmoor data file, version 1.10");
  int n = 0;
  while (out.size() < size) {
    ++n;
    if (kind == "scr" || kind == "SCR") {
      const uint32_t y = r.below(4096);
      const uint32_t x = r.below(4096);
      const std::string flag = tag(r);
      append_line(out, "SCENE " + std::to_string(n) + " FLAG " + flag + " AT " + std::to_string(x) + "," +
                           std::to_string(y));
      append_line(out, std::string("  SPEAKER \"") + r.pick(people) + "\"");
      append_line(out, "  SAY \"" + sentence(r) + "\"");
      if (r.below(3) == 0) append_line(out, "  GOTO " + std::to_string(n + 1 + r.below(5)));
      if (r.below(4) == 0) append_line(out, std::string("  GIVE \"") + r.pick(things) + "\"");
    } else if (kind == "qst") {
      append_line(out, "[step" + std::to_string(n) + "]");
      append_line(out, std::string("where=") + r.pick(places));
      append_line(out, std::string("who=") + r.pick(people));
      append_line(out, "text=" + sentence(r));
      const std::string item = tag(r);
      const std::string flag = tag(r);
      const uint32_t reward = 5 * (1 + r.below(40));
      append_line(out, "reward=" + std::to_string(reward) + " flag=" + flag + " item=" + item);
    } else if (kind == "map") {
      // A tile map row: moor, bog, road, water, stone.
      static const char tiles[] = ",,,,,..~~=#";
      std::string row;
      for (int x = 0; x < 72; ++x) row += tiles[r.below(sizeof tiles - 1)];
      append_line(out, row);
    } else if (kind == "dlg") {
      const std::string line = sentence(r);
      const char* person = r.pick(people);
      const std::string id = tag(r);
      append_line(out, "#" + id + " > " + person + ": " + line);
      append_line(out, std::string("< ") + sentence(r));
    } else {
      std::string paragraph;
      for (int i = 0; i < 4; ++i) paragraph += sentence(r) + " ";
      append_line(out, paragraph);
    }
  }
  return out;
}

// A made-up 32-bit program image: an MZ header and stub, a PE header, and
// sections of code-like bytes, strings and tables. It is data only and is
// never run.
std::vector<uint8_t> game_executable(Random& r) {
  std::vector<uint8_t> b(EXE_SIZE, 0);
  auto put16 = [&](size_t at, uint32_t v) { put_le16(&b[at], v); };
  auto put32 = [&](size_t at, uint32_t v) { put_le32(&b[at], v); };
  b[0] = 'M';
  b[1] = 'Z';
  put16(2, 0x90);
  put16(4, 3);
  put16(8, 4);
  put16(0x18, 0x40);
  put32(0x3C, 0x80);
  const char stub[] = "This program must be run under Win32.\r\n$";
  for (size_t i = 0; i + 1 < sizeof stub; ++i) b[0x4E + i] = static_cast<uint8_t>(stub[i]);
  b[0x80] = 'P';
  b[0x81] = 'E';
  put16(0x84, 0x14C);
  put16(0x86, 4);
  put32(0x88, 0x351B4E2C);
  put16(0x94, 0xE0);
  put16(0x96, 0x010F);
  // The sound effects are stored compressed, so their section is noise to any
  // further compression; its size sets how well the payload compresses.
  const uint32_t sound_start = EXE_SIZE - SOUND_BYTES;
  const uint32_t text_end = (0x1000 + (sound_start - 0x1000) * 2 / 3) & ~0xFFFu;
  const uint32_t rdata_end = (text_end + (sound_start - text_end) / 2) & ~0xFFFu;
  const char* names[] = {".text", ".rdata", ".data", ".rsrc"};
  const uint32_t starts[] = {0x1000, text_end, rdata_end, sound_start};
  const uint32_t ends[] = {text_end, rdata_end, sound_start, EXE_SIZE};
  for (int s = 0; s < 4; ++s) {
    size_t h = 0x178 + 40 * s;
    for (int i = 0; names[s][i]; ++i) b[h + i] = static_cast<uint8_t>(names[s][i]);
    put32(h + 8, ends[s] - starts[s]);
    put32(h + 12, starts[s]);
    put32(h + 16, ends[s] - starts[s]);
    put32(h + 20, starts[s]);
  }
  // Code: function bodies built from common instruction patterns.
  static const std::vector<std::vector<uint8_t>> ops = {
      {0x8B, 0x45}, {0x8B, 0x4D}, {0x89, 0x45}, {0x83, 0xC4}, {0x6A}, {0x50}, {0x51}, {0x8B, 0xC8},
      {0x85, 0xC0}, {0x74}, {0x75}, {0x33, 0xC0}, {0xFF, 0x75}, {0x8D, 0x45}, {0x0F, 0xB6, 0x45}, {0x3B, 0xC1}};
  size_t at = starts[0];
  while (at + 64 < text_end) {
    const uint8_t prologue[] = {0x55, 0x8B, 0xEC, 0x83, 0xEC};
    for (uint8_t x : prologue) b[at++] = x;
    b[at++] = static_cast<uint8_t>(4 * (1 + r.below(16)));
    int body = 8 + static_cast<int>(r.below(40));
    for (int i = 0; i < body && at + 16 < text_end; ++i) {
      if (r.below(7) == 0) {
        b[at++] = 0xE8;
        put32(at, r.next() & 0x0003FFFF);
        at += 4;
        continue;
      }
      const std::vector<uint8_t>& op = ops[r.below(static_cast<uint32_t>(ops.size()))];
      for (uint8_t x : op) b[at++] = x;
      b[at++] = static_cast<uint8_t>(r.below(2) == 0 ? r.next() : 0xF0 + 4 * r.below(4));
    }
    const uint8_t epilogue[] = {0x8B, 0xE5, 0x5D, 0xC3, 0xCC, 0xCC};
    for (uint8_t x : epilogue) b[at++] = x;
  }
  // Read-only data: the game's strings.
  at = starts[1];
  while (at + 200 < rdata_end) {
    std::string s = sentence(r);
    for (char c : s) b[at++] = static_cast<uint8_t>(c);
    b[at++] = 0;
    while (at % 4) b[at++] = 0;
  }
  // Data: tables of numbers between runs of zeros.
  at = starts[2];
  while (at + 64 < sound_start) {
    uint32_t run = 16 * (1 + r.below(32));
    for (uint32_t i = 0; i < run && at + 4 <= sound_start; ++i, at += 4) put32(at, r.below(4) ? r.next() >> r.below(24) : 0);
    at += 4 * r.below(64);
  }
  for (at = sound_start; at < EXE_SIZE; ++at) b[at] = static_cast<uint8_t>(r.next() >> 7);
  return b;
}

// A time of 27 March 1998 (UTC), half a second after the given second so that
// a stamp taken from it never rounds down into the second before.
fs::file_time_type stamp(int day, int hour, int minute, int second) {
  // Days from the civil date, independent of the local time zone.
  int y = 1998, m = 3;
  y -= m <= 2;
  int era = y / 400;
  int yoe = y - era * 400;
  int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long long days = static_cast<long long>(era) * 146097 + doe - 719468;
  long long seconds = days * 86400 + hour * 3600 + minute * 60 + second;
  auto wanted = std::chrono::system_clock::time_point(std::chrono::seconds(seconds)) + std::chrono::milliseconds(500);
  // The file clock's epoch is the library's own; both clocks are read back to
  // back, which is good to well under the half second of margin.
  auto offset = fs::file_time_type::clock::now().time_since_epoch() -
                std::chrono::duration_cast<fs::file_time_type::duration>(
                    std::chrono::system_clock::now().time_since_epoch());
  return fs::file_time_type(std::chrono::duration_cast<fs::file_time_type::duration>(wanted.time_since_epoch()) +
                            offset);
}

bool write_file(const fs::path& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// True when the bytes would be taken for a nested library by a reader: the
// sample's files must all be plain members.
bool looks_like_library(const uint8_t* p, uint32_t size) {
  return size >= LIBRARY_HEADER_SIZE && is_library_header(p, size);
}

struct Script {
  std::string name, kind, title;
};

// `count` names "<stem>01", "<stem>02", ... of one kind, titled "<title>1",
// "<title>2", ...
void add_numbered(std::vector<Script>& list, const std::string& stem, int count, const char* kind,
                  const std::string& title) {
  for (int i = 1; i <= count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", i);
    list.push_back({stem + number, kind, title + std::to_string(i)});
  }
}

std::vector<Script> script_names() {
  std::vector<Script> list;
  const char* const towns[] = {"gorse", "mire", "harrow", "wyndle", "abbey"};
  for (const char* town : towns) add_numbered(list, town, 12, "scr", std::string("Scenes of ") + town + ", part ");
  add_numbered(list, "quest", 20, "qst", "Quest ");
  add_numbered(list, "moor", 16, "map", "Map of the moor, sheet ");
  add_numbered(list, "talk", 16, "dlg", "Conversations ");
  // A few names in capitals, as the game's older files have them.
  list.push_back({"INTRO", "SCR", "Opening scene"});
  list.push_back({"ENDING", "SCR", "Closing scene"});
  list.push_back({"CREDITS", "TXT", "Credits"});
  list.push_back({"readme", "txt", "Notes for the script folder"});
  list.push_back({"lore", "txt", "Lore of Quillmoor"});
  list.push_back({"journal", "txt", "Journal entries"});
  list.push_back({"ballads", "txt", "Ballads of the moor"});
  list.push_back({"Bestiary", "txt", "Creatures of the fen"});
  list.push_back({"Herbal", "txt", "Herbs and their uses"});
  list.push_back({"Ferry", "dlg", "The ferryman"});
  list.push_back({"smithy", "dlg", "At the smithy"});
  list.push_back({"inkpots", "qst", "The ink bottles"});
  list.push_back({"lantern", "qst", "The lantern path"});
  return list;
}

// Version 1.00 of the game: each file the patch replaces holds one line that
// names it, and the uninstaller is there as the installed game has it. The
// demo game installation (scripts/demo-game.sh) holds exactly these bytes.
bool write_base_tree(const fs::path& root) {
  auto line = [&](const std::string& relative, const std::string& text) {
    return write_file(root / relative, text.data(), text.size());
  };
  bool ok = line("UNINST.EXE", "Quillmoor uninstaller\r\n") &&
            line(EXE_NAME, std::string("version 1.0 of ./") + EXE_NAME + "\r\n");
  for (const Script& s : script_names()) {
    const std::string relative = std::string(SCRIPT_DIR) + "/" + s.name + "." + s.kind;
    ok = ok && line(relative, "version 1.0 of ./" + relative + "\r\n");
  }
  if (!ok) std::fprintf(stderr, "qm-make-sample-tree: cannot write the base tree into %s\n", root.string().c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool base = argc == 3 && std::string(argv[1]) == "--base";
  if (argc != 2 && !base) {
    std::fprintf(stderr, "usage: qm-make-sample-tree [--base] OUT_DIR\n");
    return 2;
  }
  const char* out = argv[argc - 1];
  fs::path root = out;
  std::error_code ec;
  if (fs::exists(root, ec) && !fs::is_empty(root, ec)) {
    std::fprintf(stderr, "qm-make-sample-tree: %s exists and is not empty\n", out);
    return 1;
  }
  fs::create_directories(root / SCRIPT_DIR, ec);
  if (ec) {
    std::fprintf(stderr, "qm-make-sample-tree: cannot create %s: %s\n", out, ec.message().c_str());
    return 1;
  }
  if (base) return write_base_tree(root) ? 0 : 1;
  Random r(0x5155494C4Cull);
  std::vector<Script> scripts = script_names();
  if (scripts.size() != SCRIPT_COUNT) {
    std::fprintf(stderr, "qm-make-sample-tree: %zu scripts instead of %d\n", scripts.size(), SCRIPT_COUNT);
    return 1;
  }
  // Sizes between 1 and 11 KiB or so, the last one taking up what is left.
  std::vector<uint32_t> sizes;
  uint32_t left = SCRIPT_DATA_SIZE;
  for (int i = 0; i < SCRIPT_COUNT - 1; ++i) {
    uint32_t share = left / (SCRIPT_COUNT - i);
    uint32_t size = share / 2 + r.below(share);
    sizes.push_back(size);
    left -= size;
  }
  sizes.push_back(left);

  std::vector<uint8_t> exe = game_executable(r);
  bool ok = !looks_like_library(exe.data(), EXE_SIZE) && write_file(root / EXE_NAME, exe.data(), exe.size());
  for (int i = 0; ok && i < SCRIPT_COUNT; ++i) {
    const Script& s = scripts[i];
    std::string text = script_text(r, s.kind, s.title, sizes[i]);
    text.resize(sizes[i]);
    fs::path path = root / SCRIPT_DIR / (s.name + "." + s.kind);
    if (looks_like_library(reinterpret_cast<const uint8_t*>(text.data()), sizes[i])) ok = false;
    ok = ok && write_file(path, text.data(), text.size());
    // Edited over the two days before the release, two seconds apart at least.
    if (ok) fs::last_write_time(path, stamp(25 + i % 2, 9 + i % 8, (7 * i) % 60, 2 * (i % 30)), ec);
    if (ec) ok = false;
  }
  if (ok) fs::last_write_time(root / EXE_NAME, stamp(27, 9, 24, 28), ec);
  if (ok && !ec) fs::last_write_time(root / SCRIPT_DIR, stamp(27, 11, 1, 30), ec);
  if (!ok || ec) {
    std::fprintf(stderr, "qm-make-sample-tree: cannot write the tree into %s\n", out);
    return 1;
  }
  return 0;
}
