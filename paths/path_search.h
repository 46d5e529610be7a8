#pragma once
// The further path operations: resolving a path against a base directory,
// searching a program along PATH, splitting paths, wildcard names, relative
// paths, extensions and extension lists, white-space tests and the list of
// CD-ROM drives.
//
// Several operations answer in a static buffer of their own that the next
// call of the same operation overwrites; none of those is safe for
// concurrent callers. Every result is kept inside its buffer: the capitalised
// operations that write into a caller's buffer without being told its size
// take it to be a path buffer (PATH_BUFFER_SIZE bytes), and the lower-case
// companions take the size.
#include <cstddef>

#include "files/path_utils.h"

// Flag bits of Split_Path_Info.
constexpr int PATH_HAS_DIRECTORY = 0x01;
constexpr int PATH_HAS_DRIVE = 0x02;
constexpr int PATH_HAS_NAME = 0x04;
constexpr int PATH_HAS_EXTENSION = 0x08;
constexpr int PATH_HAS_WILDCARDS = 0x10;

// Sizes of the static buffers.
constexpr size_t EXTENSION_BUFFER_SIZE = 100;
constexpr size_t CD_LETTERS_BUFFER_SIZE = 27;
// Split_Path_Info writes at most 2 characters of the drive and 255 of each
// other part: its drive buffer needs 3 bytes, the others 256.
constexpr size_t SPLIT_DRIVE_SIZE = 3;
constexpr size_t SPLIT_OTHER_SIZE = 256;

// A copy of the text (an empty one for null) in a block of the current heap.
char* Duplicate_String(const char* text);

// Resolves `path` against `base` (null: the current directory). With a
// `full_path` buffer the resolved directory is written there; without one it
// becomes the current drive and directory. A `pattern` buffer receives the
// file pattern of the path ("*.*" when it names none).
void Process_Path(const char* path, char* full_path, char* pattern, const char* base);
void process_path_n(const char* path, char* full_path, size_t full_path_size, char* pattern,
                    size_t pattern_size, const char* base);

// Looks for a program in its own directory (or ".\"), then along the search
// list (null: PATH). Without an extension it tries "com", "exe" and "bat" in
// turn. The hit, in lower case, is in a static buffer; null when none.
char* Find_On_Path(const char* name, const char* search_list);

int Split_Path_Info(const char* path, char* drive, char* directory, char* name, char* extension);
int Has_Wildcards(const char* text);
// Applies `pattern` ("?" takes the source's character, "*" the rest of it) to
// `source`; never writes more than `size` bytes and always terminates.
int Apply_Wildcard(const char* source, const char* pattern, char* output, size_t size);
// Builds the target of a copy of `source` to `pattern`; the drive and
// directory come from the source when `source_directory` is set. 1 when
// wildcards were applied.
int Wildcard_Target(const char* source, const char* pattern, char* output, int source_directory);
int wildcard_target_n(const char* source, const char* pattern, char* output, size_t size,
                      int source_directory);
char* Make_Relative(const char* path, const char* base);
char* Get_Extension(const char* path);
// Replaces the extension in place; a result that would not fit the path's
// buffer leaves the path unchanged (and the companion returns false).
void Replace_Extension(char* path, const char* extension);
bool replace_extension_n(char* path, size_t size, const char* extension);
int Extension_In_List(const char* path, const char* list);
char* Strip_Trailing_Char(char* text, char c);
void Trim_Spaces(char* text);
int Has_Spaces(const char* text);
int Only_Spaces(const char* text);
int Is_Relative_Path(const char* path);
// Writes the upper-case letters of the CD-ROM drives, at most 26 and a
// terminator, into `output`.
void List_CD_Drives(char* output);
char* CD_Drive_Letters();
int Count_CD_Drives();
