/*
 * Prints the text to standard output; caption and box text go unused.
 */
#include "installer/cli/console.h"

#include <cstdio>

void show_text(const char*, const std::string& text, const std::string&) { std::fputs(text.c_str(), stdout); }
