// Runs a command and reports its wall time and peak resident memory:
//
//   qm-bench-measure COMMAND [ARG...]   prints "SECONDS MAXRSS_KIB" on stderr
//
// The memory is the peak of the largest single process among the command and
// the children it waited for.
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qm-bench-measure COMMAND [ARG...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return 1;
  // The largest of the command and the children it waited for (tar runs
  // gzip as one).
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Microseconds: the sample set takes a few milliseconds.
  std::fprintf(stderr, "%.6f %ld\n", seconds, usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
