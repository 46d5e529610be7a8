// The program's entry point: the command line is not used.
#include "installer/main.h"
#include "installer/ui/front_end.h"

int main() { return Patch_Main(Front_End_Table()); }
