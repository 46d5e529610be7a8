// szdd_lzcopy_bench IN OUT [RUNS]: expands IN to OUT with the platform's
// LZOpenFileA/LZCopy/LZClose RUNS times and prints the best time, so that the
// start-up of the process (and of Wine) is not counted.
#include <windows.h>
#include <lzexpand.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: szdd_lzcopy_bench IN OUT [RUNS]\n");
    return 2;
  }
  int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  LARGE_INTEGER freq;
  QueryPerformanceFrequency(&freq);
  double best = 1e30;
  LONG size = 0;
  for (int i = 0; i < runs; ++i) {
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    OFSTRUCT a = {}, b = {};
    a.cBytes = b.cBytes = 136;
    INT in = LZOpenFileA(argv[1], &a, OF_READ);
    INT out = LZOpenFileA(argv[2], &b, OF_CREATE);
    if (in < 0 || out < 0) {
      std::fprintf(stderr, "cannot open %s or %s\n", argv[1], argv[2]);
      return 1;
    }
    size = LZCopy(in, out);
    LZClose(out);
    LZClose(in);
    QueryPerformanceCounter(&t1);
    if (size < 0) {
      std::fprintf(stderr, "LZCopy failed: %ld\n", static_cast<long>(size));
      return 1;
    }
    double s = double(t1.QuadPart - t0.QuadPart) / double(freq.QuadPart);
    if (s < best) best = s;
  }
  std::printf("%ld %.6f\n", static_cast<long>(size), best);
  return 0;
}
