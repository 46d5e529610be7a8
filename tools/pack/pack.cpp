#include "tools/pack/pack.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <vector>

#include "files/ascii.h"
#include "library/library.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t MAX_LIBRARY_SIZE = 0x7FFFFFFFu;  // the largest position a reader can seek to

struct Node {
  fs::path path;
  std::string name;       // name field, 1 to 8 characters
  std::string extension;  // extension field, 0 to 3 characters
  std::string member;     // name.ext as a reader reports it
  bool directory = false;
  uint64_t size = 0;      // bytes of the member (a packed library for a directory)
  uint32_t time = 0;
  std::vector<Node> children;
};

struct Failure {
  std::string text;
};

bool allowed_character(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

bool valid_part(const std::string& part, size_t max) {
  if (part.empty() || part.size() > max) return false;
  return std::all_of(part.begin(), part.end(), [](char c) { return allowed_character(static_cast<unsigned char>(c)); });
}

int64_t unix_mtime(const fs::path& path) {
  auto t = fs::last_write_time(path);
  auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::floor<std::chrono::seconds>(sys).time_since_epoch().count();
}

// Whether the reader's test takes the file for a nested library. A plain
// file that passes it would be unpacked as a directory by the installer, so
// it can't be packed as a file.
bool looks_like_library(const fs::path& path, uint64_t size) {
  if (size < LIBRARY_HEADER_SIZE || size > 0xFFFFFFFFu) return false;
  uint8_t header[LIBRARY_HEADER_SIZE];
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(header), LIBRARY_HEADER_SIZE)) return false;
  return is_library_header(header, static_cast<uint32_t>(size));
}

// The directory's entries, read in full first so that a read error leaves no
// half-planned level behind.
bool list_directory(const fs::path& path, std::vector<fs::directory_entry>& entries, std::vector<Failure>& failures) {
  std::error_code ec;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) {
    failures.push_back({path.string() + ": can't read the directory: " + ec.message()});
    return false;
  }
  return true;
}

// A subdirectory's member name: its own name and an extension in the case of
// its letters, so that the member reads like the directory it came from.
bool name_directory(Node& child, const std::string& file_name, std::vector<Failure>& failures) {
  child.directory = true;
  if (!valid_part(file_name, 8)) {
    failures.push_back({child.path.string() +
                        ": a directory name must be 1 to 8 letters, digits or !#$%&'()-@^_`{}~ with no dot"});
    return false;
  }
  bool has_small = std::any_of(file_name.begin(), file_name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  bool has_capital = std::any_of(file_name.begin(), file_name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  child.name = file_name;
  child.extension = has_small && !has_capital ? "pl" : "PL";
  return true;
}

bool name_file(Node& child, const fs::directory_entry& entry, const std::string& file_name,
               std::vector<Failure>& failures) {
  size_t dot = file_name.find('.');
  std::string name = file_name.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : file_name.substr(dot + 1);
  bool fits = valid_part(name, 8) && (dot == std::string::npos || valid_part(extension, 3));
  if (!fits) {
    failures.push_back({child.path.string() +
                        ": does not fit 8.3 (1 to 8 and 0 to 3 letters, digits or !#$%&'()-@^_`{}~, one dot)"});
    return false;
  }
  child.name = name;
  child.extension = extension;
  std::error_code ec;
  child.size = entry.file_size(ec);
  if (ec) {
    failures.push_back({child.path.string() + ": " + ec.message()});
    return false;
  }
  if (looks_like_library(child.path, child.size)) {
    failures.push_back({child.path.string() +
                        ": its first bytes read as a library header that matches its size, so the installer "
                        "would take it for a nested library"});
    return false;
  }
  return true;
}

// One entry of a directory as the member it becomes; false, with the reason
// in `failures`, for an entry that can't be packed.
bool plan_member(const fs::directory_entry& entry, Node& child, std::vector<Failure>& failures) {
  std::error_code ec;
  child.path = entry.path();
  std::string file_name = child.path.filename().string();
  fs::file_status status = entry.symlink_status(ec);
  if (ec) {
    failures.push_back({child.path.string() + ": " + ec.message()});
    return false;
  }
  if (fs::is_directory(status)) {
    if (!name_directory(child, file_name, failures)) return false;
  } else if (fs::is_regular_file(status)) {
    if (!name_file(child, entry, file_name, failures)) return false;
  } else {
    failures.push_back({child.path.string() + ": neither a regular file nor a directory (links are not followed)"});
    return false;
  }
  child.member = child.name + "." + child.extension;
  try {
    child.time = dos_time_from_unix(unix_mtime(child.path));
  } catch (const fs::filesystem_error& e) {
    failures.push_back({child.path.string() + ": " + e.what()});
    return false;
  }
  return true;
}

// Members of one level that a reader could not tell apart.
void check_clashes(const Node& node, std::vector<Failure>& failures) {
  // Lookups fold A-Z, so two names that differ only in case (or a directory
  // X beside a file X.PL) would reach the same member.
  std::vector<std::pair<std::string, std::string>> keys;
  for (const Node& child : node.children) keys.emplace_back(ascii_lowered(child.member), child.path.filename().string());
  std::sort(keys.begin(), keys.end());
  for (size_t i = 1; i < keys.size(); ++i) {
    if (keys[i].first == keys[i - 1].first) {
      failures.push_back({node.path.string() + ": " + keys[i - 1].second + " and " + keys[i].second +
                          " would both be member " + keys[i].first + " (names are matched without regard to case)"});
    }
  }
  // A nested library is unpacked into a directory named without its
  // extension, so a directory X beside a file x with no extension would be
  // two members that land on one name where case is not told apart.
  std::map<std::string, std::string> plain_names;
  for (const Node& child : node.children) {
    if (!child.directory && child.extension.empty()) plain_names.emplace(ascii_lowered(child.name), child.path.filename().string());
  }
  for (const Node& child : node.children) {
    auto clash = child.directory ? plain_names.find(ascii_lowered(child.name)) : plain_names.end();
    if (clash != plain_names.end()) {
      failures.push_back({node.path.string() + ": the directory " + child.name + " and the file " + clash->second +
                          " would both be unpacked as " + ascii_lowered(child.name) +
                          " (names are matched without regard to case)"});
    }
  }
}

// Plans the library of one directory level and of every level below it:
// the members in directory order and the size of each, so that the whole
// library's size is known before a byte is written.
void plan(Node& node, std::vector<Failure>& failures) {
  std::vector<fs::directory_entry> entries;
  if (!list_directory(node.path, entries, failures)) return;
  for (const fs::directory_entry& entry : entries) {
    Node child;
    if (plan_member(entry, child, failures)) node.children.push_back(std::move(child));
  }
  std::sort(node.children.begin(), node.children.end(),
            [](const Node& a, const Node& b) { return a.member < b.member; });
  if (node.children.size() > LIBRARY_MAX_ENTRIES) {
    failures.push_back({node.path.string() + ": " + std::to_string(node.children.size()) +
                        " entries, more than a library can hold (" + std::to_string(LIBRARY_MAX_ENTRIES) + ")"});
  }
  check_clashes(node, failures);
  uint64_t size = LIBRARY_HEADER_SIZE + uint64_t{LIB2_ENTRY_SIZE} * node.children.size();
  for (Node& child : node.children) {
    if (child.directory) plan(child, failures);
    size += child.size;
  }
  node.size = size;
}

// One directory entry, laid out by the reader's own field offsets. The name
// and extension were checked to fit their fields when the level was planned.
void append_entry(std::string& directory, const Node& child, uint32_t offset) {
  uint8_t entry[LIB2_ENTRY_SIZE] = {};
  put_le32(entry, offset);
  std::memcpy(entry + ENTRY_NAME_AT, child.name.data(), child.name.size());
  std::memcpy(entry + ENTRY_EXTENSION_AT, child.extension.data(), child.extension.size());
  put_le32(entry + ENTRY_TIME_AT, child.time);
  directory.append(reinterpret_cast<const char*>(entry), sizeof entry);
}

bool write_library(std::ofstream& out, const Node& node, std::string& error, uint32_t& files) {
  uint8_t header[LIBRARY_HEADER_SIZE];
  put_le16(header, static_cast<uint32_t>(node.children.size()));
  put_le32(header + 2, static_cast<uint32_t>(node.size - uint64_t{LIB2_ENTRY_SIZE} * node.children.size()));
  put_le32(header + 6, LIB2_MAGIC);
  out.write(reinterpret_cast<const char*>(header), sizeof header);

  std::vector<char> buffer(1 << 16);
  std::string directory;
  uint64_t offset = LIBRARY_HEADER_SIZE;
  for (const Node& child : node.children) {
    append_entry(directory, child, static_cast<uint32_t>(offset));
    offset += child.size;
    if (child.directory) {
      if (!write_library(out, child, error, files)) return false;
      continue;
    }
    std::ifstream in(child.path, std::ios::binary);
    if (!in) {
      error = child.path.string() + ": can't be read";
      return false;
    }
    uint64_t copied = 0;
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      std::streamsize got = in.gcount();
      if (got <= 0) break;
      copied += static_cast<uint64_t>(got);
      if (copied > child.size) break;
      out.write(buffer.data(), got);
    }
    if (in.bad() || copied != child.size) {
      error = child.path.string() + ": changed size while it was being packed";
      return false;
    }
    ++files;
  }
  out.write(directory.data(), static_cast<std::streamsize>(directory.size()));
  return static_cast<bool>(out);
}

}  // namespace

uint32_t dos_time_from_unix(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (std::tm* local = std::localtime(&t)) parts = *local;
  int year = parts.tm_year + 1900;
  if (year < 1980) return (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  if (year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (parts.tm_mon + 1) << 5 | parts.tm_mday);
  int second = parts.tm_sec > 59 ? 59 : parts.tm_sec;  // a leap second has no place in the form
  uint32_t time = static_cast<uint32_t>(parts.tm_hour << 11 | parts.tm_min << 5 | second / 2);
  return date << 16 | time;
}

PackOutcome pack_tree(const std::string& source_dir, const std::string& output_file) {
  PackOutcome outcome;
  std::error_code ec;
  Node root;
  root.path = fs::path(source_dir);
  if (!fs::is_directory(root.path, ec)) {
    outcome.error = source_dir + ": not a directory";
    return outcome;
  }
  std::vector<Failure> failures;
  plan(root, failures);
  if (failures.empty() && root.size > MAX_LIBRARY_SIZE) {
    failures.push_back({"the library would be " + std::to_string(root.size) +
                        " bytes, over the 2 GiB - 1 a library can hold"});
  }
  if (!failures.empty()) {
    for (const Failure& f : failures) outcome.error += f.text + "\n";
    outcome.error.pop_back();
    return outcome;
  }

  // Written beside the target and renamed over it only when complete, so a
  // failed run leaves no partial library behind.
  fs::path target(output_file);
  fs::path temporary = target;
  temporary += ".part";
  uint32_t files = 0;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      outcome.error = output_file + ": can't be created";
      return outcome;
    }
    std::string error;
    bool written = write_library(out, root, error, files);
    out.close();
    if (!written || !out) {
      fs::remove(temporary, ec);
      outcome.error = error.empty() ? output_file + ": write failed" : error;
      return outcome;
    }
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    outcome.error = output_file + ": can't be replaced: " + ec.message();
    fs::remove(temporary, ec);
    return outcome;
  }
  outcome.ok = true;
  outcome.size = root.size;
  outcome.members = files;
  return outcome;
}
