#pragma once
// The patch's manifest: what the payload is and what it installs, written
// when the patch is built and carried as the program's "MANIFEST.TXT"
// resource beside the payload. The install checks the payload, each member
// and the game's files against it before anything is written.
//
// The format is text, one record a line, fields separated by one space, the
// path (when there is one) last so that it may hold spaces:
//
//   QUILLMOOR MANIFEST 1
//   payload SIZE SHA256          the compressed payload as stored (UPDATE.PL_)
//   marker PATH                  the file that shows a directory holds the game
//   member SIZE SHA256 PATH      a file the patch writes, as it will be
//   base NAME                    starts the files of one accepted old version
//   old SIZE SHA256 PATH         that version's file at a member's PATH
//
// SIZE is decimal, SHA256 64 hexadecimal digits, PATH a path below the game
// directory with "\" between its parts, as the install writes it (a nested
// archive "SCRIPT.PL" is the directory "SCRIPT"). Names are matched without
// regard to ASCII case, as Windows does. A member missing from a base simply
// is new in this patch; a manifest with no base accepts any old file.
//
// Our own format rather than JSON or the like: the records are flat, of
// three field types, and the 65,535-member patches want one pass with no
// tree of objects in memory; the hex digests and 8.3 paths need no escaping.
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "files/slot_table.h"

constexpr const char* MANIFEST_RESOURCE = "MANIFEST.TXT";
constexpr const char* MANIFEST_HEADER = "QUILLMOOR MANIFEST 1";

struct ManifestFile {
  uint32_t size = 0;
  Sha256Digest sha256;
  bool operator==(const ManifestFile& o) const { return size == o.size && sha256 == o.sha256; }
};

struct ManifestMember {
  std::string path;
  ManifestFile file;
  // The member's file in each base that has one; `base` indexes Manifest::bases.
  struct Old {
    int base;
    ManifestFile file;
  };
  std::vector<Old> old;
};

class Manifest {
 public:
  bool has_payload = false;
  ManifestFile payload;
  std::string marker;
  std::vector<std::string> bases;

  const std::vector<ManifestMember>& members() const { return members_; }
  // Adds a member; false when its path is not a valid path below the game
  // directory or is there already.
  bool add_member(const std::string& path, const ManifestFile& file);
  // Records `file` as the member's file in the last base; false when there is
  // no base or no such member.
  bool add_old(const std::string& path, const ManifestFile& file);
  // The member at `path` ("\" or "/" between parts, any case), or null.
  const ManifestMember* find(const std::string& path) const;

  // The total size of the new files.
  uint64_t member_bytes() const;

 private:
  // The member's index in members_, by the folded hash of its path.
  const ManifestMember* lookup(const std::string& path) const;
  std::vector<ManifestMember> members_;
  SlotTable index_;
};

// True for a path the manifest may name: one or more parts separated by "\"
// (or "/"), none empty, "." or "..", none holding ":" or a control byte, and
// at most 259 bytes in all.
bool Is_Manifest_Path(const std::string& path);

// Reads a manifest; false with the line and what is wrong in `error`.
bool Parse_Manifest(const char* text, size_t size, Manifest* out, std::string* error);
// The manifest as text, in the order its records were added.
std::string Write_Manifest(const Manifest& manifest);
