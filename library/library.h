#pragma once
// Library archives: a flat set of 8.3-named members followed by a directory,
// in the LIB2 variant (magic, 20-byte entries with extension and time stamp)
// or the classic one (12-byte entries, name only). A member may itself be a
// library; all libraries nested in one file share that file's handle.
#include <cstdint>

#include "files/byte_order.h"
#include "files/file_handles.h"

// The four-character constant LIB2, stored as the bytes "2BIL".
constexpr uint32_t LIB2_MAGIC = 0x4C494232u;
// Every open reads this many header bytes: count (2), directory offset (4),
// magic (4).
constexpr uint32_t LIBRARY_HEADER_SIZE = 10;
constexpr uint32_t CLASSIC_HEADER_SIZE = 6;
constexpr uint32_t LIB2_ENTRY_SIZE = 20;
constexpr uint32_t CLASSIC_ENTRY_SIZE = 12;
// A first entry whose data offset is this marks a directory of classic entries.
constexpr uint32_t CLASSIC_FIRST_OFFSET = 6;
// The entry count is a 16-bit field.
constexpr uint32_t LIBRARY_MAX_ENTRIES = 65535;
// Placement of directory blocks: own placement, from the top, last fit.
constexpr uint8_t LIBRARY_DIRECTORY_PLACEMENT = 0x0D;
// Room for a composed nested-library name: 79 characters and the zero.
constexpr uint32_t LIBRARY_NAME_SIZE = 80;
// What Attributes gives for a member that is itself a library: the directory
// bit of file attributes.
constexpr uint32_t LIBRARY_ATTRIBUTE_NESTED = 0x10;

// Fields of one directory entry, by byte offset: the member's data offset
// (0-3), its name (4-11, zero padded, no zero when 8 long) and, in LIB2 only,
// its extension (12-15, zero padded) and MS-DOS date and time (16-19).
constexpr uint32_t ENTRY_NAME_AT = 4;
constexpr uint32_t ENTRY_EXTENSION_AT = 12;
constexpr uint32_t ENTRY_TIME_AT = 16;

// Whether a member of `size` bytes whose first LIBRARY_HEADER_SIZE bytes are
// `header` is itself a library: its directory ends exactly where the member
// does, for LIB2 entries behind the magic or for classic entries. The sums
// wrap at 32 bits. Tools that write libraries apply the same test, since a
// plain file that passes it would be taken for a nested library.
inline bool is_library_header(const uint8_t* header, uint32_t size) {
  uint32_t count = get_le16(header);
  uint32_t directory_offset = get_le32(header + 2);
  return (directory_offset + count * LIB2_ENTRY_SIZE == size && get_le32(header + 6) == LIB2_MAGIC) ||
         directory_offset + count * CLASSIC_ENTRY_SIZE == size;
}

// A requested member name split into the zero-padded name (bytes 0-7) and
// extension (bytes 8-10) fields; all other bytes zero.
struct MemberKey {
  char bytes[16];
};

// Lookup table over a large directory; owned by its library record.
struct LibraryIndex;

// One open library. A record holds no handle when `file` is NO_FILE; it
// starts out that way and returns to it in Close_Library.
struct LibraryView;
struct Library {
  FileHandle file = NO_FILE;
  uint16_t entry_count = 0;
  uint8_t* directory = nullptr;    // entries as stored, then the name text
  uint32_t directory_offset = 0;   // relative to the library's first byte
  uint32_t base_offset = 0;        // absolute position of the first byte
  // Bytes of entries in the directory block as read from the file, and the
  // width each entry is read with (12 or 20, told by the first data offset).
  uint32_t entry_bytes = 0;
  uint32_t entry_size = LIB2_ENTRY_SIZE;
  LibraryIndex* index = nullptr;   // built on the first lookup of a big library
  // The file's bytes, mapped where the platform maps it (files/file_handles.h),
  // shared by the libraries nested in it; null where they are read.
  LibraryView* view = nullptr;
};

// The `count` bytes at `at` of the library's file, where it is mapped and
// they lie within it; null otherwise (read them with Read_File_At).
const uint8_t* Library_Bytes(const Library* library, uint32_t at, uint32_t count);
// Says that the mapped bytes before `end` were read, by a reader that goes
// through the file in order (and may begin again): they are let go a few
// megabytes at a time, so that what the process holds stays small however
// large the file.
void Library_Read_Up_To(Library* library, uint32_t end);

void Load_Library(Library* library, const char* file_name);
void Open_Library_In_Library(Library* library, const char* member_name, Library* parent);
// Gives the library's handle positioned at the member's first byte and, when
// `size` is given, the member's size. The handle stays the library's.
FileHandle Open_File_In_Library(uint32_t* size, Library* library, const char* member_name);
// Finds a member as Open_File_In_Library does, a missing one with the same
// outcome, but leaves the handle where it is: gives where the member's first
// byte lies in the library's file, for Read_File_At, and its size. False
// when there is no such member.
bool Find_File_In_Library(uint32_t* at, uint32_t* size, Library* library, const char* member_name);
void Close_Library(Library* library);
// The index of the entry a lookup of `member_name` finds, as
// Open_File_In_Library looks it up, or -1 when there is none; never fatal.
int32_t Find_Library_Member(Library* library, const char* member_name);
// The name given at open (composed with commas for nested libraries); an
// empty text for a library without a directory block.
const char* Library_Name(const Library* library);
void Read_Library_Directory(Library* library, FileHandle handle, const char* name);
void Make_Member_Key(MemberKey* key, const char* name);
const char* Find_Extension(const char* start, const char* end);

// Whether a member that can't be found ends the program (on from the start).
// The setter gives the previous value.
uint8_t Library_Missing_Fatal(uint8_t on);
uint8_t Library_Missing_Fatal();

// Walks the members of one library in directory order.
class LibraryCursor {
 public:
  LibraryCursor();
  ~LibraryCursor();
  LibraryCursor(const LibraryCursor&) = delete;
  LibraryCursor& operator=(const LibraryCursor&) = delete;

  // Opens `name` as a member of the parent's library, or as a file when there
  // is no parent or the parent holds no library.
  bool Open(LibraryCursor* parent, const char* name);
  bool First();
  bool Next();
  bool Valid() const;
  const char* Name();
  uint32_t Attributes();
  uint32_t Size() const;
  uint32_t Time() const;
  uint32_t Member_Offset(int32_t index) const;
  uint32_t Member_Size(int32_t index) const;
  bool Member_Is_Library(int32_t index);
  // True when looking up the current entry by its Name finds an entry whose
  // name (and extension) fields are this one's, without regard to case: the
  // entry itself, or an earlier one that differs from it only in case. A
  // name field the lookup can't rebuild (an extension of four characters, a
  // dot inside the name) finds nothing, or another member.
  bool Findable_By_Name();
  void Close();

  int32_t Current_Index() const { return current_; }

  Library library;

 private:
  int32_t current_ = -1;
  int32_t next_ = -1;
  char name_[16] = {};
};
