/*
 * Parses keys with text values or nested brace blocks into a tree of KeyValue. parse_keyvalues
 * runs a Reader whose entries() calls itself for each block, while token() and the skip functions
 * advance one shared position. A malformed text fails through every level, and the partial result
 * is cleared.
 */
#include "installer/discovery/keyvalues.h"

#include <cctype>

#include "files/ascii.h"

namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : t_(text) {}

  // Entries up to the end of the text (top level, depth 0) or the closing
  // brace of the block `depth` levels down.
  bool entries(std::vector<KeyValue>* out, int depth) {
    // Bounds the recursion, so that deeply nested text fails instead of using up the stack.
    if (depth > KEYVALUES_DEPTH_LIMIT) return false;
    for (;;) {
      skip_space();
      // The text may end only at the top level, and a brace may close only an open block.
      if (i_ >= t_.size()) return depth == 0;
      if (t_[i_] == '}') {
        ++i_;
        return depth > 0;
      }
      KeyValue kv;
      if (!token(&kv.key)) return false;
      skip_space();
      if (i_ >= t_.size()) return false;
      if (t_[i_] == '{') {
        ++i_;
        kv.is_block = true;
        if (!entries(&kv.children, depth + 1)) return false;
      } else if (!token(&kv.value)) {
        return false;
      }
      skip_condition();
      out->push_back(std::move(kv));
    }
  }

 private:
  void skip_space() {
    while (i_ < t_.size()) {
      unsigned char c = static_cast<unsigned char>(t_[i_]);
      if (std::isspace(c)) {
        ++i_;
      } else if (c == '/' && i_ + 1 < t_.size() && t_[i_ + 1] == '/') {
        while (i_ < t_.size() && t_[i_] != '\n') ++i_;
      } else {
        return;
      }
    }
  }

  // A bracketed condition after an entry is passed over unread, so the entry is kept whatever it
  // says. Without a closing bracket the position goes back, and the bracket starts the next key.
  void skip_condition() {
    size_t save = i_;
    skip_space();
    if (i_ < t_.size() && t_[i_] == '[') {
      size_t close = t_.find(']', i_);
      if (close != std::string::npos) {
        i_ = close + 1;
        return;
      }
    }
    i_ = save;
  }

  // A quoted text with the escapes Steam writes (\\ \" \n \t), or a bare
  // word up to white space or a brace.
  bool token(std::string* out) {
    out->clear();
    // Reads without a bounds check: callers make sure that i_ is inside the text.
    if (t_[i_] == '{' || t_[i_] == '}') return false;
    if (t_[i_] != '"') {
      while (i_ < t_.size() && !std::isspace(static_cast<unsigned char>(t_[i_])) && t_[i_] != '{' &&
             t_[i_] != '}' && t_[i_] != '"')
        *out += t_[i_++];
      return true;
    }
    ++i_;
    while (i_ < t_.size()) {
      char c = t_[i_++];
      if (c == '"') return true;
      if (c == '\\' && i_ < t_.size()) {
        char e = t_[i_++];
        switch (e) {
          case 'n': *out += '\n'; break;
          case 't': *out += '\t'; break;
          // Covers the escaped backslash and quote too: C:\\Games in the text becomes C:\Games.
          default: *out += e;
        }
        continue;
      }
      *out += c;
    }
    return false;
  }

  const std::string& t_;
  size_t i_ = 0;
};

}  // namespace

const KeyValue* KeyValue::find(const std::string& name) const {
  // Of several children with the same key, the first wins.
  for (const KeyValue& child : children)
    if (equal_ignoring_case(child.key, name)) return &child;
  return nullptr;
}

bool parse_keyvalues(const std::string& text, std::vector<KeyValue>* out) {
  out->clear();
  Reader reader(text);
  if (reader.entries(out, 0)) return true;
  out->clear();
  return false;
}
