// Feeds arbitrary bytes to the SZDD expander as a compressed file, and runs
// the same bytes through the compressor and back, which must give them
// unchanged. The expander must never touch memory outside its buffers nor
// produce more than the header's length, and it must give the very bytes of
// a plain ring decoder that takes one byte at a time.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/szdd_decoder.h"
#include "resources/szdd_encoder.h"
#include "resources/szdd_format.h"

namespace {

struct Memory {
  const uint8_t* data;
  size_t size;
  size_t at;
  // Reads in uneven small pieces so that refills happen at every offset.
  static uint32_t read(void* c, uint8_t* buf, uint32_t n) {
    auto* m = static_cast<Memory*>(c);
    size_t k = m->size - m->at;
    size_t piece = 1 + (m->at * 7 + 3) % 61;
    if (k > piece) k = piece;
    if (k > n) k = n;
    std::memcpy(buf, m->data + m->at, k);
    m->at += k;
    return static_cast<uint32_t>(k);
  }
};

bool append_sink(void* c, const uint8_t* d, uint32_t n) {
  static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
  return true;
}

// The format at its plainest: a ring of 4096 spaces written from 4080 on,
// every reference copied a byte at a time. Gives false when the data ends
// before `length` bytes.
bool ring_decode(const uint8_t* in, size_t size, uint32_t length, std::string& out) {
  uint8_t ring[szdd::RING_SIZE];
  std::memset(ring, szdd::RING_FILL, sizeof ring);
  uint32_t w = szdd::RING_START;
  size_t at = 0;
  auto put = [&](uint8_t b) {
    out += static_cast<char>(b);
    ring[w] = b;
    w = (w + 1) & szdd::RING_MASK;
  };
  while (out.size() < length) {
    if (at == size) return false;
    uint32_t flags = in[at++];
    for (int i = 0; i < 8 && out.size() < length; ++i, flags >>= 1) {
      if (flags & 1) {
        if (at == size) return false;
        put(in[at++]);
        continue;
      }
      if (size - at < 2) return false;
      uint32_t from = in[at] | ((in[at + 1] & 0xF0u) << 4);
      uint32_t len = (in[at + 1] & 0x0Fu) + szdd::MIN_MATCH;
      at += 2;
      for (uint32_t k = 0; k < len && out.size() < length; ++k) put(ring[(from + k) & szdd::RING_MASK]);
    }
  }
  return true;
}

// Lends the smallest buffers the decoder takes, so that a flush falls at
// every few thousand bytes, and counts them back.
struct Lender {
  std::string out;
  int lent = 0;
  static constexpr uint32_t SIZE = szdd::MIN_PIECE;
  static uint8_t* take(void* c) {
    ++static_cast<Lender*>(c)->lent;
    return static_cast<uint8_t*>(std::malloc(SIZE));
  }
  static bool give(void* c, uint8_t* piece, uint32_t offset, uint32_t count) {
    auto* l = static_cast<Lender*>(c);
    if (offset + count > SIZE) std::abort();
    l->out.append(reinterpret_cast<const char*>(piece) + offset, count);
    --l->lent;
    std::free(piece);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  szdd::Header h = szdd::parse_header(data, size);
  if (h.kind == szdd::HeaderKind::method_a) {
    // Lengths far beyond what the input could give are held to a bound the
    // plain decoder can keep in memory; the data ends long before that.
    const uint8_t* body = data + szdd::HEADER_SIZE;
    size_t body_size = size - szdd::HEADER_SIZE;
    uint32_t length = h.length;
    if (length > body_size * 8 * szdd::MAX_MATCH + 1) length = static_cast<uint32_t>(body_size * 8 * szdd::MAX_MATCH + 1);
    Memory in{body, body_size, 0};
    std::string produced;
    szdd::DecodeResult r = szdd::decode({Memory::read, &in}, {append_sink, &produced}, length);
    if (r.written != produced.size() || produced.size() > length) std::abort();
    if (r.status == szdd::DecodeStatus::complete && produced.size() != length) std::abort();
    if (r.status == szdd::DecodeStatus::truncated && produced.size() >= length) std::abort();
    std::string expected;
    bool whole = ring_decode(body, body_size, length, expected);
    if (whole != (r.status == szdd::DecodeStatus::complete) || produced != expected) std::abort();
    // Into lent buffers: the same bytes and the same outcome, every buffer
    // given back.
    Memory again{body, body_size, 0};
    Lender lender;
    szdd::DecodeResult lent = szdd::decode({Memory::read, &again}, {Lender::take, Lender::give, &lender, Lender::SIZE}, length);
    if (lent.status != r.status || lent.written != r.written || lender.out != produced || lender.lent != 0)
      std::abort();
  }

  Memory raw{data, size, 0};
  std::string packed;
  if (szdd::encode({Memory::read, &raw}, {append_sink, &packed}, static_cast<uint32_t>(size)).status !=
      szdd::EncodeStatus::complete)
    std::abort();
  Memory in{reinterpret_cast<const uint8_t*>(packed.data()) + szdd::HEADER_SIZE, packed.size() - szdd::HEADER_SIZE, 0};
  std::string back;
  szdd::DecodeResult r = szdd::decode({Memory::read, &in}, {append_sink, &back}, static_cast<uint32_t>(size));
  if (r.status != szdd::DecodeStatus::complete || back.size() != size ||
      (size > 0 && std::memcmp(back.data(), data, size) != 0))
    std::abort();
  return 0;
}
