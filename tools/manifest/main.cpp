// Writes the manifest of a patch (installer/manifest/manifest.h): the
// compressed payload's size and SHA-256, every member of the payload library
// with the path the install gives it, the game's marker file, and for each
// base tree (the game as it was at a version the patch accepts) the file it
// holds at each member's path.
//
//   qm-manifest --payload UPDATE.PL_ --library UPDATE.PL [--marker PATH]
//               [--base DIR]... --out FILE
//
// Without --marker the marker is the one executable at the top of the tree,
// if there is exactly one.
// A base's name in the manifest is the last component of its DIR. Files of a
// base are found without regard to case, as the install finds them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "crypto/sha256.h"
#include "diag/fatal.h"
#include "files/ascii.h"
#include "files/file_handles.h"
#include "files/path_utils.h"
#include "heap/heap.h"
#include "installer/manifest/manifest.h"
#include "library/library.h"

void Prepare_Error_Box(int) {}

namespace fs = std::filesystem;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: qm-manifest --payload UPDATE.PL_ --library UPDATE.PL [--marker PATH]\n"
               "                   [--base DIR]... --out FILE\n");
  return 2;
}

bool hash_stream(std::istream& in, ManifestFile* file) {
  Sha256 hash;
  std::vector<char> buffer(1 << 16);
  uint64_t total = 0;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    hash.update(buffer.data(), static_cast<size_t>(n));
    total += static_cast<uint64_t>(n);
  }
  if (in.bad() || total > 0xFFFFFFFFull) return false;
  file->size = static_cast<uint32_t>(total);
  return hash.finish(&file->sha256);
}

bool hash_file(const fs::path& path, ManifestFile* file) {
  std::ifstream in(path, std::ios::binary);
  return in && hash_stream(in, file);
}

// The members of one library level, in the order the install walks them.
bool add_level(LibraryCursor* parent, const char* name, const std::string& prefix, Manifest& manifest,
               std::string* error) {
  LibraryCursor cursor;
  if (!cursor.Open(parent, name)) {
    *error = std::string("cannot open the library ") + name;
    return false;
  }
  for (cursor.First(); cursor.Valid(); cursor.Next()) {
    char member[16];
    copy_string_n(member, sizeof member, cursor.Name());
    if (cursor.Attributes() == LIBRARY_ATTRIBUTE_NESTED) {
      char sub[16];
      copy_string_n(sub, sizeof sub, member);
      Strip_Extension(sub);
      if (!add_level(&cursor, member, prefix + sub + "\\", manifest, error)) return false;
      continue;
    }
    const uint32_t size = cursor.Size();
    const uint32_t offset = cursor.library.base_offset + cursor.Member_Offset(cursor.Current_Index());
    if (Seek_File(cursor.library.file, static_cast<int32_t>(offset), SEEK_FROM_START) != offset) {
      *error = "cannot read the member " + prefix + member;
      return false;
    }
    Sha256 hash;
    std::vector<char> buffer(1 << 16);
    uint32_t left = size;
    while (left > 0) {
      const uint32_t chunk = left < buffer.size() ? left : static_cast<uint32_t>(buffer.size());
      if (Read_File(cursor.library.file, buffer.data(), chunk) != chunk) {
        *error = "cannot read the member " + prefix + member;
        return false;
      }
      hash.update(buffer.data(), chunk);
      left -= chunk;
    }
    ManifestFile file;
    file.size = size;
    if (!hash.finish(&file.sha256) || !manifest.add_member(prefix + member, file)) {
      *error = "cannot record the member " + prefix + member;
      return false;
    }
  }
  cursor.Close();
  return true;
}

// A path's key: case folded, with "\\" between its parts.
std::string folded(const std::string& path) {
  std::string text = ascii_lowered(path);
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

bool add_base(const fs::path& dir, Manifest& manifest, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    *error = dir.string() + " is not a directory";
    return false;
  }
  std::string name = fs::path(dir).lexically_normal().filename().string();
  if (name.empty()) name = fs::path(dir).lexically_normal().parent_path().filename().string();
  manifest.bases.push_back(name.empty() ? "base" : name);
  // Of several spellings of one path the first in order is taken.
  std::map<std::string, fs::path> files;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    files.emplace(folded(fs::relative(it->path(), dir).generic_string()), it->path());
  }
  if (ec) {
    *error = "cannot read " + dir.string();
    return false;
  }
  for (const ManifestMember& m : manifest.members()) {
    auto found = files.find(folded(m.path));
    if (found == files.end()) continue;
    ManifestFile file;
    if (!hash_file(found->second, &file) || !manifest.add_old(m.path, file)) {
      *error = "cannot read " + found->second.string();
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string payload, library, marker, out;
  std::vector<std::string> bases;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    if (arg == "--payload") payload = argv[++i];
    else if (arg == "--library") library = argv[++i];
    else if (arg == "--marker") marker = argv[++i];
    else if (arg == "--base") bases.push_back(argv[++i]);
    else if (arg == "--out") out = argv[++i];
    else return usage();
  }
  if (payload.empty() || library.empty() || out.empty()) return usage();

  static Heap heap;
  Create_Heap(HEAP_MAX_SIZE, &heap, "qm-manifest");
  Set_Current_Heap(&heap);

  Manifest manifest;
  std::string error;
  if (!hash_file(payload, &manifest.payload)) {
    std::fprintf(stderr, "qm-manifest: cannot read %s\n", payload.c_str());
    return 1;
  }
  manifest.has_payload = true;
  if (!add_level(nullptr, library.c_str(), "", manifest, &error)) {
    std::fprintf(stderr, "qm-manifest: %s\n", error.c_str());
    return 1;
  }
  if (marker.empty()) {
    // The game's one executable at the top of its directory, when there is
    // exactly one, tells a game directory from any other.
    int executables = 0;
    for (const ManifestMember& m : manifest.members()) {
      const std::string& p = m.path;
      if (p.find('\\') == std::string::npos && p.size() > 4 &&
          folded(p.substr(p.size() - 4)) == ".exe") {
        marker = p;
        ++executables;
      }
    }
    if (executables != 1) marker.clear();
  }
  if (!marker.empty()) {
    // The game holds its marker whether or not the patch replaces it, and
    // the messages name it as the patch maker spelt it.
    if (!Is_Manifest_Path(marker)) {
      std::fprintf(stderr, "qm-manifest: the marker %s is not a path below the game directory\n", marker.c_str());
      return 1;
    }
    std::replace(marker.begin(), marker.end(), '/', '\\');
    manifest.marker = marker;
  }
  for (const std::string& base : bases)
    if (!add_base(base, manifest, &error)) {
      std::fprintf(stderr, "qm-manifest: %s\n", error.c_str());
      return 1;
    }
  const std::string text = Write_Manifest(manifest);
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "qm-manifest: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
