#pragma once
// Text a person asked for (--help, --version) where they can read it.
#include <string>

// Standard output when the program has one; a Windows program started from
// the desktop has none, and shows the text in a box instead: `box_text` when
// given, a shorter form that fits a screen.
void show_text(const char* caption, const std::string& text, const std::string& box_text = std::string());
