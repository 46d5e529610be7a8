/*
 * Turns a directory tree into a sorted map, writes such a map back to disk, and compares two maps
 * in memory, so a snapshot can be restored or checked against a later one.
 */
#include "tests/support/tree_snapshot.h"

#include <filesystem>
#include <system_error>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
const char* const DIRECTORY = "<dir>";
}

TreeSnapshot snapshot_tree(const std::string& root) {
  TreeSnapshot tree;
  std::error_code ec;
  // A root that cannot be opened sets ec and gives an empty tree; an error midway ends the walk
  // with the entries read so far.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().lexically_relative(root).generic_string();
    tree[name] = it->is_directory() ? std::string(DIRECTORY) : read_whole_file(it->path().string());
  }
  return tree;
}

void write_tree(const std::string& root, const TreeSnapshot& tree) {
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root);
  for (const auto& [name, bytes] : tree) {
    const fs::path path = fs::path(root) / name;
    if (bytes == DIRECTORY) {
      fs::create_directories(path);
    } else {
      // A tree may name a file without listing its directory.
      fs::create_directories(path.parent_path());
      write_whole_file(path.string(), bytes);
    }
  }
}

std::string tree_difference(const TreeSnapshot& expected, const TreeSnapshot& actual) {
  for (const auto& [name, bytes] : expected) {
    auto found = actual.find(name);
    if (found == actual.end()) return "missing: " + name;
    if (found->second != bytes) return "differs: " + name;
  }
  // Shared names were compared above, so only names absent from expected are left to find.
  for (const auto& entry : actual)
    if (expected.count(entry.first) == 0) return "extra: " + entry.first;
  return std::string();
}
