#pragma once
// A whole directory tree as names and bytes, for comparing a game directory
// before and after: each file's path below the root (with "/" between
// components) maps to its bytes, each directory's path to "<dir>".
#include <map>
#include <string>

using TreeSnapshot = std::map<std::string, std::string>;

TreeSnapshot snapshot_tree(const std::string& root);

// Makes `root` hold exactly `tree` (removing whatever else it held).
void write_tree(const std::string& root, const TreeSnapshot& tree);

// The first difference between two trees, or empty when they are equal; for
// a failure message.
std::string tree_difference(const TreeSnapshot& expected, const TreeSnapshot& actual);
