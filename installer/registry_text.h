#pragma once
// Values out of a registry hive saved in Wine's text format (system.reg),
// answered the way a 32-bit program's RegQueryValueExA would answer them.
#include <cstddef>
#include <cstdint>

// Size of the buffer a query of the uninstall entry is given.
constexpr uint32_t REGISTRY_VALUE_LIMIT = 260;

enum class RegistryLookup {
  found,
  not_found,  // no such key or no such value under it
  too_long,   // the data does not fit the caller's buffer
};

// Finds `value` ("@" or "" for the key's default value) under `key` in
// `text`, a whole saved hive. The key is "\"-separated and relative to the
// hive's root; key and value names are matched without regard to case. In a
// 64-bit prefix ("#arch=win64") keys below "Software\" are looked up below
// "Software\Wow6432Node\", which is where a 32-bit program's view of them
// lives.
//
// On success `data` holds what the query gives: for string types the text in
// the ANSI code page (Windows-1252) with its terminating zero, up to the first
// zero of the stored data; for every other type the raw bytes. `*size` is
// their count, at most `capacity`.
RegistryLookup find_registry_value(const char* text, size_t length, const char* key,
                                   const char* value, unsigned char* data, uint32_t capacity,
                                   uint32_t* size);

// Which of a hive's views a lookup reads: a 32-bit program's, as above, or
// the keys as they are stored, which is what a 64-bit program sees and what
// HKEY_CURRENT_USER (user.reg, not redirected) holds.
enum class RegistryView { program_32, stored };
RegistryLookup find_registry_value_in_view(const char* text, size_t length, const char* key,
                                           const char* value, RegistryView view,
                                           unsigned char* data, uint32_t capacity, uint32_t* size);

// Makes the `size` bytes a successful query stored in a 260-byte buffer into
// a text that ends with its zero, cutting the last byte when the data filled
// the whole buffer.
void finish_registry_text(char* buffer, uint32_t size);
