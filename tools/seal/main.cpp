// Appends the seal to a program just linked, so that it can tell it is whole
// before it installs anything (a download cut short loses the seal with its
// end; a changed byte no longer matches it). A Windows program is signed
// after this, never before; --check then tells whether the signed program
// still accepts itself.
//
//   qm-seal PROGRAM           seal it
//   qm-seal --check PROGRAM   exit 0 when its seal matches, 1 when not
#include <cstdio>
#include <cstring>
#include <string>

#include "installer/manifest/program_seal.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
    if (Seal_Matches(argv[2])) return 0;
    std::fprintf(stderr, "qm-seal: %s: its seal is missing or does not match\n", argv[2]);
    return 1;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: qm-seal PROGRAM | qm-seal --check PROGRAM\n");
    return 2;
  }
  std::string error;
  const std::string seal = Program_Seal(argv[1], &error);
  if (seal.empty()) {
    std::fprintf(stderr, "qm-seal: %s\n", error.c_str());
    return 1;
  }
  std::FILE* program = std::fopen(argv[1], "ab");
  const bool written = program != nullptr && std::fwrite(seal.data(), 1, seal.size(), program) == seal.size();
  if (program == nullptr || std::fclose(program) != 0 || !written) {
    std::fprintf(stderr, "qm-seal: %s: the seal could not be written\n", argv[1]);
    return 1;
  }
  return 0;
}
