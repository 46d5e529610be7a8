// The platform's SHA-256 against the standard's test vectors, fed whole and
// in pieces, and the hexadecimal form the manifest stores.
#include "crypto/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::string hex_of_pieces(const std::string& data, size_t piece) {
  Sha256 hash;
  EXPECT_TRUE(hash.ok());
  for (size_t at = 0; at < data.size(); at += piece)
    hash.update(data.data() + at, std::min(piece, data.size() - at));
  Sha256Digest d;
  EXPECT_TRUE(hash.finish(&d));
  return sha256_hex(d);
}

// First of the binary, so that the library is still being made ready when
// the hashes begin: each waits for it, and all give the same digest.
TEST(Sha256, HashesBegunWhileTheHashIsMadeReadyAllAgree) {
  Sha256_Prepare();
  std::vector<std::string> digests(4);
  std::vector<std::thread> threads;
  for (std::string& digest : digests)
    threads.emplace_back([&digest] {
      Sha256Digest d;
      if (sha256_of("abc", 3, &d)) digest = sha256_hex(d);
    });
  for (std::thread& t : threads) t.join();
  for (const std::string& digest : digests)
    EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256_Unavailable(), nullptr);
}

TEST(Sha256, KnownVectorsWholeAndInPieces) {
  struct Case {
    std::string data;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Pieces that straddle the 64-byte blocks, and the whole at once.
    for (size_t piece : {size_t(1), size_t(63), size_t(65536), c.data.size() + 1})
      EXPECT_EQ(hex_of_pieces(c.data, piece), c.hex) << c.data.size() << " bytes in pieces of " << piece;
    Sha256Digest d;
    ASSERT_TRUE(sha256_of(c.data.data(), c.data.size(), &d));
    EXPECT_EQ(sha256_hex(d), c.hex);
  }
}

TEST(Sha256, HexRoundTripAndRefusals) {
  Sha256Digest d;
  ASSERT_TRUE(sha256_of("abc", 3, &d));
  const std::string hex = sha256_hex(d);
  Sha256Digest back;
  ASSERT_TRUE(sha256_from_hex(hex.c_str(), hex.size(), &back));
  EXPECT_EQ(back, d);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(sha256_from_hex(upper.c_str(), upper.size(), &back));
  EXPECT_EQ(back, d);

  std::string bad = hex;
  bad[10] = 'g';
  EXPECT_FALSE(sha256_from_hex(bad.c_str(), bad.size(), &back));
  EXPECT_FALSE(sha256_from_hex(hex.c_str(), hex.size() - 1, &back));
  EXPECT_FALSE(sha256_from_hex(nullptr, 64, &back));
  EXPECT_EQ(back, d);  // a refused text leaves the digest alone
}

}  // namespace
