// The front ends of Windows: the dialog manager, which is always there.
#include "installer/ui/front_end.h"
#include "installer/ui/win32/win32_front_end.h"

namespace {

const FrontEnd* const table[] = {&Win32_Front_End, nullptr};

}  // namespace

const FrontEnd* const* Front_End_Table() { return table; }
