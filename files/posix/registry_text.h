#pragma once
// Values out of a registry hive saved in Wine's text format (system.reg),
// answered the way RegQueryValueExA would answer them: the one reader of a
// prefix's registry, for the machine registry and for Wine's drive types.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class RegistryLookup {
  found,
  not_found,  // no such key or no such value under it
  too_long,   // the data does not fit the caller's buffer
  // The prefix's system.reg is there but was not read: it is not a regular
  // file (a FIFO would never end), or it is larger than any real hive.
  not_a_file,
  too_large,
};

// The largest system.reg that is read, far above any real hive; a larger
// one would take the memory of the machine.
constexpr uint64_t REGISTRY_FILE_LIMIT = 256u << 20;

// Which program's view of the hive a lookup takes.
enum class RegistryView {
  // What a 32-bit program sees: in a 64-bit prefix ("#arch=win64") keys below
  // "Software\" are looked up below "Software\Wow6432Node\".
  program32,
  // The keys as they are saved, as Wine's own 64-bit parts read them.
  saved,
};

// Finds `value` ("@" or "" for the key's default value) under `key` in
// `text`, a whole saved hive. The key is "\"-separated and relative to the
// hive's root; key and value names are matched without regard to case.
//
// On success `data` holds what the query gives: for string types the text in
// the ANSI code page (Windows-1252) with its terminating zero, up to the first
// zero of the stored data; for every other type the raw bytes. `*size` is
// their count, at most `capacity`.
RegistryLookup find_registry_value(const char* text, size_t length, const char* key,
                                   const char* value, unsigned char* data, uint32_t capacity,
                                   uint32_t* size, RegistryView view = RegistryView::program32);

// The names of the keys right below `key` in `text`, a whole saved hive, as
// RegEnumKeyEx would give them: each once (names match without regard to
// case), in the order of the hive, at most `limit` of them.
std::vector<std::string> find_registry_subkeys(const char* text, size_t length, const char* key, size_t limit,
                                               RegistryView view = RegistryView::program32);

// The same lookup in HKEY_LOCAL_MACHINE of the Wine prefix (its system.reg);
// not found when there is no prefix or its registry can't be read, and
// not_a_file or too_large for a system.reg that is not read.
RegistryLookup find_prefix_registry_value(const char* key, const char* value, unsigned char* data,
                                          uint32_t capacity, uint32_t* size,
                                          RegistryView view = RegistryView::program32);
