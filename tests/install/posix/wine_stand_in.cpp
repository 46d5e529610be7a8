// Stands in for a Wine process in the running-game tests: its program's name
// begins with "wine", as Wine's loader does, and it keeps a game file mapped
// as a running game does.
//
//   wine-stand-in FD   maps the file open as FD, writes "y" (or "n" when it
//                      can't) on standard output, and waits to be ended
#include <cstdlib>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = std::atoi(argv[1]);
  struct stat st;
  void* map = (::fstat(fd, &st) == 0 && st.st_size > 0)
                  ? ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                  : MAP_FAILED;
  const char answer = map != MAP_FAILED ? 'y' : 'n';
  if (::write(STDOUT_FILENO, &answer, 1) != 1) return 1;
  for (;;) ::pause();
}
