// Our own expander behind Expand_File. It follows the platform service's
// order of steps and results so that both targets answer alike: the source
// is opened and its header judged before the destination is created, a file
// without the SZDD magic is copied unchanged, and short data is reported
// after everything that could be decoded has been written.
#include "resources/expand_file.h"

#include <cstring>
#include <memory>
#include <new>

#include "files/background_writer.h"
#include "files/file_guards.h"
#include "resources/szdd_decoder.h"
#include "resources/szdd_file_streams.h"
#include "resources/szdd_format.h"

namespace {

// Decoding and copying hand their output to a writer thread in pieces of
// this size, this many at most, so that the next bytes are made while the
// last ones are written.
constexpr uint32_t WRITE_PIECE = 1u << 18;
constexpr uint32_t WRITE_PIECES = 4;

// The decoder makes its output in the writer's own pieces, so the bytes are
// not copied once more on their way to the file.
uint8_t* take_piece(void* context) { return static_cast<BackgroundWriter*>(context)->take(); }
bool give_piece(void* context, uint8_t* piece, uint32_t offset, uint32_t count) {
  return static_cast<BackgroundWriter*>(context)->give(piece, offset, count);
}

// The source as it is read: a file that is whole, or the pieces its writer
// tells as it writes them, taken from where they are.
struct Input {
  FileHandle file;
  ToldPieces* told = nullptr;  // null once the file is read
  const uint8_t* piece = nullptr;
  size_t left = 0;  // of the piece
};

uint32_t read_some(void* context, uint8_t* buffer, uint32_t count) {
  Input& in = *static_cast<Input*>(context);
  if (in.told == nullptr) return Read_File(in.file, buffer, count);
  while (in.left == 0) {
    if (in.told->next(&in.piece, &in.left)) continue;
    if (in.told->told_any()) return 0;
    // A writer that told nothing: its file, which is whole now.
    in.told = nullptr;
    return Read_File(in.file, buffer, count);
  }
  const uint32_t n = in.left < count ? static_cast<uint32_t>(in.left) : count;
  std::memcpy(buffer, in.piece, n);
  in.piece += n;
  in.left -= n;
  return n;
}

// As many bytes as there are up to `count`, over as many reads as it takes.
uint32_t read_up_to(Input& in, uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    const uint32_t n = read_some(&in, buffer + done, count - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

// Copies a file that is not compressed; `head` holds the bytes already read.
int copy_through(Input& in, BackgroundWriter& out, const uint8_t* head, uint32_t head_size) {
  if (head_size > 0 && !out.write(head, head_size)) return LZERROR_WRITE;
  constexpr uint32_t CHUNK = 1u << 20;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[CHUNK]);
  if (!buffer) return LZERROR_GLOBALLOC;
  for (;;) {
    uint32_t n = read_some(&in, buffer.get(), CHUNK);
    if (n == 0) return 1;
    if (!out.write(buffer.get(), n)) return LZERROR_WRITE;
  }
}

int decode_into(Input& in, BackgroundWriter& out, const szdd::Header& header) {
  szdd::DecodeResult r = szdd::decode(szdd::Source{read_some, &in},
                                      szdd::PieceSink{take_piece, give_piece, &out, WRITE_PIECE}, header.length);
  switch (r.status) {
    case szdd::DecodeStatus::complete: return 1;
    case szdd::DecodeStatus::truncated: return LZERROR_READ;
    case szdd::DecodeStatus::write_failed: return LZERROR_WRITE;
    case szdd::DecodeStatus::no_memory: return LZERROR_GLOBALLOC;
  }
  return LZERROR_READ;
}

int expand(const char* source, const char* destination, ToldPieces* told) {
  if (source == nullptr || destination == nullptr) return 0;

  FileCloser file(Open_File(source));
  if (file.get() == NO_FILE) return LZERROR_BADINHANDLE;
  Input in;
  in.file = file.get();
  in.told = told;
  uint8_t head[szdd::HEADER_SIZE];
  uint32_t head_size = read_up_to(in, head, sizeof head);
  szdd::Header header = szdd::parse_header(head, head_size);
  if (header.kind == szdd::HeaderKind::unknown_method) return LZERROR_UNKNOWNALG;

  // The service opens the destination through the same call as the source
  // and reports a failure there with the same code.
  FileCloser out(Create_File(destination));
  if (out.get() == NO_FILE) return LZERROR_BADINHANDLE;

  int result = LZERROR_GLOBALLOC;
  {
    BackgroundWriter writer(out.get(), WRITE_PIECE, WRITE_PIECES);
    if (writer.ready()) {
      result = header.kind == szdd::HeaderKind::not_szdd
                   ? copy_through(in, writer, head, head_size)
                   : decode_into(in, writer, header);
      // What was made is written either way, as it would have been had it
      // been written at once; a write that failed late fails the expansion.
      if (!writer.finish() && (result == 1 || result == LZERROR_READ)) result = LZERROR_WRITE;
    }
  }
  // A close the system refuses may have lost the last bytes written.
  if (!out.close() && result == 1) return LZERROR_WRITE;
  return result;
}

}  // namespace

int Expand_File(const char* source, const char* destination) { return expand(source, destination, nullptr); }

int Expand_Told_File(const char* source, const char* destination, ToldPieces& told) {
  const int result = expand(source, destination, &told);
  told.stop_taking();
  return result;
}
