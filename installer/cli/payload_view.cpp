#include "installer/cli/payload_view.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "diag/fatal.h"
#include "files/path_utils.h"
#include "installer/cli/destination_probe.h"
#include "installer/cli/exit_codes.h"
#include "installer/cli/run_log.h"
#include "installer/install_run.h"
#include "files/temp_files.h"
#include "installer/tree_copy.h"
#include "library/library.h"
#include "resources/expand_file.h"
#include "resources/resource_files.h"

namespace {

// The payload unpacked under names of its own, so that looking into the
// patch never touches the files of an install that runs beside it; removed
// again when this goes.
class ExpandedPayload {
 public:
  ExpandedPayload() {
    char directory[PATH_BUFFER_SIZE];
    if (!get_temp_directory(directory, sizeof directory))
      Fatal_Error("Cannot find a temporary directory to unpack the patch in.");
    compressed_ = std::string(directory) + "VIEW.PL_";
    expanded_ = std::string(directory) + "VIEW.PL";
    const bool unpacked = Write_Resource_File("UPDATE.PL_", "FILE", compressed_.c_str()) == 1 &&
                          Expand_File(compressed_.c_str(), expanded_.c_str()) == 1;
    delete_file(compressed_.c_str());
    if (!unpacked) {
      delete_file(expanded_.c_str());
      Fatal_Error("Cannot unpack the patch into %s.", directory);
    }
  }
  ~ExpandedPayload() { delete_file(expanded_.c_str()); }
  ExpandedPayload(const ExpandedPayload&) = delete;
  ExpandedPayload& operator=(const ExpandedPayload&) = delete;
  const char* path() const { return expanded_.c_str(); }

 private:
  std::string compressed_, expanded_;
};

// A member as the tree copy places it: its path below the game directory
// ("script\INTRO.SCR"), its size, and whether it can be placed at all.
using MemberVisit = std::function<void(const std::string& below, uint32_t size, bool placeable)>;

void walk(LibraryCursor* parent, const char* name, const std::string& below, const MemberVisit& visit) {
  LibraryCursor cursor;
  if (!cursor.Open(parent, name)) return;
  for (cursor.First(); cursor.Valid(); cursor.Next()) {
    char member[16];
    copy_string_n(member, sizeof member, cursor.Name());
    const uint32_t size = cursor.Size();
    if (cursor.Attributes() == LIBRARY_ATTRIBUTE_NESTED) {
      char subdirectory[16];
      copy_string_n(subdirectory, sizeof subdirectory, member);
      Strip_Extension(subdirectory);
      if (Is_Plain_Member_Name(subdirectory) && std::strpbrk(member, "\\/:") == nullptr)
        walk(&cursor, member, below + subdirectory + "\\", visit);
      else
        visit(below + member, size, false);
      continue;
    }
    visit(below + member, size, Is_Plain_Member_Name(member));
  }
  cursor.Close();
}

const char* outcome_text(DestinationOutcome outcome) {
  switch (outcome) {
    case DestinationOutcome::CREATE: return "would create";
    case DestinationOutcome::REPLACE: return "would replace";
    case DestinationOutcome::NO_DIRECTORY: return "CANNOT WRITE (its directory is missing)";
    case DestinationOutcome::NOT_WRITABLE: return "CANNOT WRITE (read-only or not writable)";
  }
  return "";
}

}  // namespace

int List_Payload_Files(std::FILE* out) {
  ExpandedPayload payload;
  uint32_t count = 0, bytes = 0;
  walk(nullptr, payload.path(), "", [&](const std::string& below, uint32_t size, bool placeable) {
    std::fprintf(out, "%10u  %s%s\n", static_cast<unsigned>(size), below.c_str(),
                 placeable ? "" : "  (a name that can't be installed)");
    ++count;
    bytes += size;
  });
  std::fprintf(out, "%u files, %u bytes\n", static_cast<unsigned>(count), static_cast<unsigned>(bytes));
  return EXIT_COMPLETE;
}

bool Registered_Game_Directory(std::string* directory, std::string* uninstall_text) {
  char uninstall[PATH_BUFFER_SIZE];
  Read_Uninstall_String(uninstall);
  if (uninstall_text) *uninstall_text = uninstall;
  if (uninstall[0] == '\0' || Directory_Length(uninstall) == 0) return false;
  *directory = Get_Directory(uninstall);
  if (directory->back() != '\\' && directory->back() != '/') *directory += '\\';
  return true;
}

int Check_Install(std::FILE* out) {
  ExpandedPayload payload;
  std::string directory, uninstall;
  const bool found = Registered_Game_Directory(&directory, &uninstall);
  Log_Line("registry HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmoor, "
           "UninstallString: %s", uninstall.empty() ? "(not found)" : uninstall.c_str());
  if (!found) Fatal_Error("Cannot find installed game path.");
  std::fprintf(out, "game directory: %s\n", directory.c_str());
  Log_Line("game directory: %s", directory.c_str());

  uint32_t total = 0, writable = 0;
  walk(nullptr, payload.path(), "", [&](const std::string& below, uint32_t size, bool placeable) {
    const std::string path = directory + below;
    const char* what = placeable ? outcome_text(probe_destination(path.c_str()))
                                 : "CANNOT WRITE (a name that can't be installed)";
    const bool ok = std::strncmp(what, "would", 5) == 0;
    std::fprintf(out, "%s %s (%u bytes)\n", what, path.c_str(), static_cast<unsigned>(size));
    Log_Line("check: %s %s (%u bytes)", what, path.c_str(), static_cast<unsigned>(size));
    ++total;
    if (ok) ++writable;
  });
  std::fprintf(out, "check: %u of %u files could be written; nothing was changed\n",
               static_cast<unsigned>(writable), static_cast<unsigned>(total));
  Log_Line("summary: check only, %u of %u files could be written", static_cast<unsigned>(writable),
           static_cast<unsigned>(total));
  return writable == total ? EXIT_COMPLETE : EXIT_FILES_NOT_WRITTEN;
}
