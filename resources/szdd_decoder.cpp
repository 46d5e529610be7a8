#include "resources/szdd_decoder.h"

#include <cstring>
#include <memory>
#include <new>

namespace szdd {
namespace {

// Input is read and output written in large pieces; the output buffer keeps
// the last RING_SIZE bytes in front of the data being produced, so the ring
// is simply the tail of what has been decoded and a reference is a copy from
// a fixed distance back.
constexpr uint32_t IN_CHUNK = 1u << 18;
constexpr uint32_t OUT_CHUNK = 1u << 20;
constexpr uint32_t GROUP_IN_MAX = 1 + 8 * 2;          // flag byte and eight references
constexpr uint32_t GROUP_OUT_MAX = 8 * MAX_MATCH;     // eight longest references
constexpr uint32_t SLACK = 32;                        // room for whole-word copies past the end

class Decoder {
 public:
  Decoder(Source in, Sink out, uint32_t length) : in_(in), out_(out), left_(length) {}
  Decoder(Source in, PieceSink pieces, uint32_t length)
      : in_(in), out_{nullptr, nullptr}, pieces_(pieces), lent_(true), left_(length) {}
  // A lent buffer still held goes back to its sink.
  ~Decoder() {
    if (lent_ && obuf_ != nullptr) pieces_.give(pieces_.context, obuf_, 0, 0);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  DecodeResult run();

 private:
  bool refill();
  bool flush();
  void fast_groups();
  bool slow_group();
  uint32_t distance(uint32_t ring_pos) const {
    uint32_t w = (static_cast<uint32_t>(op_ - obuf_) + bias_) & RING_MASK;
    return ((w - ring_pos - 1) & RING_MASK) + 1;
  }

  Source in_;
  Sink out_;
  PieceSink pieces_ = {nullptr, nullptr, nullptr, 0};
  const bool lent_ = false;  // the output buffers are the sink's
  uint32_t left_;  // bytes still to produce
  uint64_t written_ = 0;
  bool eof_ = false;
  bool write_failed_ = false;

  std::unique_ptr<uint8_t[]> ibuf_mem_, obuf_mem_;
  const uint8_t* ip_ = nullptr;   // next input byte
  const uint8_t* iend_ = nullptr; // end of buffered input
  uint8_t* ibuf_ = nullptr;
  uint8_t* obuf_ = nullptr;       // RING_SIZE bytes of history, then output
  uint8_t* op_ = nullptr;         // next output byte
  uint8_t* oend_ = nullptr;       // where a flush becomes due
  uint32_t out_chunk_ = OUT_CHUNK;  // output bytes a buffer holds
  uint8_t history_[RING_SIZE];      // between two lent buffers
  // Ring position of op_ is (op_ - obuf_ + bias_) mod RING_SIZE.
  uint32_t bias_ = 0;
};

bool Decoder::refill() {
  size_t have = static_cast<size_t>(iend_ - ip_);
  std::memmove(ibuf_, ip_, have);
  ip_ = ibuf_;
  iend_ = ibuf_ + have;
  while (!eof_ && static_cast<size_t>(iend_ - ibuf_) < IN_CHUNK) {
    uint32_t room = IN_CHUNK - static_cast<uint32_t>(iend_ - ibuf_);
    uint32_t n = in_.read(in_.context, ibuf_ + (iend_ - ibuf_), room);
    if (n == 0 || n > room) {
      eof_ = true;
      break;
    }
    iend_ += n;
  }
  return iend_ > ip_;
}

bool Decoder::flush() {
  uint8_t* start = obuf_ + RING_SIZE;
  uint32_t n = static_cast<uint32_t>(op_ - start);
  if (n == 0) return true;
  if (lent_) {
    // The full buffer goes to the sink as it is, and its history to the
    // front of the next one. The history is kept aside first, so that a
    // sink with a single buffer to lend gets it back before it is asked
    // for the next.
    std::memcpy(history_, op_ - RING_SIZE, RING_SIZE);
    uint8_t* full = obuf_;
    obuf_ = nullptr;
    if (!pieces_.give(pieces_.context, full, RING_SIZE, n)) {
      write_failed_ = true;
      return false;
    }
    written_ += n;
    obuf_ = pieces_.take(pieces_.context);
    if (obuf_ == nullptr) {
      write_failed_ = true;
      return false;
    }
    std::memcpy(obuf_, history_, RING_SIZE);
    op_ = obuf_ + RING_SIZE;
    oend_ = op_ + out_chunk_;
    bias_ += n;
    return true;
  }
  if (!out_.write(out_.context, start, n)) {
    write_failed_ = true;
    return false;
  }
  written_ += n;
  // Keep the last RING_SIZE bytes as history in front of the next piece.
  std::memmove(obuf_, op_ - RING_SIZE, RING_SIZE);
  bias_ += n;
  op_ = start;
  return true;
}

// Decodes whole groups while every group is sure to fit both the buffered
// input and the output still wanted, so the loop needs no bounds checks.
void Decoder::fast_groups() {
  const uint8_t* ip = ip_;
  uint8_t* op = op_;
  const uint8_t* ilimit = iend_ - GROUP_IN_MAX;
  uint32_t space = static_cast<uint32_t>(oend_ - op);
  if (space > left_) space = left_;
  if (ip > ilimit || space < GROUP_OUT_MAX) return;
  uint8_t* const ostart = op;
  uint8_t* const olimit = op + (space - GROUP_OUT_MAX);
  const uint32_t base = static_cast<uint32_t>(op - obuf_) + bias_;

  while (ip <= ilimit && op <= olimit) {
    // Flag bits are taken a run of literals at a time: the run is copied
    // with one fixed-size move and only references cost a branch each.
    uint32_t flags = *ip++;
    int items = 8;
    for (;;) {
      // flags holds `items` bits with zeros above them, so the count of
      // trailing ones never exceeds `items`.
      int run = __builtin_ctz(~flags);
      std::memcpy(op, ip, 8);
      op += run;
      ip += run;
      items -= run;
      if (items == 0) break;
      flags >>= run + 1;
      --items;

      uint32_t b0 = ip[0], b1 = ip[1];
      ip += 2;
      uint32_t ring_pos = b0 | ((b1 & 0xF0) << 4);
      uint32_t len = (b1 & 0x0F) + MIN_MATCH;
      uint32_t w = (base + static_cast<uint32_t>(op - ostart)) & RING_MASK;
      uint32_t dist = ((w - ring_pos - 1) & RING_MASK) + 1;
      const uint8_t* src = op - dist;
      if (dist >= MAX_MATCH) {
        std::memcpy(op, src, 16);
        std::memcpy(op + 16, src + 16, 2);
      } else if (dist == 1) {
        std::memset(op, src[0], MAX_MATCH);
      } else {
        // Overlapping reference: each byte may be one this copy just wrote.
        for (uint32_t k = 0; k < len; ++k) op[k] = src[k];
      }
      op += len;
      if (items == 0) break;
    }
  }
  left_ -= static_cast<uint32_t>(op - op_);
  ip_ = ip;
  op_ = op;
}

// One group with every step checked: near the end of the input, of the
// output buffer or of the length. Gives false when the data ran out.
bool Decoder::slow_group() {
  if (ip_ == iend_ && !refill()) return false;
  uint32_t flags = *ip_++;
  for (int i = 0; i < 8 && left_ > 0; ++i, flags >>= 1) {
    if (static_cast<uint32_t>(oend_ - op_) < MAX_MATCH && !flush()) return true;
    if (iend_ - ip_ < 2) refill();
    if (flags & 1) {
      if (ip_ == iend_) return false;
      *op_++ = *ip_++;
      --left_;
      continue;
    }
    if (iend_ - ip_ < 2) return false;
    uint32_t b0 = ip_[0], b1 = ip_[1];
    ip_ += 2;
    uint32_t len = (b1 & 0x0F) + MIN_MATCH;
    if (len > left_) len = left_;
    const uint8_t* src = op_ - distance(b0 | ((b1 & 0xF0) << 4));
    for (uint32_t k = 0; k < len; ++k) op_[k] = src[k];
    op_ += len;
    left_ -= len;
  }
  return true;
}

DecodeResult Decoder::run() {
  ibuf_mem_.reset(new (std::nothrow) uint8_t[IN_CHUNK + SLACK]);
  if (lent_) {
    if (pieces_.size < MIN_PIECE) return {DecodeStatus::no_memory, 0};
    out_chunk_ = pieces_.size - RING_SIZE - SLACK;
    obuf_ = pieces_.take(pieces_.context);
  } else {
    obuf_mem_.reset(new (std::nothrow) uint8_t[RING_SIZE + OUT_CHUNK + SLACK]);
    obuf_ = obuf_mem_.get();
  }
  if (!ibuf_mem_ || obuf_ == nullptr) return {DecodeStatus::no_memory, 0};
  // Whole-word moves may read a little past the buffered input; keep those
  // bytes defined even before the first read.
  std::memset(ibuf_mem_.get(), 0, IN_CHUNK + SLACK);
  ibuf_ = ibuf_mem_.get();
  std::memset(obuf_, RING_FILL, RING_SIZE);
  ip_ = iend_ = ibuf_;
  op_ = obuf_ + RING_SIZE;
  oend_ = op_ + out_chunk_;
  bias_ = RING_START - RING_SIZE;  // the first output byte sits at ring position 4080

  bool truncated = false;
  while (left_ > 0 && !write_failed_) {
    if (iend_ - ip_ < static_cast<long>(GROUP_IN_MAX) && !eof_) refill();
    if (static_cast<uint32_t>(oend_ - op_) < GROUP_OUT_MAX && !flush()) break;
    uint8_t* before = op_;
    fast_groups();
    if (op_ == before && !slow_group()) {
      truncated = true;
      break;
    }
  }
  if (!write_failed_) flush();
  if (write_failed_) return {DecodeStatus::write_failed, written_};
  return {truncated ? DecodeStatus::truncated : DecodeStatus::complete, written_};
}

}  // namespace

DecodeResult decode(Source in, Sink out, uint32_t length) {
  Decoder d(in, out, length);
  return d.run();
}

DecodeResult decode(Source in, PieceSink out, uint32_t length) {
  Decoder d(in, out, length);
  return d.run();
}

}  // namespace szdd
