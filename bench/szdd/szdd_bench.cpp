// Our SZDD expander and compressor against libmspack, file to file, on the
// corpora that bench/szdd/run.sh makes. QM_SZDD_CORPUS names the directory;
// for each corpus NAME it holds NAME (the original) and NAME_ (compressed by
// mscompress, the input of every expander).
#include <benchmark/benchmark.h>

#include <mspack.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/file_handles.h"
#include "resources/expand_file.h"
#include "resources/szdd_encoder.h"
#include "resources/szdd_file_streams.h"

namespace {

// The slash is added here because callers append file names directly. With the variable unset,
// names resolve against the working directory.
std::string corpus_dir() {
  const char* d = std::getenv("QM_SZDD_CORPUS");
  return d ? std::string(d) + "/" : std::string("./");
}

// Gives the length as the offset of the file's end, or -1 when the file cannot be opened.
long file_size(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  long n = std::ftell(f);
  std::fclose(f);
  return n;
}

// For the corpus "text" this reads text_ and writes text.bench-ours. The original's length serves
// twice: to check the output's size, after the loop so that the check is not timed, and to set the
// throughput, which therefore counts expanded bytes, not compressed ones.
void expand_ours(benchmark::State& state, std::string name) {
  std::string in = corpus_dir() + name + "_", out = corpus_dir() + name + ".bench-ours";
  long size = file_size(corpus_dir() + name);
  for (auto _ : state) {
    if (Expand_File(in.c_str(), out.c_str()) != 1) state.SkipWithError("Expand_File failed");
  }
  if (file_size(out) != size) state.SkipWithError("wrong expanded size");
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void expand_libmspack(benchmark::State& state, std::string name) {
  std::string in = corpus_dir() + name + "_", out = corpus_dir() + name + ".bench-mspack";
  long size = file_size(corpus_dir() + name);
  // One decompressor serves every iteration, so creating and destroying it stays outside the timed
  // loop.
  msszdd_decompressor* d = mspack_create_szdd_decompressor(nullptr);
  for (auto _ : state) {
    if (d->decompress(d, in.c_str(), out.c_str()) != MSPACK_ERR_OK) state.SkipWithError("libmspack failed");
  }
  mspack_destroy_szdd_decompressor(d);
  if (file_size(out) != size) state.SkipWithError("wrong expanded size");
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void compress_ours(benchmark::State& state, std::string name) {
  std::string in_path = corpus_dir() + name, out_path = corpus_dir() + name + ".bench-ours_";
  long size = file_size(in_path);
  for (auto _ : state) {
    // Opening and closing the files is timed here too, to match the expanders, which are given
    // paths.
    FileHandle in = Open_File(in_path.c_str()), out = Create_File(out_path.c_str());
    szdd::EncodeResult r = szdd::encode(szdd::file_source(in), szdd::file_sink(out), uint32_t(size));
    bool closed = Close_File(in) != 0;
    // Close_File(out) stands first so that && cannot skip it when closing the input failed.
    closed = Close_File(out) != 0 && closed;
    if (r.status != szdd::EncodeStatus::complete || !closed) state.SkipWithError("compression failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* name : {"binary", "text"}) {
    // Rates are taken from real time because time spent waiting on the disk would not show in CPU
    // time.
    benchmark::RegisterBenchmark((std::string("expand/ours/") + name).c_str(), expand_ours, name)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
    benchmark::RegisterBenchmark((std::string("expand/libmspack/") + name).c_str(), expand_libmspack, name)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
    benchmark::RegisterBenchmark((std::string("compress/ours/") + name).c_str(), compress_ours, name)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
  }
  // The benchmarks must be registered before the run, which selects from those it finds.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
