// Expand_File through the platform's LZ expansion service.
#include "resources/expand_file.h"

#include "files/file_guards.h"
#include "resources/szdd_format.h"

#include <windows.h>
#include <lzexpand.h>

// Versions of the service differ at the edges of the format: some expand a
// file of an unknown method as if it were plain, decode past the length in
// the header, or report data that ends before that length as success. The
// header is therefore judged here as well and the outcome brought in line
// with the documented one: LZERROR_UNKNOWNALG for an unknown method before
// any destination exists, exactly the header's length, and LZERROR_READ for
// data that falls short.

namespace {

// Reads the SZDD header of `path` through the file layer; not_szdd when the
// file has none or cannot be read (the service then reports the latter).
szdd::Header read_header(const char* path) {
  uint8_t head[szdd::HEADER_SIZE];
  uint32_t n = 0;
  FileCloser file(Open_File(path));
  if (file.is_open()) n = Read_File(file.get(), head, sizeof head);
  return szdd::parse_header(head, n);
}

bool cut_to_length(const char* path, uint32_t length) {
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = length;
  bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  return CloseHandle(h) && ok;
}

}  // namespace

int Expand_File(const char* source, const char* destination) {
  if (source == nullptr || destination == nullptr) return 0;

  szdd::Header header = read_header(source);
  if (header.kind == szdd::HeaderKind::unknown_method) return LZERROR_UNKNOWNALG;

  OFSTRUCT source_record = {};
  source_record.cBytes = 136;
  INT in = LZOpenFileA(const_cast<LPSTR>(source), &source_record, OF_READ);
  if (in < 0) return in;

  OFSTRUCT destination_record = {};
  destination_record.cBytes = 136;
  INT out = LZOpenFileA(const_cast<LPSTR>(destination), &destination_record, OF_CREATE);
  if (out < 0) {
    LZClose(in);
    return out;
  }

  LONG copied = LZCopy(in, out);
  if (copied < 0) {
    LZClose(in);
    LZClose(out);
    return copied;
  }
  LZClose(out);
  LZClose(in);

  if (header.kind == szdd::HeaderKind::method_a) {
    uint32_t produced = static_cast<uint32_t>(copied);
    if (produced < header.length) return LZERROR_READ;
    if (produced > header.length && !cut_to_length(destination, header.length)) return LZERROR_WRITE;
  }
  return 1;
}

int Expand_Told_File(const char* source, const char* destination, ToldPieces& told) {
  const uint8_t* data;
  size_t size;
  while (told.next(&data, &size)) {
  }
  told.stop_taking();
  return Expand_File(source, destination);
}
