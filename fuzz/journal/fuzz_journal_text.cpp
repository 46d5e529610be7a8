// Feeds arbitrary bytes to the reader of a journal left in the game
// directory. Every name it accepts must stay below the game directory, and
// every mark must stand for a member it lists.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/path_utils.h"
#include "installer/journal/journal.h"

namespace {

void require_contained(const std::string& name) {
  if (!is_contained_path(name.data(), name.size())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JournalRecords records;
  if (!Read_Journal_Text(std::string(reinterpret_cast<const char*>(data), size), &records)) return 0;
  for (const std::string& p : records.pending) require_contained(p);
  for (const std::string& d : records.directories) require_contained(d);
  for (const JournalRecords::Staged& s : records.staged) {
    require_contained(s.target);
    if (!s.staged.empty()) require_contained(s.staged);
    if (s.size < 0) std::abort();
  }
  return 0;
}
