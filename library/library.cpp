// Opening libraries from a file or nested in another library, and finding a
// member by name.
#include "library/library.h"

#include <cstring>
#include <new>
#include <utility>

#include "diag/fatal.h"
#include "diag/format.h"
#include "files/ascii.h"
#include "files/slot_table.h"
#include "heap/heap.h"

namespace {

uint8_t missing_fatal = 1;

// The largest position the file layer can move to.
constexpr uint64_t MAX_FILE_POSITION = 0x7FFFFFFFu;

// Directories up to this many entries are scanned; larger ones get an index
// on their first lookup.
constexpr uint32_t INDEX_THRESHOLD = 32;

bool is_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

// Keeps the current heap's placement at the directory setting for as long as
// the block is being allocated, and puts the previous flags back on every path.
class DirectoryPlacement {
 public:
  DirectoryPlacement() : saved_(Set_Heap_Placement(nullptr, LIBRARY_DIRECTORY_PLACEMENT)) {}
  ~DirectoryPlacement() { Set_Heap_Placement(nullptr, saved_); }
  DirectoryPlacement(const DirectoryPlacement&) = delete;
  DirectoryPlacement& operator=(const DirectoryPlacement&) = delete;

 private:
  uint8_t saved_;
};

const uint8_t* entry_at(const Library* library, uint32_t index) {
  return library->directory + static_cast<size_t>(index) * library->entry_size;
}

uint32_t key_width(const Library* library) { return library->entry_size == CLASSIC_ENTRY_SIZE ? 8 : 12; }

// A name (and for LIB2 extension) field, or a key of the same width.
std::string_view key_text(const uint8_t* bytes, uint32_t width) {
  return std::string_view(reinterpret_cast<const char*>(bytes), width);
}

// Compares the name (and for LIB2 the extension) field of an entry with a key,
// every byte, without regard to ASCII case.
bool entry_matches(const uint8_t* entry, const uint8_t* key, uint32_t width) {
  return equal_ignoring_case(key_text(entry + ENTRY_NAME_AT, width), key_text(key, width));
}

}  // namespace

// The entries by folded name: each reference is an entry's index. Only the
// first entry of each folded name is entered, so a hit is the entry a scan
// from the first entry would have stopped at.
struct LibraryView {
  const uint8_t* bytes;
  uint32_t size;
  uint32_t released;  // the bytes before it were let go
};

struct LibraryIndex {
  SlotTable entries;
};

namespace {

LibraryIndex* build_index(const Library* library) {
  uint32_t count = library->entry_count;
  auto* index = new (std::nothrow) LibraryIndex;
  if (!index) return nullptr;
  if (!index->entries.reset(count)) {
    delete index;
    return nullptr;
  }
  uint32_t width = key_width(library);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* name = entry_at(library, i) + ENTRY_NAME_AT;
    const uint32_t hash = folded_hash(key_text(name, width));
    const bool entered = index->entries.probe(
        hash, [&](uint32_t held) { return entry_matches(entry_at(library, held), name, width); });
    if (!entered) index->entries.put(hash, i);
  }
  return index;
}

// The index of the first entry that matches the key, or -1.
int32_t find_entry(Library* library, const MemberKey& key) {
  if (!library->directory) return -1;
  const auto* k = reinterpret_cast<const uint8_t*>(key.bytes);
  uint32_t width = key_width(library);
  uint32_t count = library->entry_count;
  if (count > INDEX_THRESHOLD && !library->index) library->index = build_index(library);
  if (LibraryIndex* index = library->index) {
    int32_t found = -1;
    index->entries.probe(folded_hash(key_text(k, width)), [&](uint32_t held) {
      if (!entry_matches(entry_at(library, held), k, width)) return false;
      found = static_cast<int32_t>(held);
      return true;
    });
    return found;
  }
  // Without an index (a small directory, or no memory for one) the scan gives
  // the same answer.
  for (uint32_t i = 0; i < count; ++i) {
    if (entry_matches(entry_at(library, i), k, width)) return static_cast<int32_t>(i);
  }
  return -1;
}

// Checks what was read against the rules every reader relies on, so that no
// later lookup or walk can place a member outside the library's own bytes.
void check_directory(const Library* library, const char* name, bool lib2) {
  uint32_t header = lib2 ? LIBRARY_HEADER_SIZE : CLASSIC_HEADER_SIZE;
  uint32_t count = library->entry_count;
  uint32_t directory_offset = library->directory_offset;
  if (directory_offset < header) {
    Fatal_Error("Library %s is damaged: its directory offset %lu lies inside its header.\n", name,
                directory_offset);
  }
  uint32_t previous = header;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = get_le32(entry_at(library, i));
    if (offset < previous) {
      if (i == 0) Fatal_Error("Library %s is damaged: member 0 starts inside its header.\n", name);
      Fatal_Error("Library %s is damaged: member %lu starts before member %lu.\n", name, i, i - 1);
    }
    if (offset > directory_offset) {
      Fatal_Error("Library %s is damaged: member %lu starts past the end of the member data.\n", name, i);
    }
    previous = offset;
  }
}

// `limit` is the number of bytes the library may occupy: the size of its
// member for a nested library, no limit for a file of its own.
void read_directory(Library* library, FileHandle handle, const char* name, uint64_t limit) {
  library->file = handle;
  uint8_t header[LIBRARY_HEADER_SIZE];
  if (limit < LIBRARY_HEADER_SIZE || Read_File(handle, header, LIBRARY_HEADER_SIZE) < LIBRARY_HEADER_SIZE) {
    Fatal_Error("Error reading header for library %s.\n", name);
  }
  bool lib2 = get_le32(header + 6) == LIB2_MAGIC;
  uint32_t stored_size = lib2 ? LIB2_ENTRY_SIZE : CLASSIC_ENTRY_SIZE;
  library->entry_count = static_cast<uint16_t>(get_le16(header));
  library->entry_bytes = library->entry_count * stored_size;
  library->entry_size = stored_size;
  library->index = nullptr;
  // A nested library must lie within its member; otherwise its directory
  // would be read from the parent's bytes.
  uint64_t end = static_cast<uint64_t>(get_le32(header + 2)) + library->entry_bytes;
  if (end > limit) {
    Fatal_Error("Library %s is damaged: it needs %lu bytes but its member holds only %lu.\n", name,
                static_cast<uint32_t>(end > 0xFFFFFFFFu ? 0xFFFFFFFFu : end), static_cast<uint32_t>(limit));
  }

  size_t name_length = std::strlen(name);
  {
    DirectoryPlacement placement;
    library->directory = static_cast<uint8_t*>(
        Get_Memory(static_cast<uint32_t>(library->entry_bytes + name_length + 1)));
  }
  library->directory_offset = get_le32(header + 2);
  if (!library->directory) {
    // The heap was told to give back nothing rather than end the program: the
    // library keeps its handle and count but can't be walked or searched.
    return;
  }
  std::memcpy(library->directory + library->entry_bytes, name, name_length + 1);

  uint64_t position = static_cast<uint64_t>(library->base_offset) + library->directory_offset;
  if (position > MAX_FILE_POSITION ||
      Seek_File(handle, static_cast<int32_t>(position), SEEK_FROM_START) != position ||
      Read_File(handle, library->directory, library->entry_bytes) < library->entry_bytes) {
    Fatal_Error("Error reading header records from library %s.\n", name);
  }
  if (library->entry_count > 0) {
    library->entry_size =
        get_le32(library->directory) == CLASSIC_FIRST_OFFSET ? CLASSIC_ENTRY_SIZE : LIB2_ENTRY_SIZE;
    // Classic entries taken for LIB2 ones would run past what was read.
    if (static_cast<uint64_t>(library->entry_count) * library->entry_size > library->entry_bytes) {
      Fatal_Error("Error reading header records from library %s.\n", name);
    }
  }
  check_directory(library, name, lib2);
}

}  // namespace

uint8_t Library_Missing_Fatal(uint8_t on) {
  return std::exchange(missing_fatal, on);
}

uint8_t Library_Missing_Fatal() { return missing_fatal; }

void Read_Library_Directory(Library* library, FileHandle handle, const char* name) {
  read_directory(library, handle, name, ~static_cast<uint64_t>(0));
}

void Load_Library(Library* library, const char* file_name) {
  if (!library || !file_name) Fatal_Error("NULL pointer passed to Load_Library.");
  library->base_offset = 0;
  FileHandle handle = Open_File(file_name);
  if (handle == NO_FILE) Fatal_Error("Load_Library:  Can't find library %s.\n", file_name);
  read_directory(library, handle, file_name, ~static_cast<uint64_t>(0));
  // Its members are read at many places, a few kilobytes each.
  uint32_t size = 0;
  const uint8_t* bytes = library->file != NO_FILE ? Map_File_For_Reading(library->file, &size) : nullptr;
  if (bytes != nullptr) {
    library->view = new (std::nothrow) LibraryView{bytes, size, 0};
    if (library->view == nullptr) Unmap_File(bytes, size);
  }
}

const uint8_t* Library_Bytes(const Library* library, uint32_t at, uint32_t count) {
  const LibraryView* view = library != nullptr ? library->view : nullptr;
  if (view == nullptr || at > view->size || count > view->size - at) return nullptr;
  return view->bytes + at;
}

void Library_Read_Up_To(Library* library, uint32_t end) {
  constexpr uint32_t RELEASED_AT_ONCE = 8u << 20;
  LibraryView* view = library != nullptr ? library->view : nullptr;
  if (view == nullptr || end > view->size) return;
  // A reader that begins again from an earlier place lets go from there.
  if (end < view->released) view->released = end;
  if (end < view->released + RELEASED_AT_ONCE) return;
  Release_Mapped(view->bytes, view->released, end);
  view->released = end;
}

void Open_Library_In_Library(Library* library, const char* member_name, Library* parent) {
  if (!parent || parent->file == NO_FILE) {
    Load_Library(library, member_name);
    return;
  }
  if (!library) Fatal_Error("NULL pointer passed to Open_Library_In_Library.");
  char composed[LIBRARY_NAME_SIZE];
  format_string_n(composed, sizeof composed, "%s,%s", Library_Name(parent), member_name);
  uint32_t member_size = 0;
  FileHandle handle = Open_File_In_Library(&member_size, parent, member_name);
  if (handle == NO_FILE) return;
  library->base_offset = Tell_File(handle);
  read_directory(library, handle, composed, member_size);
  library->view = parent->view;
}

bool Find_File_In_Library(uint32_t* at, uint32_t* size, Library* library, const char* member_name) {
  if (!library || !member_name) Fatal_Error("NULL pointer passed to Open_File_In_Library.");
  if (library->file == NO_FILE) Fatal_Error("Attempt to read %s from closed library.", member_name);
  MemberKey key;
  Make_Member_Key(&key, member_name);
  int32_t found = find_entry(library, key);
  if (found < 0) {
    if (missing_fatal) {
      Fatal_Error("File %s (%s) not in library %s.", key.bytes, member_name, Library_Name(library));
    }
    return false;
  }
  uint32_t index = static_cast<uint32_t>(found);
  uint32_t start = get_le32(entry_at(library, index));
  uint32_t end = index + 1 < library->entry_count ? get_le32(entry_at(library, index + 1))
                                                  : library->directory_offset;
  // Both lie within the library: the directory was checked when it was read.
  *at = library->base_offset + start;
  if (size) *size = end - start;
  return true;
}

FileHandle Open_File_In_Library(uint32_t* size, Library* library, const char* member_name) {
  uint32_t at = 0;
  uint32_t found_size = 0;
  if (!Find_File_In_Library(&at, &found_size, library, member_name)) return NO_FILE;
  // A handle that can't be moved there would hand out some other bytes as
  // the member's; the member is then as good as missing.
  if (Seek_File(library->file, static_cast<int32_t>(at), SEEK_FROM_START) != at) return NO_FILE;
  if (size) *size = found_size;
  return library->file;
}

int32_t Find_Library_Member(Library* library, const char* member_name) {
  if (!library || !member_name || library->file == NO_FILE) return -1;
  MemberKey key;
  Make_Member_Key(&key, member_name);
  return find_entry(library, key);
}

void Close_Library(Library* library) {
  if (!library) return;
  // The file was only read: a refused close loses nothing.
  if (library->base_offset == 0 && library->file != NO_FILE) {
    if (library->view != nullptr) {
      Unmap_File(library->view->bytes, library->view->size);
      delete library->view;
    }
    (void)Close_File(library->file);
  }
  library->view = nullptr;
  library->file = NO_FILE;
  delete library->index;
  library->index = nullptr;
  if (library->directory) {
    Free_Memory(library->directory);
    library->directory = nullptr;
  }
}

const char* Library_Name(const Library* library) {
  if (!library || !library->directory) return "";
  return reinterpret_cast<const char*>(library->directory + library->entry_bytes);
}

const char* Find_Extension(const char* start, const char* end) {
  const char* p = end;
  for (int looked = 0; looked < 4 && p > start; ++looked) {
    --p;
    if (*p == '.') return p;
    if (is_separator(*p)) return end;
  }
  return end;
}

void Make_Member_Key(MemberKey* key, const char* name) {
  std::memset(key->bytes, 0, sizeof key->bytes);
  const char* end = name + std::strlen(name);
  const char* dot = Find_Extension(name, end);
  const char* part = name;
  for (const char* p = name; p < dot; ++p) {
    if (is_separator(*p)) part = p + 1;
  }
  size_t length = static_cast<size_t>(dot - part);
  std::memcpy(key->bytes, part, length < 8 ? length : 8);
  if (*dot == '.') {
    const char* ext = dot + 1;
    for (int i = 0; i < 3 && ext[i] != '\0'; ++i) key->bytes[8 + i] = ext[i];
  }
}
