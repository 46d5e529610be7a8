/*
 * Lists a library or unpacks it, walking the members with a cursor and recursing into nested
 * libraries with a fresh cursor opened from the outer one. Extraction turns each member's name
 * into a file name, checks it, drops duplicates, writes the data and then sets the time. One
 * outcome object is passed down through every level, collecting the file count, the warnings and
 * the first error, which stops the whole run. While extracting, the reader's setting for missing
 * members is changed and afterwards put back.
 */
#include "tools/lib/lib_tool.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <vector>

#include "files/ascii.h"
#include "files/file_handles.h"
#include "library/library.h"

namespace fs = std::filesystem;

namespace {

// Appends one line per member, indented two spaces per level, so members two levels down start
// after four spaces.
void list_level(LibraryCursor& cursor, bool tree, int depth, std::string& out) {
  for (bool on = cursor.First(); on; on = cursor.Next()) {
    std::string name = cursor.Name();
    bool nested = cursor.Attributes() == LIBRARY_ATTRIBUTE_NESTED;
    uint32_t stamp = cursor.Time();
    char line[160];
    // Only entries of the LIB2 size show a date here; others get a dash padded with blanks, so
    // that the "library" column stays aligned.
    std::snprintf(line, sizeof line, "%*s%-12s %10u  %s%s\n", depth * 2, "", name.c_str(), cursor.Size(),
                  cursor.library.entry_size == LIB2_ENTRY_SIZE ? format_dos_time(stamp).c_str() : "-                  ",
                  nested ? "  library" : "");
    out += line;
    if (tree && nested) {
      LibraryCursor inner;
      // The inner cursor leaves the outer one at its place for Next(). A nested library that can't
      // be opened keeps its own line and simply shows no members.
      if (inner.Open(&cursor, name.c_str())) list_level(inner, tree, depth + 1, out);
    }
  }
}

// A name that can stand as one component of a path on both systems, and
// never leads out of the directory it is written into.
bool safe_component(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    // Both separators and the colon are refused on every system, so "a\b" and "c:" fail
    // everywhere. As unsigned char, bytes from 0x80 up don't count as control characters.
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

// The directory a nested library is unpacked into: its name without the
// extension, as the installer names it.
std::string directory_for(const std::string& member) {
  size_t dot = member.rfind('.');
  // Only the last extension goes: "a.b.pl" becomes "a.b". A name such as ".pl" stays whole, as
  // cutting it would leave nothing.
  if (dot == std::string::npos || dot == 0) return member;
  return member.substr(0, dot);
}

void set_time(const fs::path& path, uint32_t stamp) {
  // A zero stamp leaves the modification time as the system set it.
  if (stamp == 0) return;
  auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(unix_from_dos_time(stamp)));
  // Errors land in `ec` and are ignored, so a time that can't be set doesn't fail the extraction.
  std::error_code ec;
  fs::last_write_time(path, std::chrono::file_clock::from_sys(sys), ec);
}

// Declared ahead because extract_nested and extract_level call each other.
bool extract_level(LibraryCursor& cursor, const fs::path& dest, ExtractOutcome& outcome);

// The name the current member is written under: a nested library's
// directory, or the member's own name. A LIB2 member without an extension is
// reported with a trailing dot, which no file name keeps.
std::string file_name_of(LibraryCursor& cursor, const std::string& member, bool nested) {
  std::string file_name = nested ? directory_for(member) : member;
  // "NOEXT." is written as "NOEXT". Lookups in the library still use the member's name with its
  // dot.
  if (!nested && cursor.library.entry_size == LIB2_ENTRY_SIZE && !file_name.empty() && file_name.back() == '.') {
    file_name.pop_back();
  }
  return file_name;
}

bool extract_nested(LibraryCursor& cursor, const std::string& member, const fs::path& target,
                    ExtractOutcome& outcome) {
  LibraryCursor inner;
  // Opened before extract_level creates the target, so a failure here leaves no empty directory
  // behind.
  if (!inner.Open(&cursor, member.c_str())) {
    outcome.error = "nested library " + member + " can't be opened";
    return false;
  }
  return extract_level(inner, target, outcome);
}

// Copies the member's bytes from the library into `target`.
bool extract_file(LibraryCursor& cursor, const std::string& member, const fs::path& target,
                  std::vector<char>& buffer, ExtractOutcome& outcome) {
  uint32_t size = 0;
  FileHandle handle = Open_File_In_Library(&size, &cursor.library, member.c_str());
  // This result can be seen only because extract_library has switched off the fatal handling of
  // missing members.
  if (handle == NO_FILE) {
    outcome.error = "member \"" + member + "\" of " + Library_Name(&cursor.library) +
                    " can't be found by its own name, so the installer would stop at it";
    return false;
  }
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) {
    outcome.error = target.string() + ": can't be created";
    return false;
  }
  uint32_t left = size;
  while (left > 0) {
    // With the 65536-byte buffer a member of 70000 bytes takes two passes, 65536 and 4464. An
    // empty member takes none, but its file has already been created.
    uint32_t chunk = left < buffer.size() ? left : static_cast<uint32_t>(buffer.size());
    if (Read_File(handle, buffer.data(), chunk) != chunk) {
      outcome.error = "member \"" + member + "\" ends before its size";
      return false;
    }
    out.write(buffer.data(), chunk);
    left -= chunk;
  }
  // Closing flushes what is still buffered, so the check after it catches late write errors as
  // well as those from the loop.
  out.close();
  if (!out) {
    outcome.error = target.string() + ": write failed";
    return false;
  }
  return true;
}

bool extract_level(LibraryCursor& cursor, const fs::path& dest, ExtractOutcome& outcome) {
  std::error_code ec;
  fs::create_directories(dest, ec);
  // Tests for the directory itself, since create_directories also returns false when it already
  // exists.
  if (!fs::is_directory(dest, ec)) {
    outcome.error = dest.string() + ": can't be created";
    return false;
  }
  // Kept per directory: the same name may occur again at another level.
  std::set<std::string> written;
  std::vector<char> buffer(1 << 16);
  for (bool on = cursor.First(); on; on = cursor.Next()) {
    std::string member = cursor.Name();
    uint32_t stamp = cursor.Time();
    bool nested = cursor.Attributes() == LIBRARY_ATTRIBUTE_NESTED;
    std::string file_name = file_name_of(cursor, member, nested);
    // Checked before the path is built, on the name that will really be written. Members extracted
    // earlier stay on disk.
    if (!safe_component(file_name)) {
      outcome.error = "member \"" + member + "\" of " + Library_Name(&cursor.library) +
                      " has a name that is not a plain file name; nothing more was extracted";
      return false;
    }
    // Lookups fold A-Z, so a later member of the same name is never reached
    // by the installer either.
    if (!written.insert(ascii_lowered(file_name)).second) {
      outcome.warnings += "skipped member \"" + member + "\" of " + Library_Name(&cursor.library) +
                          ": an earlier member has the same name\n";
      continue;
    }
    fs::path target = dest / file_name;
    if (nested ? !extract_nested(cursor, member, target, outcome)
               : !extract_file(cursor, member, target, buffer, outcome))
      return false;
    // Set last, because writing a file, or creating entries in a directory, changes its
    // modification time.
    set_time(target, stamp);
    if (!nested) ++outcome.files;
  }
  return true;
}

}  // namespace

std::string format_dos_time(uint32_t stamp) {
  char text[32];
  // From the top: 7 bits of years since 1980, 4 of month, 5 of day, 5 of hour, 6 of minute and 5
  // of seconds halved. For 1998-03-27 09:24:28 the fields are 18, 3, 27, 9, 24 and 14.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (stamp >> 25), (stamp >> 21) & 0xF,
                (stamp >> 16) & 0x1F, (stamp >> 11) & 0x1F, (stamp >> 5) & 0x3F, (stamp & 0x1F) * 2);
  return text;
}

int64_t unix_from_dos_time(uint32_t stamp) {
  std::tm parts{};
  // tm_year counts from 1900, so 18 becomes 98; tm_mon counts from 0, so March becomes 2.
  parts.tm_year = static_cast<int>(stamp >> 25) + 80;
  parts.tm_mon = static_cast<int>((stamp >> 21) & 0xF) - 1;
  parts.tm_mday = static_cast<int>((stamp >> 16) & 0x1F);
  parts.tm_hour = static_cast<int>((stamp >> 11) & 0x1F);
  parts.tm_min = static_cast<int>((stamp >> 5) & 0x3F);
  parts.tm_sec = static_cast<int>(stamp & 0x1F) * 2;
  // Lets mktime decide whether daylight saving time applied at that moment.
  parts.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&parts));
}

std::string list_library(const std::string& library_file, bool tree) {
  LibraryCursor cursor;
  std::string out;
  if (cursor.Open(nullptr, library_file.c_str())) list_level(cursor, tree, 0, out);
  return out;
}

ExtractOutcome extract_library(const std::string& library_file, const std::string& dest_dir) {
  ExtractOutcome outcome;
  LibraryCursor cursor;
  if (!cursor.Open(nullptr, library_file.c_str())) {
    outcome.error = library_file + ": can't be opened";
    return outcome;
  }
  // A member that isn't found is reported here rather than ending the run.
  uint8_t fatal = Library_Missing_Fatal(0);
  outcome.ok = extract_level(cursor, fs::path(dest_dir), outcome);
  // Restores the caller's setting on success and failure alike; the early return above comes
  // before it is changed.
  Library_Missing_Fatal(fatal);
  return outcome;
}
