// Feeds arbitrary bytes to the reader of the backup's list. Every target it
// accepts must stay below the game directory, and a backup file's number
// must be one the program could have given.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/path_utils.h"
#include "installer/journal/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<BackupRecord> records;
  if (!Read_Backup_List(std::string(reinterpret_cast<const char*>(data), size), &records)) return 0;
  for (const BackupRecord& r : records) {
    if (!is_contained_path(r.target.data(), r.target.size())) std::abort();
    if (r.kind == BackupRecord::REPLACED && r.number > 999999999u) std::abort();
  }
  return 0;
}
