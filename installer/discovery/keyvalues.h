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

// Parses a whole text into its top-level entries. False when the text is not
// well formed (an unclosed quote or block, a key without a value).
bool parse_keyvalues(const std::string& text, std::vector<KeyValue>* out);
