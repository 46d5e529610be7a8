#include "resources/szdd_encoder.h"

#include <cstring>
#include <memory>
#include <new>

namespace szdd {
namespace {

// References reach back no further than the ring minus the longest match,
// the window every decoder of the format keeps intact.
constexpr int32_t MAX_DIST = static_cast<int32_t>(RING_SIZE - MAX_MATCH);
constexpr int32_t HISTORY = static_cast<int32_t>(RING_SIZE);
constexpr int32_t BLOCK = 1 << 20;
constexpr int32_t PAD = 64;
constexpr int HASH_BITS = 15;
constexpr uint32_t HASH_SIZE = 1u << HASH_BITS;
constexpr int32_t NIL = -(1 << 30);
// How many earlier occurrences of a 3-byte string are tried per position.
constexpr int CHAIN_DEPTH = 96;
constexpr uint32_t OUT_CAP = 1u << 16;

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

class Encoder {
 public:
  Encoder(Source in, Sink out, uint32_t length) : in_(in), out_(out), left_in_(length) {}
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  EncodeResult run(uint32_t length, uint8_t missing_char);

 private:
  static uint32_t hash(const uint8_t* p) {
    return ((load32(p) & 0xFFFFFF) * 2654435761u) >> (32 - HASH_BITS);
  }
  void insert(int32_t pos) {
    uint32_t h = hash(buf_ + pos);
    prev_[pos & RING_MASK] = head_[h];
    head_[h] = pos;
  }
  uint32_t longest_match(int32_t pos, uint32_t max_len, int32_t* dist) const;
  bool fill_lookahead(int32_t& pos);
  void begin_item();
  void literal(uint8_t b);
  void reference(int32_t pos, uint32_t len, int32_t dist);
  bool flush_output();

  Source in_;
  Sink out_;
  uint32_t left_in_;  // bytes still to read from the source
  bool short_input_ = false;
  bool write_failed_ = false;
  uint64_t written_ = 0;

  std::unique_ptr<uint8_t[]> buf_mem_;
  std::unique_ptr<int32_t[]> head_mem_, prev_mem_;
  std::unique_ptr<uint8_t[]> out_mem_;
  uint8_t* buf_ = nullptr;
  int32_t* head_ = nullptr;
  int32_t* prev_ = nullptr;
  int32_t fill_ = 0;          // end of valid bytes in buf_
  int64_t pos_bias_ = 0;      // data offset of buffer index i is i + pos_bias_

  uint8_t* obuf_ = nullptr;
  uint32_t on_ = 0;           // bytes in obuf_
  uint32_t flag_at_ = 0;      // index of the current group's flag byte
  int bits_ = 8;              // items in the current group
};

uint32_t Encoder::longest_match(int32_t pos, uint32_t max_len, int32_t* dist) const {
  const uint8_t* cur = buf_ + pos;
  uint32_t best = MIN_MATCH - 1;
  int32_t limit = pos - MAX_DIST;
  int32_t cand = head_[hash(cur)];
  for (int depth = CHAIN_DEPTH; cand >= limit && depth > 0; --depth, cand = prev_[cand & RING_MASK]) {
    const uint8_t* c = buf_ + cand;
    if (c[best] != cur[best] || c[0] != cur[0]) continue;
    uint32_t len;
    uint64_t x = load64(c) ^ load64(cur);
    if (x != 0) {
      len = static_cast<uint32_t>(__builtin_ctzll(x)) >> 3;
    } else {
      x = load64(c + 8) ^ load64(cur + 8);
      if (x != 0) {
        len = 8 + (static_cast<uint32_t>(__builtin_ctzll(x)) >> 3);
      } else {
        x = load32(c + 16) ^ load32(cur + 16);
        len = x != 0 ? 16 + (static_cast<uint32_t>(__builtin_ctz(static_cast<uint32_t>(x))) >> 3) : 20;
      }
    }
    if (len > max_len) len = max_len;
    if (len > best) {
      best = len;
      *dist = pos - cand;
      if (len == max_len) break;
    }
  }
  return best >= MIN_MATCH ? best : 0;
}

// Makes sure that MAX_MATCH + 1 bytes past `pos` are buffered unless the
// input ends sooner, moving the window to the front of the buffer when the
// end is near. `pos` is adjusted along with the buffer.
bool Encoder::fill_lookahead(int32_t& pos) {
  if (fill_ - pos > static_cast<int32_t>(MAX_MATCH) + 1 || left_in_ == 0) return true;
  if (fill_ > HISTORY + BLOCK - static_cast<int32_t>(MAX_MATCH) - 2) {
    // Shift by a multiple of the ring size so that prev_, indexed by
    // position modulo the ring, stays valid.
    int32_t delta = (pos - HISTORY - 1) & ~static_cast<int32_t>(RING_MASK);
    std::memmove(buf_, buf_ + delta, static_cast<size_t>(fill_ - delta));
    fill_ -= delta;
    pos -= delta;
    pos_bias_ += delta;
    for (uint32_t i = 0; i < HASH_SIZE; ++i) head_[i] = head_[i] - delta < -HISTORY ? NIL : head_[i] - delta;
    for (uint32_t i = 0; i < RING_SIZE; ++i) prev_[i] = prev_[i] - delta < -HISTORY ? NIL : prev_[i] - delta;
  }
  while (left_in_ > 0 && fill_ < HISTORY + BLOCK) {
    uint32_t room = static_cast<uint32_t>(HISTORY + BLOCK - fill_);
    if (room > left_in_) room = left_in_;
    uint32_t n = in_.read(in_.context, buf_ + fill_, room);
    if (n == 0 || n > room) {
      short_input_ = true;
      left_in_ = 0;
      break;
    }
    fill_ += static_cast<int32_t>(n);
    left_in_ -= n;
  }
  return !short_input_;
}

bool Encoder::flush_output() {
  if (on_ == 0) return true;
  if (!out_.write(out_.context, obuf_, on_)) {
    write_failed_ = true;
    return false;
  }
  written_ += on_;
  on_ = 0;
  return true;
}

// Starts a new group, with its flag byte, when the current one holds eight
// items; an output buffer that is nearly full is handed on first.
inline void Encoder::begin_item() {
  if (bits_ == 8) {
    if (on_ > OUT_CAP - 32) flush_output();
    flag_at_ = on_++;
    obuf_[flag_at_] = 0;
    bits_ = 0;
  }
}

inline void Encoder::literal(uint8_t b) {
  begin_item();
  obuf_[flag_at_] |= static_cast<uint8_t>(1u << bits_);
  ++bits_;
  obuf_[on_++] = b;
}

inline void Encoder::reference(int32_t pos, uint32_t len, int32_t dist) {
  begin_item();
  ++bits_;
  uint32_t ring_pos = static_cast<uint32_t>(RING_START + static_cast<uint64_t>(pos + pos_bias_) - dist) & RING_MASK;
  obuf_[on_++] = static_cast<uint8_t>(ring_pos);
  obuf_[on_++] = static_cast<uint8_t>(((ring_pos >> 4) & 0xF0) | (len - MIN_MATCH));
}

EncodeResult Encoder::run(uint32_t length, uint8_t missing_char) {
  buf_mem_.reset(new (std::nothrow) uint8_t[HISTORY + BLOCK + PAD]);
  head_mem_.reset(new (std::nothrow) int32_t[HASH_SIZE]);
  prev_mem_.reset(new (std::nothrow) int32_t[RING_SIZE]);
  out_mem_.reset(new (std::nothrow) uint8_t[OUT_CAP]);
  if (!buf_mem_ || !head_mem_ || !prev_mem_ || !out_mem_) return {EncodeStatus::no_memory, 0};
  buf_ = buf_mem_.get();
  head_ = head_mem_.get();
  prev_ = prev_mem_.get();
  obuf_ = out_mem_.get();
  std::memset(buf_, RING_FILL, HISTORY);
  std::memset(buf_ + HISTORY, 0, BLOCK + PAD);
  for (uint32_t i = 0; i < HASH_SIZE; ++i) head_[i] = NIL;
  for (uint32_t i = 0; i < RING_SIZE; ++i) prev_[i] = NIL;
  fill_ = HISTORY;
  pos_bias_ = -HISTORY;

  write_header(obuf_, length, missing_char);
  on_ = HEADER_SIZE;

  int32_t pos = HISTORY;
  fill_lookahead(pos);
  // The ring starts as spaces; the strings that run from them into the
  // first bytes of the data can be matched like any other.
  for (int32_t q = HISTORY - static_cast<int32_t>(MAX_MATCH); q < HISTORY; ++q) insert(q);

  bool pending = false;  // a match or literal found at pos - 1 waits for pos
  uint32_t prev_len = 0;
  int32_t prev_dist = 0;
  while (!write_failed_) {
    fill_lookahead(pos);
    if (pos >= fill_) {
      if (pending) literal(buf_[pos - 1]);
      break;
    }
    uint32_t max_len = static_cast<uint32_t>(fill_ - pos);
    if (max_len > MAX_MATCH) max_len = MAX_MATCH;
    int32_t dist = 0;
    uint32_t len = 0;
    if (prev_len < MAX_MATCH && max_len >= MIN_MATCH) len = longest_match(pos, max_len, &dist);
    insert(pos);
    if (prev_len >= MIN_MATCH && len <= prev_len) {
      // The match that starts one byte back is at least as long: take it.
      int32_t start = pos - 1;
      reference(start, prev_len, prev_dist);
      int32_t end = start + static_cast<int32_t>(prev_len);
      for (int32_t q = pos + 1; q < end; ++q) insert(q);
      pos = end;
      pending = false;
      prev_len = 0;
      continue;
    }
    if (pending) literal(buf_[pos - 1]);
    pending = true;
    prev_len = len;
    prev_dist = dist;
    ++pos;
  }
  if (!write_failed_) flush_output();
  if (write_failed_) return {EncodeStatus::write_failed, written_};
  if (short_input_) return {EncodeStatus::short_input, written_};
  return {EncodeStatus::complete, written_};
}

}  // namespace

EncodeResult encode(Source in, Sink out, uint32_t length, uint8_t missing_char) {
  Encoder e(in, out, length);
  return e.run(length, missing_char);
}

}  // namespace szdd
