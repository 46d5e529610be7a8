// The hash thread against the platform's digest of the same bytes, fed the
// way a copy feeds it: two buffers taken in turn, each filled again as soon
// as wait() gives it back, so a piece hashed late or out of turn shows.
#include "crypto/background_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed + i / 977) & 0xFF);
  return s;
}

// The digest of `data` through `hash`, in pieces of `piece` bytes copied into
// two buffers in turn.
std::string hex_through(BackgroundHash& hash, const std::string& data, size_t piece) {
  std::string buffers[2] = {std::string(piece, '\0'), std::string(piece, '\0')};
  uint64_t pending[2] = {0, 0};
  hash.start();
  for (size_t at = 0, i = 0; at < data.size(); at += piece, ++i) {
    const size_t n = std::min(piece, data.size() - at);
    std::string& buffer = buffers[i % 2];
    hash.wait(pending[i % 2]);
    std::memcpy(&buffer[0], data.data() + at, n);
    pending[i % 2] = hash.add(buffer.data(), n);
  }
  Sha256Digest d;
  EXPECT_TRUE(hash.finish(&d));
  // Whatever is in the buffers afterwards is no part of the digest.
  buffers[0].assign(piece, 'x');
  return sha256_hex(d);
}

std::string hex_of(const std::string& data) {
  Sha256Digest d;
  EXPECT_TRUE(sha256_of(data.data(), data.size(), &d));
  return sha256_hex(d);
}

TEST(BackgroundHash, DigestsEqualThePlatformsOneAfterAnother) {
  BackgroundHash hash;
  ASSERT_TRUE(hash.ready());
  EXPECT_EQ(hex_through(hash, "abc", 1), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex_through(hash, "", 16), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  for (size_t piece : {size_t(7), size_t(4096), size_t(65536)}) {
    const std::string data = pattern(40 * piece + 3, static_cast<unsigned>(piece));
    EXPECT_EQ(hex_through(hash, data, piece), hex_of(data)) << piece;
  }
}

TEST(BackgroundHash, NoDigestWithoutAStart) {
  BackgroundHash hash;
  ASSERT_TRUE(hash.ready());
  Sha256Digest d;
  EXPECT_FALSE(hash.finish(&d));
  hash.start();
  EXPECT_TRUE(hash.finish(&d));
  EXPECT_FALSE(hash.finish(&d));  // spent
}

}  // namespace
