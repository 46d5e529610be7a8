#pragma once
// Which of the names a directory holds stands for a name given without
// regard to case, as Windows matches names: the name as spelt when it is
// there, else the first in byte order of those that differ from it only in
// ASCII case (several can stand side by side on a POSIX file system, and byte
// order makes the choice the same on every run). A name with bytes of 0x80
// and up that is not there in any case is looked for in its UTF-8 form too,
// read as Windows-1252, the ANSI code page of drive paths: Wine keeps the
// names on its drives in UTF-8. Either spelling finds the file; a name made
// anew is made in UTF-8 (new_name_spelling), as Wine makes it.
//
// Before any of that, a name is cut as Windows cuts the components of a path
// (final_component, inner_component): "README." and "README " are README.
//
// Every lookup of a name in a directory goes through choose_spelling, so the
// path layer and the tree copy never pick different files for one name.
#include <string>
#include <string_view>

#include "files/ascii.h"
#include "files/code_page.h"

// The best spelling of one wanted name among the names offered to it.
class SpellingChoice {
 public:
  explicit SpellingChoice(std::string_view wanted) : wanted_(wanted) {}

  std::string_view wanted() const { return wanted_; }

  // A name the directory holds; one that differs in more than case is passed
  // over, so a caller may offer every name it has.
  void offer(std::string_view held) {
    if (exact_ || !equal_ignoring_case(held, wanted_)) return;
    exact_ = held == wanted_;
    if (exact_ || !found_ || held < best_) best_.assign(held.data(), held.size());
    found_ = true;
  }

  bool found() const { return found_; }
  bool exact() const { return exact_; }
  const std::string& spelling() const { return best_; }

 private:
  std::string_view wanted_;
  std::string best_;
  bool found_ = false;
  bool exact_ = false;
};

// Looks `name` up: `offer(SpellingChoice&)` offers the directory's names that
// may match choice.wanted() (all of them, or any part that holds every one
// that differs from it only in case), and is called once more for the UTF-8
// form when the name is not found as given. `found` is the name as the
// directory holds it; false when it holds none.
template <class Offer>
bool choose_spelling(std::string_view name, Offer&& offer, std::string* found) {
  auto look = [&](std::string_view form) {
    SpellingChoice choice(form);
    offer(choice);
    if (choice.found()) *found = choice.spelling();
    return choice.found();
  };
  if (look(name)) return true;
  return has_non_ascii(name) && look(cp1252_to_utf8(name));
}

// The last component of a path names what Windows finds without its trailing
// dots and spaces, which may leave nothing; a component that a separator
// follows loses one trailing dot ("dir.\x" is dir\x, "dir \x" keeps its space).
// "." and ".." are not cut: they are folded first.
inline std::string_view final_component(std::string_view name) {
  if (name == "." || name == "..") return name;
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return name;
}
inline std::string_view inner_component(std::string_view name) {
  if (name == "." || name == ".." || name.empty() || name.back() != '.') return name;
  name.remove_suffix(1);
  return name;
}

// The name under which a file or directory named `name` (not found in any
// spelling) is made on a drive: in UTF-8, as Wine names every file there.
inline std::string new_name_spelling(std::string_view name) {
  return has_non_ascii(name) ? cp1252_to_utf8(name) : std::string(name);
}
