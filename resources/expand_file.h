#pragma once
// Expansion of a file in the SZDD compressed format (COMPRESS.EXE, method
// "A"). On win32 this is the platform's LZ expansion service; elsewhere it is
// our own expander, which answers every input the way the service does.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

// The service's error codes. Our own expander uses the same numbers so that a
// caller sees one set of results on every target.
enum : int {
  LZERROR_BADINHANDLE = -1,
  LZERROR_BADOUTHANDLE = -2,
  LZERROR_READ = -3,
  LZERROR_WRITE = -4,
  LZERROR_GLOBALLOC = -5,
  LZERROR_GLOBLOCK = -6,
  LZERROR_BADVALUE = -7,
  LZERROR_UNKNOWNALG = -8,
};

// Expands `source` into `destination`, which is created or truncated. Gives 1
// on success, 0 when either path is missing, otherwise one of the negative
// codes above. A source that is not in the SZDD format is copied unchanged.
// A missing or unreadable source gives LZERROR_BADINHANDLE before any
// destination is created; compressed data that ends before the length in its
// header leaves what was decoded in the destination and gives LZERROR_READ.
[[nodiscard]] int Expand_File(const char* source, const char* destination);

// Expand_File of a source that is still being written, so that the decoding
// keeps up with the writing instead of following it: the writer tells each
// piece it writes, from memory that stays as it is until the expansion has
// taken it, and the expansion decodes the pieces from there instead of
// reading back the file. A writer that tells nothing has its file expanded
// once it is done. On win32 the service takes whole files, so the expansion
// waits for the writer and then runs as Expand_File.
class ToldPieces;
[[nodiscard]] int Expand_Told_File(const char* source, const char* destination, ToldPieces& told);

// The writer's word to such an expansion.
class ToldPieces {
 public:
  // The next piece, before it is written; gives its number (1, 2, ...).
  uint64_t tell(const void* data, size_t size) {
    uint64_t number;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pieces_.push_back({static_cast<const uint8_t*>(data), size});
      number = ++told_;
    }
    changed_.notify_all();
    return number;
  }
  // The writer is done.
  void done() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }
  // Returns once the expansion is past piece `number`, or reads no more:
  // the piece's memory is the writer's again.
  void wait_taken(uint64_t number) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return taken_ >= number || stopped_; });
  }

  // For the expansion: the next piece, waiting while there is none yet;
  // false once the writer is done and every piece was given. Taking one
  // gives the one before back to the writer.
  bool next(const uint8_t** data, size_t* size) {
    std::unique_lock<std::mutex> lock(mutex_);
    taken_ = given_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !pieces_.empty() || done_; });
    if (pieces_.empty()) return false;
    *data = pieces_.front().data;
    *size = pieces_.front().size;
    pieces_.pop_front();
    ++given_;
    return true;
  }
  // Whether any piece was told, once next() has said false.
  bool told_any() {
    std::lock_guard<std::mutex> lock(mutex_);
    return told_ > 0;
  }
  // The expansion reads no more, whether or not it took every piece.
  void stop_taking() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  struct Piece {
    const uint8_t* data;
    size_t size;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> pieces_;
  uint64_t told_ = 0;   // pieces told, ever
  uint64_t given_ = 0;  // pieces given to the expansion
  uint64_t taken_ = 0;  // pieces the expansion is past
  bool done_ = false;
  bool stopped_ = false;
};
