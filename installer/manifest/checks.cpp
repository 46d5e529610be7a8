/*
 * Compares a game directory with a manifest: which version each member on disk is, and whether the
 * directories to be written accept writing. Files are told apart by size first and by SHA-256 only
 * where the size fits, so a file of an impossible length is never read through. Hashing goes
 * through one static buffer, so hashes must run one at a time.
 */
#include "installer/manifest/checks.h"

#include <cstdlib>
#include <set>

#include "files/file_guards.h"
#include "files/file_handles.h"
#include "installer/manifest/game_state.h"

namespace {

constexpr uint32_t HASH_CHUNK = 65536;

// The size of an open file, or false when it is larger than a member can be.
bool file_size(FileHandle file, uint32_t* size) {
  // The offset of the end is the size; 0xFFFFFFFF counts as a failed seek.
  const uint32_t end = Seek_File(file, 0, SEEK_FROM_END);
  // The hash reads from the start: a file that can't be put back there can't be told.
  if (end == 0xFFFFFFFFu || Seek_File(file, 0, SEEK_FROM_START) != 0) return false;
  *size = end;
  return true;
}

// Needs the file positioned at its start, as file_size leaves it. 150000 bytes are read as 65536,
// 65536 and 18928; a short read fails the whole hash.
bool hash_open_file(FileHandle file, uint32_t size, Sha256Digest* digest) {
  static char buffer[HASH_CHUNK];
  Sha256 hash;
  uint32_t left = size;
  while (left > 0) {
    const uint32_t chunk = left < HASH_CHUNK ? left : HASH_CHUNK;
    if (Read_File(file, buffer, chunk) != chunk) return false;
    hash.update(buffer, chunk);
    left -= chunk;
  }
  return hash.finish(digest);
}

std::string join(const char* directory, const std::string& path) {
  std::string out = directory ? directory : "";
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  return out + path;
}

}  // namespace

bool File_Matches(const char* path, const ManifestFile& expected) {
  const FileCloser closer(Open_File(path));
  const FileHandle file = closer.get();
  if (file == NO_FILE) return false;
  uint32_t size = 0;
  Sha256Digest digest;
  // The order matters: the digest is compared only once the hash has filled it.
  const bool same = file_size(file, &size) && size == expected.size && hash_open_file(file, size, &digest) &&
                    digest == expected.sha256;
  return same;
}

VersionReport Check_Game_Version(const char* game_directory, const Manifest& manifest, OpenGameFile open,
                                 void* context) {
  VersionReport report;
  // With no bases listed, an old version can't be told from an unknown one, so whatever opens and
  // is not new counts as old.
  const bool any_old = manifest.bases.empty();
  for (const ManifestMember& m : manifest.members()) {
    const FileCloser closer(open ? open(game_directory, m.path, context)
                                 : Open_File(join(game_directory, m.path).c_str()));
    const FileHandle file = closer.get();
    if (file == NO_FILE) {
      ++report.missing;
      continue;
    }
    uint32_t size = 0;
    bool could_match = false;
    bool is_new = false, is_old = false;
    if (file_size(file, &size)) {
      could_match = size == m.file.size;
      for (const ManifestMember::Old& old : m.old) could_match = could_match || size == old.file.size;
    }
    Sha256Digest digest;
    // A file whose size or bytes can't be read leaves both flags false and is not counted as
    // missing.
    if (could_match && hash_open_file(file, size, &digest)) {
      is_new = size == m.file.size && digest == m.file.sha256;
      for (const ManifestMember::Old& old : m.old)
        is_old = is_old || (size == old.file.size && digest == old.file.sha256);
    }
    // New is asked first, so a member whose old and new contents are the same counts as new.
    if (is_new) {
      ++report.new_files;
    } else if (is_old || any_old) {
      ++report.old_files;
    } else {
      ++report.other_files;
      report.others.push_back(m.path);
    }
  }
  return report;
}

RoomReport Check_Room(const char* game_directory, const Manifest& manifest) {
  RoomReport report;
  report.needed = manifest.member_bytes();
  report.known = Free_Space(game_directory, &report.free);
  // The game directory and each of its subdirectories the patch writes into.
  std::set<std::string> directories;
  // The empty name stands for the game directory itself and sorts first, so it is tested before
  // its subdirectories.
  directories.insert("");
  for (const ManifestMember& m : manifest.members()) {
    const size_t cut = m.path.rfind('\\');
    // "DATA\MAP.DAT" gives "DATA\"; the set keeps one entry however many members share it.
    if (cut != std::string::npos) directories.insert(m.path.substr(0, cut + 1));
  }
  for (const std::string& d : directories) {
    const std::string path = join(game_directory, d);
    // A subdirectory that is not there is a failure of its own members, as
    // it always was, not a reason to write nothing.
    if (!d.empty() && !Directory_Exists(path.c_str())) continue;
    if (!Directory_Writable(path.c_str())) {
      report.unwritable = path;
      break;
    }
  }
  return report;
}

std::string Grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: 1234567 gets them at i = 1 and
    // 4, giving 1,234,567. Without i > 0, 123456 would start with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}
