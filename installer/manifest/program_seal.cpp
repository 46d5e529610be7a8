#include "installer/manifest/program_seal.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "crypto/sha256.h"
#include "files/byte_order.h"
#include "files/file_guards.h"
#include "files/file_handles.h"

namespace {

// CR LF "QMSEAL2 " SIZE " " SHA256 CR LF, SIZE in ten digits: the length of
// the bytes before the seal.
constexpr uint32_t SEAL_SIZE = 87;
constexpr char SEAL_TAG[] = "\r\nQMSEAL2 ";
constexpr uint32_t SEAL_TAG_SIZE = sizeof SEAL_TAG - 1;
// A certificate table starts at a multiple of eight bytes into the file.
constexpr uint32_t TABLE_ALIGNMENT = 8;
constexpr uint32_t NO_SIZE = 0xFFFFFFFFu;

// The places of a PE file that Authenticode writes, found from its headers;
// none in any other file. Offsets into the file; 0 where there is none.
struct SignedPlaces {
  uint32_t checksum = 0;           // the optional header's CheckSum, 4 bytes
  uint32_t table_entry = 0;        // the certificate table's directory entry, 8 bytes
  uint32_t table = 0;              // the table itself, as that entry says
  uint32_t table_size = 0;         // 0: the file is not signed
};

bool read_at(FileHandle file, uint32_t offset, void* buffer, uint32_t count) {
  return Read_File_At(file, offset, buffer, count) == count;
}

SignedPlaces signed_places(FileHandle file, uint32_t size) {
  SignedPlaces places;
  // The DOS header names where the PE header starts.
  uint8_t dos[64];
  if (size < sizeof dos || !read_at(file, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return places;
  const uint32_t pe = get_le32(dos + 60);
  // The signature and file header (24 bytes), then the optional header as
  // far as the certificate table's entry, the fifth data directory, in the
  // larger of its two forms.
  uint8_t header[24 + 112 + 5 * 8];
  if (pe > size || size - pe < sizeof header || !read_at(file, pe, header, sizeof header) ||
      std::memcmp(header, "PE\0\0", 4) != 0)
    return places;
  const uint8_t* optional = header + 24;
  const uint32_t optional_size = get_le16(header + 20);
  const uint32_t magic = get_le16(optional);
  // The data directories follow their count; PE32+ has wider fields before.
  const uint32_t directories = magic == 0x10b ? 96 : magic == 0x20b ? 112 : 0;
  if (directories == 0) return places;
  const uint32_t entry = directories + 4 * 8;
  if (get_le32(optional + directories - 4) < 5 || optional_size < entry + 8) return places;
  places.checksum = pe + 24 + 64;
  places.table_entry = pe + 24 + entry;
  places.table = get_le32(optional + entry);
  places.table_size = get_le32(optional + entry + 4);
  return places;
}

// The SHA-256 of the first `length` bytes of the file without the checksum
// and the certificate table's entry, followed by `padding` zero bytes.
bool sealed_digest(FileHandle file, uint32_t length, const SignedPlaces& places, uint32_t padding,
                   Sha256Digest* out) {
  struct Gap {
    uint32_t at, size;
  };
  // The checksum lies before the data directories.
  const Gap gaps[] = {{places.checksum, 4}, {places.table_entry, 8}, {length, 0}};
  std::vector<char> buffer(1 << 16);
  Sha256 hash;
  uint32_t from = 0;
  for (const Gap& gap : gaps) {
    if (gap.at == 0) continue;
    if (gap.at < from || gap.at > length || length - gap.at < gap.size) return false;
    while (from < gap.at) {
      const uint32_t chunk = gap.at - from < buffer.size() ? gap.at - from : static_cast<uint32_t>(buffer.size());
      if (!read_at(file, from, buffer.data(), chunk)) return false;
      hash.update(buffer.data(), chunk);
      from += chunk;
    }
    from += gap.size;
  }
  const char zeros[TABLE_ALIGNMENT] = {};
  hash.update(zeros, padding);
  return hash.finish(out);
}

uint32_t file_size(FileHandle file) { return Seek_File(file, 0, SEEK_FROM_END); }

}  // namespace

bool Seal_Matches(const char* path) {
  FileCloser file(Open_File(path));
  if (!file.is_open()) return false;
  const uint32_t size = file_size(file.get());
  if (size == NO_SIZE) return false;
  const SignedPlaces places = signed_places(file.get(), size);
  uint32_t end = size;
  if (places.table_size != 0) {
    // The certificate table ends a signed file; bytes past it would be
    // neither signed nor sealed.
    if (places.table > size || size - places.table != places.table_size) return false;
    end = places.table;
  }
  if (end <= SEAL_SIZE) return false;
  const uint32_t body = end - SEAL_SIZE;
  char seal[SEAL_SIZE];
  if (!read_at(file.get(), body, seal, SEAL_SIZE) || std::memcmp(seal, SEAL_TAG, SEAL_TAG_SIZE) != 0 ||
      seal[20] != ' ' || std::memcmp(seal + 85, "\r\n", 2) != 0)
    return false;
  uint64_t recorded = 0;
  for (uint32_t i = SEAL_TAG_SIZE; i < 20; ++i) {
    if (seal[i] < '0' || seal[i] > '9') return false;
    recorded = recorded * 10 + static_cast<uint64_t>(seal[i] - '0');
  }
  Sha256Digest expected, actual;
  return recorded == body && sha256_from_hex(seal + 21, 64, &expected) &&
         sealed_digest(file.get(), body, places, 0, &actual) && actual == expected;
}

std::string Program_Seal(const char* path, std::string* error) {
  FileCloser file(Open_File(path));
  const uint32_t size = file.is_open() ? file_size(file.get()) : NO_SIZE;
  if (size == NO_SIZE) {
    *error = std::string(path) + ": can't be read";
    return "";
  }
  const SignedPlaces places = signed_places(file.get(), size);
  if (places.table_size != 0) {
    *error = std::string(path) + ": is signed already; seal it first, then sign it";
    return "";
  }
  const uint32_t padding = (TABLE_ALIGNMENT - (size + SEAL_SIZE) % TABLE_ALIGNMENT) % TABLE_ALIGNMENT;
  if (size > NO_SIZE - SEAL_SIZE - padding) {
    *error = std::string(path) + ": is too large to seal";
    return "";
  }
  Sha256Digest digest;
  if (!sealed_digest(file.get(), size, places, padding, &digest)) {
    *error = std::string(path) + ": can't be read";
    return "";
  }
  char record[SEAL_SIZE + 1];
  std::snprintf(record, sizeof record, "%s%010u %s\r\n", SEAL_TAG, static_cast<unsigned>(size + padding),
                sha256_hex(digest).c_str());
  return std::string(padding, '\0') + record;
}
