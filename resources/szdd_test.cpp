// Expand_File and the SZDD codec. The same cases run on every target: on
// win32 they go through the platform's LZ service, elsewhere through our own
// expander, so a difference between the two is a failing case here.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files/byte_order.h"
#include "files/file_handles.h"
#include "resources/expand_file.h"
#include "resources/szdd_decoder.h"
#include "resources/szdd_encoder.h"
#include "resources/szdd_format.h"
#include "tests/support/temp_dir.h"

namespace {

std::string header(uint32_t length, char method = 'A') {
  std::string h("SZDD\x88\xF0\x27\x33", 8);
  h += method;
  h += '\0';
  append_le32(h, length);
  return h;
}

// A two-byte reference to `len` bytes at ring position `pos`.
std::string ref(uint32_t pos, uint32_t len) {
  std::string r;
  r += static_cast<char>(pos & 0xFF);
  r += static_cast<char>(((pos >> 4) & 0xF0) | (len - 3));
  return r;
}

std::string flags(uint8_t f) { return std::string(1, static_cast<char>(f)); }

struct MemSource {
  const std::string* data;
  size_t at;
  static uint32_t read(void* c, uint8_t* buf, uint32_t n) {
    auto* s = static_cast<MemSource*>(c);
    size_t k = std::min<size_t>(n, s->data->size() - s->at);
    std::memcpy(buf, s->data->data() + s->at, k);
    s->at += k;
    return static_cast<uint32_t>(k);
  }
};

bool append_sink(void* c, const uint8_t* data, uint32_t n) {
  static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(data), n);
  return true;
}

std::string compress(const std::string& raw) {
  MemSource src{&raw, 0};
  std::string out;
  szdd::EncodeResult r =
      szdd::encode({MemSource::read, &src}, {append_sink, &out}, static_cast<uint32_t>(raw.size()));
  EXPECT_EQ(r.status, szdd::EncodeStatus::complete);
  EXPECT_EQ(r.written, out.size());
  return out;
}

std::string text_data(size_t size, unsigned seed) {
  static const char* words[] = {"quill", "moor", "the", "ink", "of", "heather", "lantern", "patch",
                                "version", "fixed", "  ", "\r\n", "1.10", "marsh", "raven", "scroll"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    s += words[rng() % 16];
    s += ' ';
  }
  s.resize(size);
  return s;
}

std::string random_data(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Half random bytes, half repeats of earlier stretches at varied distances:
// exercises references of every length and distance, literals mixed in.
std::string mixed_data(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    if (s.size() < 5000 || rng() % 2) {
      for (int i = rng() % 40; i >= 0; --i) s += static_cast<char>(rng() % 7 == 0 ? rng() : 'a' + rng() % 4);
    } else {
      size_t dist = 1 + rng() % 4100;
      size_t len = 1 + rng() % 40;
      size_t from = s.size() - dist;
      for (size_t i = 0; i < len; ++i) s += s[from + i];
    }
  }
  s.resize(size);
  return s;
}

constexpr const char* NO_DESTINATION = "\x01<none>";

struct ExpandCase {
  const char* name;
  std::string source;
  int result;
  std::string output;  // NO_DESTINATION: the destination must not exist
};

std::vector<ExpandCase> expand_cases() {
  std::string sixteen = "abcdefghijklmnop";
  return {
      {"plain file is copied", "just some text\r\nwith no header", 1, "just some text\r\nwith no header"},
      {"empty file is copied", "", 1, ""},
      {"magic without method or length is copied", std::string("SZDD\x88\xF0\x27\x33", 8), 1,
       std::string("SZDD\x88\xF0\x27\x33", 8)},
      {"nearly a header is copied", std::string("SZDD\x88\xF0\x27\x33" "A\0\x05\x00\x00", 13), 1,
       std::string("SZDD\x88\xF0\x27\x33" "A\0\x05\x00\x00", 13)},
      {"near-miss magic is copied", std::string("SZDD\x88\xF0\x27\x34" "A\0\x01\0\0\0\xFFx", 16), 1,
       std::string("SZDD\x88\xF0\x27\x34" "A\0\x01\0\0\0\xFFx", 16)},
      {"literals", header(8) + flags(0xFF) + "ABCDEFGH", 1, "ABCDEFGH"},
      {"reference into the initial spaces", header(5) + flags(0x00) + ref(0, 5), 1, "     "},
      {"overlapping reference repeats a pattern", header(20) + flags(0x03) + "ab" + ref(4080, 18), 1,
       "abababababababababab"},
      {"run of one byte", header(19) + flags(0x01) + "z" + ref(4080, 18), 1, std::string(19, 'z')},
      {"reference across the ring's end", header(22) + flags(0xFF) + "abcdefgh" + flags(0xFF) + "ijklmnop" + flags(0x00) +
           ref(4092, 6),
       1, sixteen + "mnopmn"},
      {"longest reference", header(21) + flags(0x07) + "xyz" + ref(4080, 18), 1, "xyzxyzxyzxyzxyzxyzxyz"},
      {"length reached inside a reference", header(4) + flags(0x01) + "x" + ref(4080, 10) + "garbage", 1, "xxxx"},
      {"bytes after the length are ignored", header(3) + flags(0xFF) + "abcdefgh", 1, "abc"},
      {"zero length", header(0) + flags(0xFF) + "abcdefgh", 1, ""},
      {"data ends early", header(100) + flags(0xFF) + "abc", LZERROR_READ, "abc"},
      {"data ends inside a reference", header(10) + flags(0x01) + "q" + std::string(1, '\x05'), LZERROR_READ, "q"},
      {"data ends before a flag byte", header(10) + flags(0xFF) + "abcdefgh", LZERROR_READ, "abcdefgh"},
      {"no data at all", header(5), LZERROR_READ, ""},
      {"unknown method", header(4, 'B') + flags(0xFF) + "abcd", LZERROR_UNKNOWNALG, NO_DESTINATION},
  };
}

TEST(ExpandFile, AnswersEveryInputAlike) {
  for (const ExpandCase& c : expand_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_whole_file(dir.file("in"), c.source);
    EXPECT_EQ(Expand_File(dir.file("in").c_str(), dir.file("out").c_str()), c.result);
    if (c.output == NO_DESTINATION) {
      EXPECT_FALSE(file_exists(dir.file("out")));
    } else {
      EXPECT_EQ(read_whole_file(dir.file("out")), c.output);
    }
  }
}

// A source written on a thread of its own in pieces of `piece` bytes while
// it is expanded. A telling writer tells each piece before it writes it,
// from a buffer of two that it reuses once the expansion is past the piece
// it held, and the end; one that tells nothing only says it is done.
class GrowingSource {
 public:
  GrowingSource(const std::string& path, const std::string& bytes, size_t piece, bool telling) {
    write_whole_file(path, "");  // there before the expansion opens it
    thread_ = std::thread([this, path, bytes, piece, telling] {
      FileHandle out = Create_File(path.c_str());
      std::string buffers[2];
      uint64_t numbers[2] = {0, 0};
      for (size_t at = 0, i = 0; out != NO_FILE && at < bytes.size(); at += piece, ++i) {
        const uint32_t n = static_cast<uint32_t>(std::min(piece, bytes.size() - at));
        std::string& buffer = buffers[i % 2];
        if (telling) {
          pieces.wait_taken(numbers[i % 2]);
          buffer.assign(bytes, at, n);
          numbers[i % 2] = pieces.tell(buffer.data(), n);
        }
        EXPECT_EQ(Write_File(out, bytes.data() + at, n), n);
      }
      if (out != NO_FILE) {
        EXPECT_EQ(Close_File(out), 1);
      }
      pieces.done();
      // The last buffers stay as they are until the expansion is past them.
      pieces.wait_taken(std::max(numbers[0], numbers[1]));
    });
  }
  ~GrowingSource() { thread_.join(); }
  ToldPieces pieces;

 private:
  std::thread thread_;
};

// Expanded while it is written, a source gives what Expand_File gives of it
// whole, whether its pieces split the header, a flag group or a reference,
// and whether the expansion takes them as told or reads the file.
TEST(ExpandFile, AGrowingFileExpandsAsTheWholeFile) {
  std::vector<ExpandCase> cases = expand_cases();
  const std::string mixed = mixed_data(700000, 4);
  cases.push_back({"several buffers long", compress(mixed), 1, mixed});
  for (const ExpandCase& c : cases) {
    for (size_t piece : {1, 5, 65537}) {
      for (const bool telling : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece) + (telling ? ", told" : ""));
        if (piece == 1 && c.source.size() > 1000) continue;
        TempDir dir;
        int result;
        {
          GrowingSource source(dir.file("in"), c.source, piece, telling);
          result = Expand_Told_File(dir.file("in").c_str(), dir.file("out").c_str(), source.pieces);
        }
        EXPECT_EQ(result, c.result);
        if (c.output == NO_DESTINATION) {
          EXPECT_FALSE(file_exists(dir.file("out")));
        } else {
          EXPECT_TRUE(read_whole_file(dir.file("out")) == c.output);
        }
      }
    }
  }
}

TEST(ExpandFile, MissingPathsAndFiles) {
  TempDir dir;
  write_whole_file(dir.file("in"), header(1) + flags(0xFF) + "a");
  EXPECT_EQ(Expand_File(nullptr, dir.file("out").c_str()), 0);
  EXPECT_EQ(Expand_File(dir.file("in").c_str(), nullptr), 0);
  EXPECT_FALSE(file_exists(dir.file("out")));

  EXPECT_EQ(Expand_File(dir.file("missing").c_str(), dir.file("out").c_str()), LZERROR_BADINHANDLE);
  EXPECT_FALSE(file_exists(dir.file("out")));

  EXPECT_EQ(Expand_File(dir.file("in").c_str(), dir.file("no-such-dir/out").c_str()), LZERROR_BADINHANDLE);
}

TEST(ExpandFile, TruncatesAnExistingDestination) {
  TempDir dir;
  write_whole_file(dir.file("out"), std::string(10000, 'x'));
  write_whole_file(dir.file("in"), header(3) + flags(0xFF) + "abc");
  EXPECT_EQ(Expand_File(dir.file("in").c_str(), dir.file("out").c_str()), 1);
  EXPECT_EQ(read_whole_file(dir.file("out")), "abc");

  write_whole_file(dir.file("out"), std::string(10000, 'x'));
  write_whole_file(dir.file("plain"), "plain");
  EXPECT_EQ(Expand_File(dir.file("plain").c_str(), dir.file("out").c_str()), 1);
  EXPECT_EQ(read_whole_file(dir.file("out")), "plain");
}

// Our compressor's output, expanded by this target's Expand_File. Sizes
// cross the codec's internal buffer sizes so the streaming paths are used.
TEST(SzddRoundTrip, ExpandsWhatTheCompressorWrites) {
  struct Input {
    const char* name;
    std::string raw;
  };
  std::vector<Input> inputs = {
      {"empty", ""},
      {"one byte", "Q"},
      {"leading spaces", std::string(40, ' ') + "indented" + std::string(30, ' ')},
      {"text", text_data(200000, 1)},
      {"random", random_data(70000, 2)},
      {"one long run", std::string(300000, '\0')},
      {"mixed, several buffers long", mixed_data(3500000, 3)},
  };
  TempDir dir;
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.name);
    std::string packed = compress(in.raw);
    ASSERT_GE(packed.size(), szdd::HEADER_SIZE);
    EXPECT_EQ(packed.substr(0, 14), header(static_cast<uint32_t>(in.raw.size())));
    write_whole_file(dir.file("c"), packed);
    ASSERT_EQ(Expand_File(dir.file("c").c_str(), dir.file("x").c_str()), 1);
    EXPECT_TRUE(read_whole_file(dir.file("x")) == in.raw);
  }
}

TEST(SzddCompressor, FindsMatches) {
  // Repetitive input must shrink well below its size; literals alone would
  // make it larger by one flag byte in eight.
  std::string text = text_data(100000, 4);
  EXPECT_LT(compress(text).size(), text.size() / 3);
  std::string run(100000, 'r');
  EXPECT_LT(compress(run).size(), run.size() / 8);
}

TEST(SzddCompressor, ReportsShortInputAndRefusedOutput) {
  std::string raw = text_data(1000, 5);
  MemSource src{&raw, 0};
  std::string out;
  EXPECT_EQ(szdd::encode({MemSource::read, &src}, {append_sink, &out}, 5000).status,
            szdd::EncodeStatus::short_input);

  MemSource src2{&raw, 0};
  auto refuse = [](void*, const uint8_t*, uint32_t) { return false; };
  EXPECT_EQ(szdd::encode({MemSource::read, &src2}, {refuse, nullptr}, 1000).status,
            szdd::EncodeStatus::write_failed);
}

TEST(SzddDecoder, StopsAtARefusedWrite) {
  std::string packed = compress(text_data(3000000, 6)).substr(szdd::HEADER_SIZE);
  MemSource src{&packed, 0};
  auto refuse = [](void*, const uint8_t*, uint32_t) { return false; };
  szdd::DecodeResult r = szdd::decode({MemSource::read, &src}, {refuse, nullptr}, 3000000);
  EXPECT_EQ(r.status, szdd::DecodeStatus::write_failed);
  EXPECT_EQ(r.written, 0u);
}

// A sink that lends its own buffers, small ones so that references reach
// back across many of them; it keeps count of what is out on loan.
struct LendingSink {
  explicit LendingSink(uint32_t piece) : size(piece) {}
  uint32_t size;
  std::string out;
  int lent = 0;
  int refuse_after = -1;  // gives refused from this many on
  int limit = 1000;        // buffers out on loan at a time
  std::vector<std::unique_ptr<uint8_t[]>> pool;
  static uint8_t* take(void* c) {
    auto* s = static_cast<LendingSink*>(c);
    if (s->lent >= s->limit) return nullptr;
    s->pool.emplace_back(new uint8_t[s->size]);
    ++s->lent;
    return s->pool.back().get();
  }
  static bool give(void* c, uint8_t* piece, uint32_t offset, uint32_t count) {
    auto* s = static_cast<LendingSink*>(c);
    --s->lent;
    EXPECT_LE(offset + count, s->size);
    // The loan is over: whatever the decoder left there must not matter.
    std::string bytes(reinterpret_cast<const char*>(piece) + offset, count);
    std::memset(piece, 0xEE, s->size);
    if (s->refuse_after == 0) return false;
    if (s->refuse_after > 0) --s->refuse_after;
    s->out += bytes;
    return true;
  }
  szdd::PieceSink sink() { return {take, give, this, size}; }
};

TEST(SzddDecoder, DecodesIntoBuffersTheSinkLends) {
  const std::string raw = mixed_data(600000, 9);
  const std::string packed = compress(raw).substr(szdd::HEADER_SIZE);
  // A sink with a single buffer to lend gets it back before the next is
  // asked for.
  for (uint32_t size : {szdd::MIN_PIECE, szdd::MIN_PIECE + 77, 1u << 18}) {
    MemSource src{&packed, 0};
    LendingSink lender{size};
    lender.limit = 1;
    szdd::DecodeResult r = szdd::decode({MemSource::read, &src}, lender.sink(), static_cast<uint32_t>(raw.size()));
    EXPECT_EQ(r.status, szdd::DecodeStatus::complete) << size;
    EXPECT_EQ(r.written, raw.size());
    EXPECT_TRUE(lender.out == raw) << size;
    EXPECT_EQ(lender.lent, 0) << size;
  }
  // A refused piece ends the decoding; every piece still comes back.
  MemSource src{&packed, 0};
  LendingSink refusing{szdd::MIN_PIECE};
  refusing.refuse_after = 3;
  szdd::DecodeResult r = szdd::decode({MemSource::read, &src}, refusing.sink(), static_cast<uint32_t>(raw.size()));
  EXPECT_EQ(r.status, szdd::DecodeStatus::write_failed);
  EXPECT_EQ(r.written, refusing.out.size());
  EXPECT_TRUE(refusing.out == raw.substr(0, refusing.out.size()));
  EXPECT_EQ(refusing.lent, 0);
  // Buffers too small to hold the history are refused before anything.
  MemSource none{&packed, 0};
  LendingSink tiny{szdd::MIN_PIECE - 1};
  EXPECT_EQ(szdd::decode({MemSource::read, &none}, tiny.sink(), 10).status, szdd::DecodeStatus::no_memory);
  EXPECT_EQ(none.at, 0u);
  EXPECT_EQ(tiny.lent, 0);
}

// Files written by Debian's mscompress (kept as small fixtures beside this
// test), expanded by this target's Expand_File.
TEST(ExpandFile, ExpandsFilesOfAnotherCompressor) {
  const char* root = std::getenv("QM_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::string data = std::string(root) + "/resources/testdata/";
  TempDir dir;
  for (const char* name : {"notes.txt", "mixed.bin"}) {
    SCOPED_TRACE(name);
    std::string raw = read_whole_file(data + name);
    ASSERT_FALSE(raw.empty());
    std::string packed = data + std::string(name).substr(0, std::strlen(name) - 1) + "_";
    ASSERT_EQ(Expand_File(packed.c_str(), dir.file("x").c_str()), 1);
    EXPECT_TRUE(read_whole_file(dir.file("x")) == raw);
  }
}

}  // namespace
