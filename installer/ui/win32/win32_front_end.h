#pragma once
// The patch dialog on the Windows dialog manager.
#include "installer/ui/front_end.h"

extern const FrontEnd Win32_Front_End;
