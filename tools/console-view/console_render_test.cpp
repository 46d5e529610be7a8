/*
 * Checks the text frames made from an adapter file, mostly using files that the real console has
 * just written. A helper points the console at a temporary file through environment variables,
 * writes some text and returns the file's bytes. Those bytes go to the geometry or render
 * function, sometimes after a cell has been changed by hand. The last test builds its bytes
 * without the console.
 */
#include "tools/console-view/console_render.h"

#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diag/debug_console.h"
#include "diag/display_adapter.h"
#include "diag/process.h"
#include "tests/support/temp_dir.h"

namespace {

using testing::HasSubstr;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class ConsoleRenderTest : public testing::Test {
 protected:
  void TearDown() override {
    // Environment variables belong to the whole process, so a mode or path left set here would
    // reach the next test.
    reset_debug_console();
    set_environment_variable("DUAL_MONITOR", nullptr);
    set_environment_variable("QM_CONSOLE_FILE", nullptr);
  }
  // The adapter file as the console leaves it after writing `text` in `mode`.
  std::string console_file(const char* mode, const char* text) {
    // The geometry test calls this three times with different modes, so each call starts from a
    // reset console.
    reset_debug_console();
    std::string path = dir_.file(std::string("console") + mode + ".mda");
    set_environment_variable("QM_CONSOLE_FILE", path.c_str());
    set_environment_variable("DUAL_MONITOR", mode);
    Write_Debug_Console(text);
    return read_whole_file(path);
  }
  TempDir dir_;
};

TEST_F(ConsoleRenderTest, GeometryComesFromTheControllerRegisters) {
  const struct {
    const char* mode;
    int columns, rows;
    uint8_t reg18;
  } modes[] = {{"1", 80, 25, 0}, {"2", 132, 25, 1}, {"3", 132, 43, 1}};
  for (const auto& m : modes) {
    ScreenGeometry g = screen_geometry(console_file(m.mode, ""));
    EXPECT_EQ(g.columns, m.columns) << m.mode;
    EXPECT_EQ(g.rows, m.rows) << m.mode;
    EXPECT_EQ(g.mode_register, m.reg18) << m.mode;
  }
}

TEST_F(ConsoleRenderTest, DrawsTheGridInsideABorder) {
  std::string bytes = console_file("2", "Copyfile: A to B\n\x0b\xdb");
  std::vector<std::string> lines = lines_of(render_screen(bytes, "title", false));
  // Title, top border, 25 rows and bottom border make 28 lines, so the bottom border is lines[27].
  ASSERT_EQ(lines.size(), 1u + 1 + 25 + 1);
  EXPECT_EQ(lines[0], "title 132x25, register 18 = 01");
  EXPECT_EQ(lines[1], "┌" + repeat("─", 132) + "┐");
  EXPECT_EQ(lines[2], "│Copyfile: A to B" + std::string(132 - 16, ' ') + "│");
  // Each byte fills one cell although its character takes several bytes in UTF-8, hence 132 - 2 =
  // 130 blanks.
  EXPECT_EQ(lines[3], "│♂█" + std::string(130, ' ') + "│");
  EXPECT_EQ(lines[27], "└" + repeat("─", 132) + "┘");
}

TEST_F(ConsoleRenderTest, AttributesBecomeRenditions) {
  std::string bytes = console_file("1", "ab");
  // A cell is a character byte followed by its attribute byte: "a" is at 0 and 1, "b" at 2 and 3.
  bytes[ADAPTER_TEXT_OFFSET + 3] = 0x70;  // "b" in reverse video
  std::string frame = render_screen(bytes, "t", true);
  EXPECT_THAT(frame, HasSubstr("│a\x1b[0;7mb\x1b[0m "));
  EXPECT_THAT(render_screen(bytes, "t", false), HasSubstr("│ab "));
}

TEST_F(ConsoleRenderTest, SaysWhenThereIsNothingToShow) {
  EXPECT_EQ(render_screen("just some file", "f", false), "f (not an adapter file yet)\n");
  std::string blank(ADAPTER_FILE_SIZE, '\0');
  blank.replace(0, 8, std::string(ADAPTER_MAGIC, 8));
  EXPECT_EQ(render_screen(blank, "f", false), "f (no mode set yet)\n");
  // Registers 1 and 6 hold the columns and rows; 200 x 200 is treated like no mode.
  blank[ADAPTER_REGISTERS_OFFSET + 1] = static_cast<char>(200);
  blank[ADAPTER_REGISTERS_OFFSET + 6] = static_cast<char>(200);  // larger than the buffer
  EXPECT_EQ(render_screen(blank, "f", false), "f (no mode set yet)\n");
}

}  // namespace
