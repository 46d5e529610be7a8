#pragma once
// The seal a program carries (qm-seal writes it after each link): the size
// and SHA-256 of the bytes before it. A copy that was cut short or changed
// on its way to the player fails it.
//
// A Windows program may be signed after it is sealed. Authenticode writes
// three places of the file: the header's checksum, the certificate table's
// directory entry and the table itself, which it appends at the end, padded
// to eight bytes. The seal's hash leaves out those three places, as
// Authenticode's own digest does, and checks every other byte; it sits at
// the end of the file as linked, whose length it makes a multiple of eight,
// so that in a signed program it lies right before the certificate table.
// Its size field records the length before it, which signing leaves alone.
#include <string>

// The program's own file, as a path of the file layer; empty when the
// platform can't say.
std::string Program_File_Path();

// True when the file at `path` carries a seal that matches the rest of it:
// at its end, or right before the certificate table that ends a signed
// Windows program.
bool Seal_Matches(const char* path);

// The bytes that seal the file at `path` when appended to it: a few zero
// bytes that make its length a multiple of eight, then the seal. Empty, with
// `error` saying why, when the file can't be read or is signed already (a
// signature must be made after the seal, which it then covers too).
std::string Program_Seal(const char* path, std::string* error);
