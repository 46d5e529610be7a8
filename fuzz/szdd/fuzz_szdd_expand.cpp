// Feeds arbitrary bytes to the SZDD expander as a compressed file, and runs
// the same bytes through the compressor and back, which must give them
// unchanged. The expander must never touch memory outside its buffers nor
// produce more than the header's length.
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

bool count_sink(void* c, const uint8_t*, uint32_t n) {
  *static_cast<uint64_t*>(c) += n;
  return true;
}

bool append_sink(void* c, const uint8_t* d, uint32_t n) {
  static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  szdd::Header h = szdd::parse_header(data, size);
  if (h.kind == szdd::HeaderKind::method_a) {
    Memory in{data + szdd::HEADER_SIZE, size - szdd::HEADER_SIZE, 0};
    uint64_t produced = 0;
    szdd::DecodeResult r = szdd::decode({Memory::read, &in}, {count_sink, &produced}, h.length);
    if (r.written != produced || produced > h.length) std::abort();
    if (r.status == szdd::DecodeStatus::complete && produced != h.length) std::abort();
    if (r.status == szdd::DecodeStatus::truncated && produced >= h.length) std::abort();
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
