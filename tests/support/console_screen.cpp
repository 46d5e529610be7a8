/*
 * Decodes the text cells of an adapter file into plain lines, and names such files per test. The
 * file is read whole, and its size is checked against the full screen before any cell is touched.
 */
#include "tests/support/console_screen.h"

#include <filesystem>

#include "diag/display_adapter.h"
#include "tests/support/temp_dir.h"

std::string console_screen_text(const std::string& adapter_file, int columns, int rows) {
  std::string bytes = read_whole_file(adapter_file);
  size_t need = ADAPTER_TEXT_OFFSET + static_cast<size_t>(columns) * rows * 2;
  if (bytes.size() < need) return {};
  std::string screen;
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < columns; ++c) {
      // A cell is two bytes with the character first; the second byte is skipped.
      char ch = bytes[ADAPTER_TEXT_OFFSET + (static_cast<size_t>(r) * columns + c) * 2];
      line += ch == '\0' ? ' ' : ch;
    }
    // For a blank row the search gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    if (r > 0) screen += '\n';
    screen += line;
  }
  return screen;
}

std::string console_file_for_test(const std::string& test_name) {
  return (std::filesystem::temp_directory_path() / ("qm-" + test_name + ".mda")).string();
}
