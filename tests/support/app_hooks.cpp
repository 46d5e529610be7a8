// The application hooks that test programs supply in place of the installer's.
#include "diag/fatal.h"

void Prepare_Error_Box(int) {}
