// qm-szdd-compress IN OUT: writes IN in the SZDD format (method A) to OUT.
#include <cstdio>

#include "files/file_guards.h"
#include "resources/szdd_encoder.h"
#include "resources/szdd_file_streams.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qm-szdd-compress IN OUT\n");
    return 2;
  }
  FileCloser input(Open_File(argv[1]));
  FileHandle in = input.get();
  if (in == NO_FILE) {
    std::fprintf(stderr, "qm-szdd-compress: cannot open %s\n", argv[1]);
    return 1;
  }
  // The header records the length, so it is taken before any data is read.
  uint32_t size = Seek_File(in, 0, SEEK_FROM_END);
  if (size == 0xFFFFFFFFu || Seek_File(in, 0, SEEK_FROM_START) != 0) {
    std::fprintf(stderr, "qm-szdd-compress: %s is too large or cannot be read\n", argv[1]);
    return 1;
  }
  FileCloser output(Create_File(argv[2]));
  FileHandle out = output.get();
  if (out == NO_FILE) {
    std::fprintf(stderr, "qm-szdd-compress: cannot create %s\n", argv[2]);
    return 1;
  }
  szdd::EncodeResult r = szdd::encode(szdd::file_source(in), szdd::file_sink(out), size);
  bool closed = output.close();
  const char* problem = nullptr;
  switch (r.status) {
    case szdd::EncodeStatus::complete: problem = closed ? nullptr : "cannot finish writing"; break;
    case szdd::EncodeStatus::short_input: problem = "input changed or ended early while reading"; break;
    case szdd::EncodeStatus::write_failed: problem = "cannot write"; break;
    case szdd::EncodeStatus::no_memory: problem = "out of memory"; break;
  }
  if (problem != nullptr) {
    // A partial file would look like a valid payload with a wrong length.
    std::fprintf(stderr, "qm-szdd-compress: %s: %s\n", argv[2], problem);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
