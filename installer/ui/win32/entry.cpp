// The Windows GUI entry point: the command line is not used.
#include <windows.h>

#include "installer/main.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return Patch_Main(); }
