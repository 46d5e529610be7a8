// A machine whose libcrypto gives no SHA-256: this binary runs with such a
// library found first (one that exports nothing). No hash is had, the reason
// says what is missing, and nothing calls into what was not found.
#include "crypto/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Sha256Missing, NoHashAndTheReasonSaysWhatIsMissing) {
  Sha256_Prepare();
  const char* why = Sha256_Unavailable();
  ASSERT_NE(why, nullptr);
  EXPECT_NE(std::string(why).find("libcrypto.so"), std::string::npos) << why;

  Sha256 hash;
  EXPECT_FALSE(hash.ok());
  hash.update("abc", 3);
  Sha256Digest d;
  EXPECT_FALSE(hash.finish(&d));
  EXPECT_FALSE(sha256_of("abc", 3, &d));
}

}  // namespace
