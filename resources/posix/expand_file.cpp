// Our own expander behind Expand_File. It follows the platform service's
// order of steps and results so that both targets answer alike: the source
// is opened and its header judged before the destination is created, a file
// without the SZDD magic is copied unchanged, and short data is reported
// after everything that could be decoded has been written.
#include "resources/expand_file.h"

#include <cstring>
#include <memory>
#include <new>

#include "files/file_handles.h"
#include "resources/szdd_decoder.h"
#include "resources/szdd_file_streams.h"
#include "resources/szdd_format.h"

namespace {

// Closes a handle of the file layer when it goes out of scope.
class FileCloser {
 public:
  explicit FileCloser(FileHandle h) : h_(h) {}
  ~FileCloser() {
    if (h_ != NO_FILE) Close_File(h_);
  }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  FileHandle get() const { return h_; }

 private:
  FileHandle h_;
};

// Copies a file that is not compressed; `head` holds the bytes already read.
int copy_through(FileHandle in, FileHandle out, const uint8_t* head, uint32_t head_size) {
  if (head_size > 0 && Write_File(out, head, head_size) != head_size) return LZERROR_WRITE;
  constexpr uint32_t CHUNK = 1u << 20;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[CHUNK]);
  if (!buffer) return LZERROR_GLOBALLOC;
  for (;;) {
    uint32_t n = Read_File(in, buffer.get(), CHUNK);
    if (n == 0) return 1;
    if (Write_File(out, buffer.get(), n) != n) return LZERROR_WRITE;
  }
}

}  // namespace

int Expand_File(const char* source, const char* destination) {
  if (source == nullptr || destination == nullptr) return 0;

  FileCloser in(Open_File(source));
  if (in.get() == NO_FILE) return LZERROR_BADINHANDLE;
  uint8_t head[szdd::HEADER_SIZE];
  uint32_t head_size = Read_File(in.get(), head, sizeof head);
  szdd::Header header = szdd::parse_header(head, head_size);
  if (header.kind == szdd::HeaderKind::unknown_method) return LZERROR_UNKNOWNALG;

  // The service opens the destination through the same call as the source
  // and reports a failure there with the same code.
  FileCloser out(Create_File(destination));
  if (out.get() == NO_FILE) return LZERROR_BADINHANDLE;

  if (header.kind == szdd::HeaderKind::not_szdd) return copy_through(in.get(), out.get(), head, head_size);

  FileHandle in_handle = in.get(), out_handle = out.get();
  szdd::DecodeResult r = szdd::decode(szdd::file_source(in_handle), szdd::file_sink(out_handle), header.length);
  switch (r.status) {
    case szdd::DecodeStatus::complete: return 1;
    case szdd::DecodeStatus::truncated: return LZERROR_READ;
    case szdd::DecodeStatus::write_failed: return LZERROR_WRITE;
    case szdd::DecodeStatus::no_memory: return LZERROR_GLOBALLOC;
  }
  return LZERROR_READ;
}
