// Runs the install run once on a compressed payload file instead of the
// program's resource, into the game directory the machine's registry names
// (on linux the WINEPREFIX's system.reg), as the installer would:
//
//   qm-bench-install UPDATE.PL_ [MANIFEST.TXT]
//
// With a manifest the run makes every check the program makes against its
// own: the payload's and each member's SHA-256, the game's version, the
// running game and the room. Prints the completion text; exits 1 unless
// every member was written.
#include <cstdio>
#include <fstream>
#include <string>

#include "crypto/sha256.h"
#include "files/file_guards.h"
#include "heap/heap.h"
#include "installer/install_run.h"
#include "installer/manifest/manifest.h"

namespace {

// The payload file, mapped before the run and for all of it, as the
// program's image is mapped (with its resources) before it starts.
struct Payload {
  const char* path;
  FileCloser file;
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  explicit Payload(const char* p) : path(p), file(Open_File(p)) {
    if (file.is_open()) bytes = Map_File_For_Reading(file.get(), &size);
  }
  ~Payload() {
    if (bytes != nullptr) Unmap_File(bytes, size);
  }
};

// The resource's bytes written out, here from the mapped file, through the
// program's own writer: told to the run's tally from where they are while
// the same bytes are written. A file that can't be mapped is read in
// pieces, each hashed before its buffer is read into again.
int copy_payload(const char* destination, void* context) {
  Payload& payload = *static_cast<Payload*>(context);
  if (!payload.file.is_open()) return 0;
  if (payload.bytes != nullptr) return Write_Payload_Bytes(payload.bytes, payload.size, destination);
  FileCloser in(Open_File(payload.path));
  if (!in.is_open()) return 0;
  FileCloser out(Create_File(destination));
  if (!out.is_open()) return -1;
  PayloadTally* tally = Payload_Tally();
  constexpr uint32_t PIECE = 1u << 18;
  static char buffers[2][PIECE];
  uint64_t marks[2] = {0, 0};
  int result = 1;
  for (unsigned i = 0;; ++i) {
    char* buffer = buffers[i % 2];
    if (tally) tally->wait(marks[i % 2]);
    const uint32_t n = Read_File(in.get(), buffer, PIECE);
    if (n == 0) break;
    if (tally) marks[i % 2] = tally->add(buffer, n);
    if (Write_File(out.get(), buffer, n) != n) {
      result = 0;
      break;
    }
  }
  // The buffers are the tally's until it has hashed them and the expansion
  // is past them.
  if (tally) tally->wait(marks[0] > marks[1] ? marks[0] : marks[1]);
  if (!out.close()) result = 0;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: qm-bench-install UPDATE.PL_ [MANIFEST.TXT]\n");
    return 2;
  }
  // As the program does before anything else: the hash is made ready while
  // the run starts.
  Sha256_Prepare();
  Manifest manifest;
  InstallOptions options;
  if (argc == 3) {
    // The program reads its manifest from its mapped resource; here the text
    // is held only while it is read, so that the peak memory is the run's.
    std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
    std::string bytes(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    std::string error;
    if (!in || !Parse_Manifest(bytes.data(), bytes.size(), &manifest, &error)) {
      std::fprintf(stderr, "qm-bench-install: %s: %s\n", argv[2], error.c_str());
      return 2;
    }
    std::string().swap(bytes);
    options.manifest = &manifest;
  }
  Heap heap{};
  Create_Heap(0x300000, &heap, "BigBadMeanHeap");
  Set_Current_Heap(&heap);
  Payload payload(argv[1]);
  InstallResult result = Install_Patch_From(nullptr, copy_payload, &payload, options);
  char text[1024];
  format_install_outcome(result, text, sizeof text);
  std::printf("%s (%u files)\n", text, static_cast<unsigned>(result.total_files));
  return result.complete() ? 0 : 1;
}
