#pragma once
// Valve's KeyValues text, the format of Steam's libraryfolders.vdf: quoted
// (or bare) keys, each followed by a quoted value or by a block in braces,
// "//" comments, and "[$CONDITION]" marks after a value, which are ignored.
//
// The format is small and has no Debian library; this reader takes only
// what those files hold and gives up on anything else rather than guess.
#include <string>
#include <vector>

struct KeyValue {
  std::string key;
  std::string value;             // for a plain value
  std::vector<KeyValue> children;  // for a block
  bool is_block = false;

  // The first child of a block whose key matches `name` without regard to
  // ASCII case, as Steam matches them; null when there is none.
  const KeyValue* find(const std::string& name) const;
};

// The deepest nesting of blocks that is read. Steam writes four levels; the
// reader goes down one call per level, and a file nested past this (a
// library list is whatever is on the player's disk) would otherwise take the
// whole stack of the thread, which is 1 MiB on Windows.
constexpr int KEYVALUES_DEPTH_LIMIT = 64;

// Parses a whole text into its top-level entries. False when the text is not
// well formed (an unclosed quote or block, a key without a value) or nests
// blocks deeper than KEYVALUES_DEPTH_LIMIT; `out` is then left empty.
bool parse_keyvalues(const std::string& text, std::vector<KeyValue>* out);
