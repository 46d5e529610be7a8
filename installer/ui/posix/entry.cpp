// The program's entry point: the command line is not used.
#include "installer/main.h"

int main() { return Patch_Main(); }
