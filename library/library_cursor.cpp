// Walking the members of one library in directory order.
#include "library/library.h"

#include <cstring>
#include <string_view>

#include "files/ascii.h"

// Steps through one open library's directory by index, decoding names, sizes, time stamps and the
// nested-library bit straight from the stored entry bytes. Open fills the library record, First
// and Next move current_ and next_, and the accessors read the entry at current_, giving neutral
// answers while it is -1. Open leaves both indexes at -1, so First must come before Next. Name
// writes into a buffer the cursor owns, so an earlier pointer shows the newer text after another
// call.
LibraryCursor::LibraryCursor() = default;

LibraryCursor::~LibraryCursor() { Close(); }

bool LibraryCursor::Open(LibraryCursor* parent, const char* name) {
  Close();
  Open_Library_In_Library(&library, name, parent ? &parent->library : nullptr);
  // Success means a handle is held. A library whose directory block could not be had still gives
  // true here, and First then gives false.
  return library.file != NO_FILE;
}

bool LibraryCursor::First() {
  current_ = -1;
  next_ = 0;
  return Next();
}

bool LibraryCursor::Next() {
  if (library.file == NO_FILE) return false;
  // A library whose directory block could not be had has nothing to show.
  if (next_ == -1 || !library.directory || next_ >= static_cast<int32_t>(library.entry_count)) {
    // With both indexes at -1, further Next calls keep giving false until First sets next_ to 0.
    current_ = -1;
    next_ = -1;
    return false;
  }
  current_ = next_;
  ++next_;
  return true;
}

bool LibraryCursor::Valid() const { return current_ != -1; }

const char* LibraryCursor::Name() {
  if (current_ == -1 || library.file == NO_FILE || !library.directory) return nullptr;
  const uint8_t* entry = library.directory + static_cast<size_t>(current_) * library.entry_size;
  // Copied by hand rather than formatted: the name field need not end in a
  // zero, and neither field is read past its own bytes.
  size_t n = 0;
  for (uint32_t i = 0; i < 8 && entry[ENTRY_NAME_AT + i] != 0; ++i) name_[n++] = static_cast<char>(entry[ENTRY_NAME_AT + i]);
  if (library.entry_size == LIB2_ENTRY_SIZE) {
    // The dot is written even before an empty extension, so "noext" comes out as "noext.". The
    // longest text is 8 + 1 + 4 characters and the zero, 14 of the 16 bytes.
    name_[n++] = '.';
    for (uint32_t i = 0; i < 4 && entry[ENTRY_EXTENSION_AT + i] != 0; ++i) {
      name_[n++] = static_cast<char>(entry[ENTRY_EXTENSION_AT + i]);
    }
  }
  name_[n] = '\0';
  return name_;
}

uint32_t LibraryCursor::Attributes() {
  if (current_ == -1 || library.file == NO_FILE || !library.directory) return 0;
  return Member_Is_Library(current_) ? LIBRARY_ATTRIBUTE_NESTED : 0;
}

uint32_t LibraryCursor::Size() const { return current_ == -1 ? 0 : Member_Size(current_); }

uint32_t LibraryCursor::Time() const {
  if (current_ == -1 || library.file == NO_FILE || !library.directory || library.entry_size != LIB2_ENTRY_SIZE) {
    return 0;
  }
  return get_le32(library.directory + static_cast<size_t>(current_) * LIB2_ENTRY_SIZE + ENTRY_TIME_AT);
}

uint32_t LibraryCursor::Member_Offset(int32_t index) const {
  if (index < 0 || index > static_cast<int32_t>(library.entry_count) || !library.directory) return 0;
  // One past the last entry is a legal index: it gives the directory's offset, where the last
  // member's data ends.
  if (index == static_cast<int32_t>(library.entry_count)) return library.directory_offset;
  return get_le32(library.directory + static_cast<size_t>(index) * library.entry_size);
}

uint32_t LibraryCursor::Member_Size(int32_t index) const {
  if (library.file == NO_FILE || !library.directory || index < 0 ||
      index >= static_cast<int32_t>(library.entry_count)) {
    return 0;
  }
  // Entries store no size; a member ends where the next one starts. Offsets 10 and 13 make a
  // member of 3 bytes.
  return Member_Offset(index + 1) - Member_Offset(index);
}

bool LibraryCursor::Member_Is_Library(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(library.entry_count) || library.file == NO_FILE) return false;
  uint32_t size = Member_Size(index);
  if (size < LIBRARY_HEADER_SIZE) return false;
  // Every level of the archive tree reads through this one handle; the probe
  // leaves its position as it was.
  uint8_t header[LIBRARY_HEADER_SIZE];
  const uint32_t start = library.base_offset + Member_Offset(index);
  // A walk probes every member in turn: mapped, it lets go of what it passed.
  if (const uint8_t* mapped = Library_Bytes(&library, start, LIBRARY_HEADER_SIZE)) {
    const bool nested = is_library_header(mapped, size);
    Library_Read_Up_To(&library, start);
    return nested;
  }
  return Read_File_At(library.file, start, header, LIBRARY_HEADER_SIZE) == LIBRARY_HEADER_SIZE &&
         is_library_header(header, size);
}

bool LibraryCursor::Findable_By_Name() {
  const char* name = Name();
  if (name == nullptr) return false;
  const int32_t found = Find_Library_Member(&library, name);
  if (found < 0) return false;
  if (found == current_) return true;
  // Classic entries have only the 8 name bytes; in LIB2 the 4 extension bytes follow directly, so
  // 12 bytes compare both fields at once.
  const uint32_t width = library.entry_size == CLASSIC_ENTRY_SIZE ? 8 : 12;
  const auto fields = [&](int32_t index) {
    return std::string_view(reinterpret_cast<const char*>(library.directory) +
                                static_cast<size_t>(index) * library.entry_size + ENTRY_NAME_AT,
                            width);
  };
  return equal_ignoring_case(fields(found), fields(current_));
}

void LibraryCursor::Close() {
  Close_Library(&library);
  // A fresh record resets the remaining fields too, such as entry_size, before Open fills it
  // again.
  library = Library();
  current_ = -1;
  next_ = -1;
  std::memset(name_, 0, sizeof name_);
}
