#pragma once
// Small operations on NUL-terminated 8-bit texts and DOS-style paths. Both
// "\" and "/" count as directory separators; "\" is the one written.
//
// The capitalised operations keep their traditional contracts: the ones that
// write into a caller's buffer are given no size, and the caller provides
// room. Where a caller cannot be sure of that, the lower-case companions take
// the buffer's size and cut the result to fit, always leaving a terminator.
#include <cstddef>
#include <string>

// Size of a path buffer: at most 259 characters and the terminator.
constexpr size_t PATH_BUFFER_SIZE = 260;
// Size of the static buffers of Get_Directory and Get_File_Name.
constexpr size_t PATH_PART_BUFFER_SIZE = 256;

char* Copy_String(char* destination, const char* source);
char* Append_String(char* destination, const char* text);
// Appends `c` unless the text already ends with it. An empty text is left
// empty: an empty directory means "here", and a lone separator would turn it
// into the root of the drive.
char* Ensure_Trailing_Char(char* text, char c);
// The directory part of the path, trailing separator kept, in a static buffer
// that the next call overwrites. Longer than 255 characters is cut there.
char* Get_Directory(const char* path);
// Characters up to and including the last "\" or "/"; 0 for none or null.
int Directory_Length(const char* path);
// Everything after the last "\", "/" or ":", in a static buffer that the next
// call overwrites. Longer than 255 characters is cut there.
char* Get_File_Name(const char* path);
// Cuts the text at its last "." from index 1 on; null gives null.
char* Strip_Extension(char* text);

// Bounded companions. `size` is the whole buffer, terminator included; a size
// of 0 writes nothing. Each returns the destination.
// A null source is an empty text.
char* copy_string_n(char* destination, size_t size, const char* source);
char* append_string_n(char* destination, size_t size, const char* text);
char* ensure_trailing_char_n(char* text, size_t size, char c);
// Copies at most size - 1 of the `length` bytes at `source` (which may
// overlap the destination) and terminates; a size of 0 or a null destination
// writes nothing.
void copy_cut(char* destination, size_t size, const char* source, size_t length);

// True for "\" and "/".
inline bool is_path_separator(char c) { return c == '\\' || c == '/'; }

// `path` as a message shows it, with one kind of separator throughout: a
// path from the host's root ("/tmp/game/script\INTRO.SCR", as a game
// directory given on linux joins the members' DOS names) takes "/", any
// other (a drive path) "\".
std::string path_as_shown(const std::string& path);

// True when `path` (its length given: it may hold any byte) can only name
// something below the directory it is taken relative to, on either system:
// one or more names between separators, none of them empty, "." or "..",
// none holding a ":" (a drive or a stream), a control byte or a NUL, none
// ending in "." or " " (which Windows drops, so that the name would stand
// for another), and none a device that Windows keeps in every directory
// (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, with or without an
// extension).
bool is_contained_path(const char* path, size_t length);
