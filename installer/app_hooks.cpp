// The application's hooks into the support library.
#include "diag/fatal.h"

// The installer has nothing to prepare before an error box.
void Prepare_Error_Box(int) {}
