// The Windows GUI entry point: the command line is not used.
#include <windows.h>

#include "installer/main.h"
#include "installer/ui/front_end.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return Patch_Main(Front_End_Table()); }
