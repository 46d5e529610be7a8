#pragma once
// Expansion of a file in the SZDD compressed format (COMPRESS.EXE, method
// "A"). On win32 this is the platform's LZ expansion service; elsewhere it is
// our own expander, which answers every input the way the service does.
#include <condition_variable>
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
// keeps up with the writing instead of following it. Whenever the source
// holds no further bytes yet, `more` is asked: it returns once more bytes may
// have been written (true), or says that the writer is done (false), and
// then the bytes in the file are all there are. On win32 the service takes
// whole files, so the expansion waits for the writer and then runs as
// Expand_File.
using MoreBytes = bool (*)(void* context);
[[nodiscard]] int Expand_Growing_File(const char* source, const char* destination, MoreBytes more, void* context);

// The writer's word to such an expansion: wrote() after each piece it has
// written and once it is done; more() is the MoreBytes that waits for it.
class WriterProgress {
 public:
  void wrote(bool done) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++said_;
      done_ = done_ || done;
    }
    changed_.notify_all();
  }
  static bool more(void* context) {
    WriterProgress& p = *static_cast<WriterProgress*>(context);
    std::unique_lock<std::mutex> lock(p.mutex_);
    if (p.done_ && p.seen_ == p.said_) return false;
    p.changed_.wait(lock, [&] { return p.said_ != p.seen_; });
    p.seen_ = p.said_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned long long said_ = 0;  // pieces and the end, as told
  unsigned long long seen_ = 0;  // as far as the expansion has looked
  bool done_ = false;
};
