#pragma once
// Reading the debug console's screen back out of its adapter file.
#include <string>

// The screen's text, one line per row with trailing blanks dropped, rows
// joined by "\n"; empty when the file is missing or too short.
std::string console_screen_text(const std::string& adapter_file, int columns, int rows);

// A fixed adapter file name in the temporary directory, one per test. Death
// tests need a name that a re-started test program finds again.
std::string console_file_for_test(const std::string& test_name);
