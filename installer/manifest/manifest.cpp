/*
 * Holds the patch's list of files and converts it to and from a line-based text. Parsing reads a
 * header, then one record per line, and builds the manifest through the same add calls that
 * enforce unique members and old files tied to a base. Members live in a vector in the order they
 * were added, with a hash index of positions beside it for lookups that ignore case and slash
 * direction. Order carries meaning: members come before the first base, and each old record
 * belongs to the base last named.
 */
#include "installer/manifest/manifest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/ascii.h"

namespace {

// Stored paths and lookup keys both pass through here, so "data/a.txt" and "data\a.txt" name the
// same member.
std::string with_backslashes(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

// Splits off the next field of a record: the text up to the next space.
bool next_field(const char*& p, const char* end, std::string* field) {
  const char* start = p;
  while (p < end && *p != ' ') ++p;
  // An empty field is a failure, so two spaces in a row are refused. Only one separator is skipped
  // below, which leaves `p` at the first character of what follows.
  if (p == start) return false;
  field->assign(start, p);
  if (p < end) ++p;
  return true;
}

bool parse_size(const std::string& text, uint32_t* out) {
  // Ten digits are enough for any 32-bit size and can't overflow the 64-bit sum: 4294967295
  // passes, 4294967296 fails the range test below.
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// SIZE SHA256 at `p`; the rest of the line is left for the caller.
bool parse_file(const char*& p, const char* end, ManifestFile* file) {
  std::string size, digest;
  return next_field(p, end, &size) && parse_size(size, &file->size) && next_field(p, end, &digest) &&
         sha256_from_hex(digest.data(), digest.size(), &file->sha256);
}

std::string file_fields(const ManifestFile& file) {
  return std::to_string(file.size) + " " + sha256_hex(file.sha256);
}

}  // namespace

// Accepts only relative paths that stay below the directory they are joined to. Empty parts rule
// out a leading, doubled or trailing separator, ".." can't climb out, and refusing ':' keeps out
// drive letters.
bool Is_Manifest_Path(const std::string& path) {
  if (path.empty() || path.size() > 259) return false;
  size_t start = 0;
  while (true) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part)
      if (c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (end == path.size()) return true;
    // For "a\" this puts `start` at the end of the text, so the next round finds an empty part and
    // refuses the path.
    start = end + 1;
  }
}

// The hash only narrows the candidates; the comparison decides. The pointer given back goes into
// the member vector, so adding a member may invalidate it.
const ManifestMember* Manifest::lookup(const std::string& path) const {
  const std::string key = with_backslashes(path);
  const ManifestMember* found = nullptr;
  index_.probe(folded_hash(key), [&](uint32_t i) {
    if (!equal_ignoring_case(members_[i].path, key)) return false;
    found = &members_[i];
    return true;
  });
  return found;
}

bool Manifest::add_member(const std::string& path, const ManifestFile& file) {
  if (!Is_Manifest_Path(path) || lookup(path) != nullptr || members_.size() >= 0xFFFFFFF0u) return false;
  members_.push_back({with_backslashes(path), file, {}});
  // The new member is already in the vector, so when the index is outgrown the rebuild enters it
  // along with the rest. Doubling the room keeps rebuilds rare.
  if (members_.size() > index_.room()) {
    if (!index_.reset(members_.size() * 2)) return false;
    for (size_t i = 0; i < members_.size(); ++i)
      index_.put(folded_hash(members_[i].path), static_cast<uint32_t>(i));
  } else {
    index_.put(folded_hash(members_.back().path), static_cast<uint32_t>(members_.size() - 1));
  }
  return true;
}

bool Manifest::add_old(const std::string& path, const ManifestFile& file) {
  if (bases.empty()) return false;
  const ManifestMember* member = lookup(path);
  if (member == nullptr) return false;
  std::vector<ManifestMember::Old>& old = members_[static_cast<size_t>(member - members_.data())].old;
  const int base = static_cast<int>(bases.size()) - 1;
  // Old files always join the newest base, so a duplicate for that base can only be the last
  // entry.
  if (!old.empty() && old.back().base == base) return false;
  old.push_back({base, file});
  return true;
}

const ManifestMember* Manifest::find(const std::string& path) const { return lookup(path); }

// Summed in 64 bits, since each member alone may be close to 4 GiB.
uint64_t Manifest::member_bytes() const {
  uint64_t total = 0;
  for (const ManifestMember& m : members_) total += m.file.size;
  return total;
}

// Fills a local manifest and moves it to `out` only at the end, so a failed parse leaves the
// caller's manifest as it was.
bool Parse_Manifest(const char* text, size_t size, Manifest* out, std::string* error) {
  Manifest manifest;
  const char* p = text;
  const char* const end = text + size;
  int line_number = 0;
  bool header = false;
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* line_end = eol ? eol : end;
    const char* next = eol ? eol + 1 : end;
    // Lines ending in CR LF read the same as those ending in LF.
    if (line_end > p && line_end[-1] == '\r') --line_end;
    ++line_number;
    const std::string line(p, line_end);
    p = next;
    auto fail = [&](const char* what) {
      if (error) *error = "line " + std::to_string(line_number) + ": " + what;
      return false;
    };
    if (!header) {
      // The header has to be the very first line; blank lines are skipped only after it.
      if (line != MANIFEST_HEADER) return fail("not a manifest of this version");
      header = true;
      continue;
    }
    if (line.empty()) continue;
    const char* q = line.data();
    const char* const qend = q + line.size();
    std::string kind;
    next_field(q, qend, &kind);
    // Taken before parse_file moves `q`, for the records whose whole remainder is one value,
    // spaces included.
    const std::string rest(q, qend);
    ManifestFile file;
    if (kind == "payload") {
      if (manifest.has_payload) return fail("a second payload record");
      if (!parse_file(q, qend, &file) || q != qend) return fail("a payload record is SIZE SHA256");
      manifest.payload = file;
      manifest.has_payload = true;
    } else if (kind == "marker") {
      if (!manifest.marker.empty()) return fail("a second marker record");
      if (!Is_Manifest_Path(rest)) return fail("the marker is not a path below the game directory");
      manifest.marker = with_backslashes(rest);
    } else if (kind == "member") {
      if (!manifest.bases.empty()) return fail("a member after the first base");
      if (!parse_file(q, qend, &file)) return fail("a member record is SIZE SHA256 PATH");
      // What is left after the two fields is the path, so it may contain spaces.
      if (!manifest.add_member(std::string(q, qend), file)) return fail("a member path that is not valid or twice there");
    } else if (kind == "base") {
      bool plain = !rest.empty();
      for (char c : rest) plain = plain && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
      if (!plain) return fail("a base without a name, or with a control byte in it");
      manifest.bases.push_back(rest);
    } else if (kind == "old") {
      if (!parse_file(q, qend, &file)) return fail("an old record is SIZE SHA256 PATH");
      if (!manifest.add_old(std::string(q, qend), file)) return fail("an old file that is no member, twice in its base, or before any base");
    } else {
      return fail("an unknown record");
    }
  }
  if (!header) {
    if (error) *error = "empty";
    return false;
  }
  *out = std::move(manifest);
  return true;
}

// Writes records in the order Parse_Manifest demands. Old files are stored per member but written
// per base, so each base goes through all members and picks the entries carrying its index.
std::string Write_Manifest(const Manifest& manifest) {
  std::string out = std::string(MANIFEST_HEADER) + "\n";
  if (manifest.has_payload) out += "payload " + file_fields(manifest.payload) + "\n";
  if (!manifest.marker.empty()) out += "marker " + manifest.marker + "\n";
  for (const ManifestMember& m : manifest.members()) out += "member " + file_fields(m.file) + " " + m.path + "\n";
  for (size_t b = 0; b < manifest.bases.size(); ++b) {
    out += "base " + manifest.bases[b] + "\n";
    for (const ManifestMember& m : manifest.members())
      for (const ManifestMember::Old& old : m.old)
        if (old.base == static_cast<int>(b)) out += "old " + file_fields(old.file) + " " + m.path + "\n";
  }
  return out;
}
