#pragma once
// What the front ends that draw the dialog's controls themselves (an FLTK
// window, the terminal) keep of a control the way the Win32 control keeps it,
// and the form of the texts they show.
#include <cstdint>
#include <string>

#include "installer/ui/dialog_host.h"

// A progress bar's range and its position inside it.
struct ProgressBarState {
  int min = 0, max = 100, pos = 0;

  // Applies a progress-bar message: gives true and, in `previous`, what the
  // control returns (the range or the position before the message); false
  // for any other message, which changes nothing.
  bool apply(unsigned message, uintptr_t wparam, intptr_t lparam, intptr_t* previous) {
    switch (message) {
      case PBM_SETRANGE_MSG:
        *previous = (max << 16) | (min & 0xFFFF);
        min = static_cast<int>(lparam & 0xFFFF);
        max = static_cast<int>((static_cast<uintptr_t>(lparam) >> 16) & 0xFFFF);
        set_position(pos);
        return true;
      case PBM_SETPOS_MSG:
        *previous = pos;
        set_position(static_cast<int>(wparam));
        return true;
      case PBM_DELTAPOS_MSG:
        *previous = pos;
        set_position(pos + static_cast<int>(wparam));
        return true;
      default:
        return false;
    }
  }

 private:
  // The position stays inside the range, as the Win32 control keeps it.
  void set_position(int position) {
    if (max > min) {
      if (position < min) position = min;
      if (position > max) position = max;
    }
    pos = position;
  }
};

// A text with LF line ends: the notes and messages arrive with CR LF, and
// neither FLTK nor a terminal wants the CR.
inline std::string without_carriage_returns(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p != '\r') out.push_back(*p);
  }
  return out;
}
