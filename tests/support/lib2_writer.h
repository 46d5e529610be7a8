#pragma once
// Builds library images in memory for test fixtures: LIB2 or classic, nested
// to any depth (a nested library is just a member whose bytes are an image),
// and damaged on purpose through the overrides.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Lib2Member {
  std::string name;       // name field, up to 8 bytes, written as given
  std::string extension;  // extension field, up to 4 bytes (LIB2 only)
  std::string data;       // the member's bytes; another image nests a library
  uint32_t time = 0;      // MS-DOS date and time (LIB2 only)
};

// "name.ext" split at its last dot; a name without a dot has no extension.
Lib2Member lib2_member(const std::string& full_name, const std::string& data, uint32_t time = 0);

struct Lib2Layout {
  bool classic = false;
  // Overrides that damage the image. Unset fields are computed.
  bool set_count = false;
  uint16_t count = 0;
  bool set_directory_offset = false;
  uint32_t directory_offset = 0;
  std::map<size_t, uint32_t> data_offsets;  // entry index -> stored data offset
  uint32_t first_offset = 0;                // where member data starts; 0 = right after the header
};

// Header, members back to back in the given order, directory last.
std::string make_library(const std::vector<Lib2Member>& members, const Lib2Layout& layout = {});

// A time stamp in MS-DOS form.
uint32_t lib2_dos_time(int year, int month, int day, int hour, int minute, int second);

// Little-endian field access on an image, for tests that patch one.
void lib2_put_u16(std::string& image, size_t at, uint32_t value);
void lib2_put_u32(std::string& image, size_t at, uint32_t value);
uint32_t lib2_get_u32(const std::string& image, size_t at);
