/*
 * Checks a file against the seal in its last bytes: layout and recorded size come first, and only
 * when they fit is the rest read again from the start and hashed.
 */
#include "installer/manifest/program_seal.h"

#include <cstring>

#include "crypto/sha256.h"
#include "files/file_handles.h"

namespace {
// Tag 10, size 10, space 1, digest 64, CR LF 2: 87 bytes.
constexpr uint32_t SEAL_SIZE = 87;
constexpr const char* SEAL_TAG = "\r\nQMSEAL1 ";
}  // namespace

bool Seal_Matches(const char* path) {
  FileHandle file = Open_File(path);
  if (file == NO_FILE) return false;
  bool good = false;
  const uint32_t end = Seek_File(file, 0, SEEK_FROM_END);
  char seal[SEAL_SIZE + 1] = {};
  // A file of 87 bytes or fewer has nothing before the seal and fails.
  if (end != 0xFFFFFFFFu && end > SEAL_SIZE) {
    const uint32_t body = end - SEAL_SIZE;
    Seek_File(file, static_cast<int32_t>(body), SEEK_FROM_START);
    // CR LF "QMSEAL1 " SIZE " " SHA256 CR LF, SIZE in ten digits.
    if (Read_File(file, seal, SEAL_SIZE) == SEAL_SIZE && std::memcmp(seal, SEAL_TAG, 10) == 0 &&
        seal[20] == ' ' && std::memcmp(seal + 85, "\r\n", 2) == 0) {
      // Ten digits reach 9,999,999,999, past 32 bits, so a 32-bit sum could wrap round to match
      // body.
      uint64_t size = 0;
      bool digits = true;
      for (int i = 10; i < 20; ++i) {
        digits = digits && seal[i] >= '0' && seal[i] <= '9';
        size = size * 10 + static_cast<uint64_t>(seal[i] - '0');
      }
      Sha256Digest expected, actual;
      if (digits && size == body && sha256_from_hex(seal + 21, 64, &expected)) {
        Seek_File(file, 0, SEEK_FROM_START);
        // Static keeps 64 KiB off the stack; calls share it, so they must not overlap.
        static char buffer[65536];
        Sha256 hash;
        uint32_t left = body;
        bool read = true;
        while (read && left > 0) {
          const uint32_t chunk = left < sizeof buffer ? left : static_cast<uint32_t>(sizeof buffer);
          read = Read_File(file, buffer, chunk) == chunk;
          if (read) hash.update(buffer, chunk);
          left -= chunk;
        }
        good = read && hash.finish(&actual) && actual == expected;
      }
    }
  }
  Close_File(file);
  return good;
}
