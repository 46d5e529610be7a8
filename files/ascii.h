#pragma once
// Case as the names of files, registry keys, resources and library members
// ignore it: A-Z against a-z only. Every other byte, those of 0x80 and up
// included, compares as it is, so no locale or code page can change a match.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// A hash of the case-folded bytes (FNV-1a), so that names equal_ignoring_case
// calls the same land in the same slot of a table.
inline uint32_t folded_hash(std::string_view text) {
  uint32_t h = 2166136261u;
  for (char c : text) h = (h ^ static_cast<unsigned char>(ascii_lower(c))) * 16777619u;
  return h;
}
